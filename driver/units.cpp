#include "driver/units.h"

#include <cmath>
#include <limits>

namespace skalor {

namespace {
constexpr int64_t kScale = 10000;  // currency counts ten-thousandths
}

Currency MoneyFromUnits(int64_t units, int32_t divisor) {
    if (divisor <= 0) divisor = 1;
    return Currency{units * (kScale / divisor)};
}

std::optional<int64_t> UnitsFromMoney(Currency value, int32_t divisor, int64_t lo, int64_t hi) {
    if (divisor <= 0) divisor = 1;
    // scaled × divisor / 10000 without overflow: split into whole units and the remainder.
    const int64_t whole = value.scaled / kScale;
    const int64_t rest = value.scaled % kScale;
    if (whole > std::numeric_limits<int64_t>::max() / divisor ||
        whole < std::numeric_limits<int64_t>::min() / divisor) {
        return std::nullopt;
    }
    const int64_t units = whole * divisor + rest * divisor / kScale;  // C++ division truncates toward zero
    if (units < lo || units > hi) return std::nullopt;
    return units;
}

std::optional<int64_t> RoundedInRange(double value, int64_t lo, int64_t hi) {
    if (!std::isfinite(value)) return std::nullopt;
    const double r = std::nearbyint(value);  // the default rounding mode: to nearest, ties to even
    // Compared as doubles first, so that a huge value is never cast; a bound near the top of int64 becomes
    // 2^63 as a double, which itself does not fit.
    constexpr double kPastInt64 = 9223372036854775808.0;
    if (r < static_cast<double>(lo) || r > static_cast<double>(hi) || r >= kPastInt64) return std::nullopt;
    return static_cast<int64_t>(r);
}

}  // namespace skalor
