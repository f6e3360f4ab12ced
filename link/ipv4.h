// IPv4 addresses as dotted text: one strict parser for the whole driver.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace skalor {

// Exactly four parts separated by points, each a decimal number 0..255 of digits only: no sign, no blanks,
// no octal or hexadecimal, no shortened forms. The octets in the order of the text.
std::optional<std::array<uint8_t, 4>> ParseIpv4(std::u16string_view text);
std::optional<std::array<uint8_t, 4>> ParseIpv4(std::string_view text);
// Four octets, first first, as dotted decimal text.
std::string FormatIpv4(const uint8_t* octets);

}  // namespace skalor
