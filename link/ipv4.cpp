/*
 * Turns dotted text into four octets and back. Both ParseIpv4 overloads run the same template,
 * which reads one part per turn and gives up at the first character out of place.
 */
#include "link/ipv4.h"

#include <string>

namespace skalor {

namespace {

template <typename Char>
std::optional<std::array<uint8_t, 4>> Parse(std::basic_string_view<Char> text) {
    std::array<uint8_t, 4> out{};
    size_t part = 0;
    size_t i = 0;
    while (true) {
        unsigned value = 0;
        size_t digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
            // Tested at each digit, so value cannot overflow: "256" fails by value, "0001" by
            // length, while "010" is decimal 10.
            if (++digits > 3 || value > 255) return std::nullopt;
            ++i;
        }
        if (digits == 0) return std::nullopt;
        out[part++] = static_cast<uint8_t>(value);
        // The fourth part must end the text, so "1.2.3.4." is refused.
        if (part == 4) return i == text.size() ? std::optional(out) : std::nullopt;
        if (i >= text.size() || text[i] != '.') return std::nullopt;
        ++i;
    }
}

}  // namespace

std::optional<std::array<uint8_t, 4>> ParseIpv4(std::u16string_view text) { return Parse(text); }
std::optional<std::array<uint8_t, 4>> ParseIpv4(std::string_view text) { return Parse(text); }

std::string FormatIpv4(const uint8_t* o) {
    return std::to_string(o[0]) + '.' + std::to_string(o[1]) + '.' + std::to_string(o[2]) + '.' + std::to_string(o[3]);
}

}  // namespace skalor
