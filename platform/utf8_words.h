// UTF-8 eight bytes at a time: the checks that the UTF-8 check and the settings file's text decoder share.
#pragma once
#include <bit>
#include <cstdint>

namespace skalor::platform::utf8_words {

// A word whose bytes are, in memory order, first, second, first, second, ...
constexpr uint64_t Pairs(uint64_t first, uint64_t second) {
    return (std::endian::native == std::endian::little ? second << 8 | first : first << 8 | second) *
           0x0001000100010001u;
}

// Whether the eight bytes of w are four two-byte sequences: leads C2..DF (C0..DF without C0 and C1, whose
// bits 1..4 are all zero), each followed by a continuation byte.
constexpr bool FourPairs(uint64_t w) {
    return (w & Pairs(0xE0, 0xC0)) == Pairs(0xC0, 0x80) &&
           (((w & Pairs(0x1E, 0)) + Pairs(0x7F, 0)) & Pairs(0x80, 0)) == Pairs(0x80, 0);
}

}  // namespace skalor::platform::utf8_words
