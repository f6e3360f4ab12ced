// The add-in's vocabulary: every method and property a 1C:Enterprise 7.7 script reaches, by number, with its
// English and Russian name and, for a property, the member that serves it and how its value crosses. The rows
// are generated from names.tsv.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

namespace skalor::addin77 {

// How a property's value becomes the host's VARIANT.
enum class ReadRule : uint8_t {
    None,          // write-only
    Long,          // VT_I4
    ULong,         // VT_I4 of the same 32 bits
    FlagAsNumber,  // VT_I4 1 or 0
    Flag,          // VT_BOOL
    Text,          // VT_BSTR
    Date,          // VT_DATE
    TimeText,      // VT_BSTR, the time of day in the user's long time format
    Real,          // VT_R8
    Money,         // VT_R8 of the currency
};
// How the host's VARIANT becomes the setter's argument.
enum class WriteRule : uint8_t {
    None,  // read-only
    Long,
    Flag,
    Text,
    Real,  // a double; a date property takes it as the OLE date value
    Money,
    TimeText,  // a time of day read from text
};

struct TRec {
    std::u16string_view EnglishName;
    std::u16string_view RussianName;  // empty for four entries
};
struct PropName : TRec {
    std::u16string_view member;  // the automation property that serves it
    ReadRule read;
    WriteRule write;
};

inline constexpr int32_t kMethodCount = 170;
inline constexpr int32_t kPropCount = 297;

std::span<const TRec> MethodNames();
std::span<const PropName> PropNames();
// The display text of a baud-rate index 0..6.
std::span<const char16_t* const> BaudRateNames();

}  // namespace skalor::addin77
