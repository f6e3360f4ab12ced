// The UTF-8 check passes runs of ASCII and two-byte sequences by shorter ways than the rest: each case
// must give the same answer wherever it stands in a run of ASCII, so that every way reaches it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/codepage.h"

namespace skalor::platform {
namespace {

TEST(Utf8Check, EverySequenceAnywhereInARun) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"plain", true},
        {"\xD0\x9B\xD0\xBE", true},             // Cyrillic
        {"\xC2\x80", true},                     // the first two-byte character
        {"\xDF\xBF", true},                     // the last one
        {"\xE2\x84\x96", true},                 // "№"
        {"\xF0\x9F\x98\x80", true},             // beyond the basic plane
        {"\xF4\x8F\xBF\xBF", true},             // U+10FFFF
        {"\xC0\x80", false},                    // overlong
        {"\xC1\xBF", false},                    // overlong
        {"\xE0\x9F\xBF", false},                // overlong
        {"\xF0\x8F\xBF\xBF", false},            // overlong
        {"\xED\xA0\x80", false},                // a surrogate
        {"\xF4\x90\x80\x80", false},            // past U+10FFFF
        {"\xD0", false},                        // cut off
        {"\xD0\x41", false},                    // no continuation
        {"\x80", false},                        // a lone continuation
        {"\xF8\x88\x80\x80\x80", false},        // five bytes
        {"\xFF", false},
    };
    for (const auto& [bytes, valid] : cases) {
        for (size_t before = 0; before <= 140; ++before) {
            for (const size_t after : {size_t(0), size_t(1), size_t(7), size_t(33)}) {
                const std::string text = std::string(before, 'a') + bytes + std::string(after, 'b');
                EXPECT_EQ(IsValidUtf8(text), valid) << before << " " << after << " " << text;
                // Cut off at the end of the text, a sequence is broken.
                if (valid && (bytes[0] & 0x80) && after == 0) {
                    EXPECT_FALSE(IsValidUtf8(text.substr(0, text.size() - 1))) << before;
                }
            }
        }
    }
}


// Well-formedness read byte by byte, the plain way.
bool ReferenceUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        size_t len;
        uint32_t cp, min;
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xC0 && b < 0xE0) {
            len = 2, cp = b & 0x1F, min = 0x80;
        } else if (b >= 0xE0 && b < 0xF0) {
            len = 3, cp = b & 0x0F, min = 0x800;
        } else if (b >= 0xF0 && b < 0xF8) {
            len = 4, cp = b & 0x07, min = 0x10000;
        } else {
            return false;
        }
        if (i + len > text.size()) return false;
        for (size_t k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = cp << 6 | (c & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return false;
        i += len;
    }
    return true;
}

// Runs of two-byte sequences with single spaces between words go eight bytes at a time: every byte of such a
// run, put in place of any other byte or cut off there, must give the plain answer.
TEST(Utf8Check, EveryByteAnywhereInTwoByteText) {
    const std::vector<std::string> texts = {
        "\xD0\x9B\xD0\xBE\xD0\xB3\xD0\xB8\xD1\x87\xD0\xB5\xD1\x81\xD0\xBA\xD0\xBE\xD0\xB5 "
        "\xD1\x83\xD1\x81\xD1\x82\xD1\x80\xD0\xBE\xD0\xB9\xD1\x81\xD1\x82\xD0\xB2\xD0\xBE \xE2\x84\x96" "17",
        "\xD0\x90 \xD0\x91 \xD0\x92\xD0\x93 \xD0\x94\xD0\x95\xD0\x96 \xD0\x97\xD0\x98\xD0\x99\xD0\x9A "
        "\xD0\x9B\xD0\x9C\xD0\x9D\xD0\x9E\xD0\x9F \xC2\x80\xDF\xBF",
    };
    const unsigned char bytes[] = {0x00, 0x20, 0x7F, 0x80, 0x9B, 0xBF, 0xC0, 0xC1, 0xC2, 0xD0, 0xDF,
                                   0xE0, 0xE2, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xF8, 0xFF};
    for (const std::string& run : texts) {
        for (size_t before : {size_t(0), size_t(1), size_t(3), size_t(70)}) {
            const std::string text = std::string(before, 'a') + run;
            ASSERT_TRUE(IsValidUtf8(text));
            for (size_t at = 0; at < text.size(); ++at) {
                for (const unsigned char b : bytes) {
                    std::string changed = text;
                    changed[at] = static_cast<char>(b);
                    EXPECT_EQ(IsValidUtf8(changed), ReferenceUtf8(changed)) << before << " " << at << " " << int(b);
                }
                EXPECT_EQ(IsValidUtf8(text.substr(0, at)), ReferenceUtf8(text.substr(0, at))) << before << " " << at;
            }
        }
    }
}

}  // namespace
}  // namespace skalor::platform
