// Hex text for bytes: what the record prints and what the program's options take.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace skalor::sim {

// "02 01 11 10": two upper-case digits per byte, one blank between bytes.
std::string ToHex(std::span<const uint8_t> bytes);

// Pairs of hex digits; blanks, ':', ',', '-' and '_' between bytes are skipped, a "0x" before a pair too.
// Nothing on an odd digit count or any other character.
std::optional<std::vector<uint8_t>> ParseHex(std::string_view text);

}  // namespace skalor::sim
