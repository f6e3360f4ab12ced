// Money, weights and other numbers between the automation types and the device's integers. Every conversion
// that can fail says so, and the caller refuses the put: a NaN or an overflowing cast must never reach the wire.
#pragma once
#include <cstdint>
#include <optional>

#include "driver/value.h"

namespace skalor {

// Device units to currency: units / divisor (1, 10 or 100), exact, since each divisor divides 10000.
Currency MoneyFromUnits(int64_t units, int32_t divisor);
// Currency to device units: value × divisor truncated toward zero; nothing when outside [lo, hi].
std::optional<int64_t> UnitsFromMoney(Currency value, int32_t divisor, int64_t lo, int64_t hi);

// A double rounded to the nearest integer, ties to even; nothing when not finite or outside [lo, hi].
std::optional<int64_t> RoundedInRange(double value, int64_t lo, int64_t hi);

// Grams to kilograms, and kilograms to grams rounded to nearest, ties to even, within [lo, hi].
inline double KgFromGrams(int64_t grams) { return static_cast<double>(grams) / 1000.0; }
inline std::optional<int64_t> GramsFromKg(double kg, int64_t lo, int64_t hi) {
    return RoundedInRange(kg * 1000.0, lo, hi);
}

// Little-endian unsigned integers of 1 to 4 bytes.
inline uint32_t LoadLE(const uint8_t* p, int size) {
    uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}
inline void StoreLE(uint8_t* p, int size, uint32_t v) {
    for (int i = 0; i < size; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace skalor
