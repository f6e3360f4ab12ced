/*
 * Includes the generated name rows privately and hands them out as spans, checking at compile time
 * that their counts match the constants that bound every number.
 */
#include "addin77/names.h"

namespace skalor::addin77 {

namespace {
#include "name_rows.inc"
}  // namespace

static_assert(std::size(kMethodRows) == kMethodCount);
static_assert(std::size(kPropRows) == kPropCount);
static_assert(std::size(kBaudRateRows) == 7);

std::span<const TRec> MethodNames() { return kMethodRows; }
std::span<const PropName> PropNames() { return kPropRows; }
std::span<const char16_t* const> BaudRateNames() { return kBaudRateRows; }

}  // namespace skalor::addin77
