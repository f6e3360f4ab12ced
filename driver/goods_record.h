// The PLU record as SetPLUData, SetPLUDataEx and the PLU block carry it, built from the object's PLU image.
#pragma once
#include <cstddef>
#include <optional>
#include <string>

#include "driver/skalor.h"

namespace skalor {

inline constexpr size_t kPluRecordSize = 79;
inline constexpr size_t kPluRecordExSize = 82;
inline constexpr size_t kStatusGoodsType = 52;

// Nothing when the image cannot travel as it stands: at protocol 1.4 the price field keeps only three
// bytes, and a larger price would reach the scale as another price.
std::optional<std::string> PluRecord(const TSkalor& s, bool extended);

// A message line: its number (2 bytes) and line number (1), with the 50-byte text when withText.
inline constexpr size_t kMessageTextSize = 50;
inline constexpr size_t kMessageRecordSize = 3 + kMessageTextSize;
std::string MessageRecord(const TSkalor& s, bool withText);

}  // namespace skalor
