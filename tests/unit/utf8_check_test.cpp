// The UTF-8 check passes runs of ASCII and two-byte sequences by shorter ways than the rest: each case
// must give the same answer wherever it stands in a run of ASCII, so that every way reaches it.
#include <gtest/gtest.h>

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
        for (size_t before = 0; before <= 40; ++before) {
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

}  // namespace
}  // namespace skalor::platform
