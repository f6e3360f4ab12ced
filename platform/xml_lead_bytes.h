// The lead bytes of the double-byte ANSI code pages, for code that walks 8-bit text a character at a time (the
// XML reader's decoding, the line wrap of goods names); single-byte pages have none.
#pragma once
#include <cstdint>

#include "platform/codepage.h"

namespace skalor::platform {

inline bool IsLeadByteOf(uint32_t page, uint8_t b) {
    switch (page) {
    case 932:  // Japanese
        return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936:  // Simplified Chinese
    case 949:  // Korean
    case 950:  // Traditional Chinese
        return b >= 0x81 && b <= 0xFE;
    default:
        return false;
    }
}

inline bool IsAnsiLeadByte(uint8_t b) { return IsLeadByteOf(AnsiCodePage(), b); }

}  // namespace skalor::platform
