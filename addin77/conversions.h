// Values across the add-in boundary: a member's value to the host's VARIANT by the property's read rule, the
// host's VARIANT to the setter's argument by its write rule.
#pragma once
#include <cstdint>
#include <optional>

#include "addin77/host_value.h"
#include "addin77/names.h"
#include "driver/value.h"

namespace skalor::addin77 {

// To the nearest, a half to the even neighbour; nullopt when out of range.
std::optional<int32_t> RoundToLong(double v);
std::optional<int64_t> RoundToCurrency(double units);  // to ten-thousandths
std::optional<int32_t> CurrencyToLong(int64_t scaled);

// Whether a rule fits a member's declared type.
bool Fits(ReadRule rule, VType type);
bool Fits(WriteRule rule, VType type);

// The rule must fit the value's type.
HostValue ReadValue(ReadRule rule, const Value& value);
// The VARIANT type that a read gives; VT_EMPTY for none.
uint16_t VariantTypeOf(ReadRule rule);

struct WriteOutcome {
    enum Kind {
        Converted,   // value holds the setter's argument
        Unreadable,  // a time text that is no time of day
        Failed,      // the VARIANT does not convert
    } kind = Failed;
    Value value;
};
// member: the setter's declared type, which the rule fits.
WriteOutcome WriteValue(WriteRule rule, VType member, const HostValue& host, const Coercion& coerce);

}  // namespace skalor::addin77
