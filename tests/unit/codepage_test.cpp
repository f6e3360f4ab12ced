/*
 * Checks the text conversions between UTF-16 and code page 1251, UTF-8 and the system's ANSI page:
 * what a page can hold comes back unchanged, and the rest becomes a fixed replacement character.
 */
#include <gtest/gtest.h>

#include "platform/codepage.h"

namespace skalor::platform {
namespace {

TEST(Cp1251, EveryByteSurvivesARoundTrip) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(char(b));
    std::u16string text = FromCp1251(all);
    ASSERT_EQ(text.size(), 256u);
    // Code page 1251 assigns no character to 0x98; mapping it to the control code of the same
    // value keeps the round trip complete.
    EXPECT_EQ(text[0x98], u'\u0098');
    EXPECT_EQ(ToCp1251(text), all);
}

TEST(Cp1251, RussianTextAndUnmappable) {
    struct Case {
        std::u16string text;
        std::string bytes;
    } cases[] = {
        {u"Сом", "\xD1\xEE\xEC"},
        {u"Ёё№", "\xA8\xB8\xB9"},
        {u"Com 1", "Com 1"},
        {u"\u0100\u4E2D", "??"},  // not in the page, and no best-fit letter either
    };
    for (const auto& c : cases) EXPECT_EQ(ToCp1251(c.text), c.bytes);
}

TEST(Utf8, RoundTripAndBrokenInput) {
    std::u16string text = u"Открыт Com1 \U0001F600 \u20AC";
    EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
    EXPECT_EQ(ToUtf8(u"Сом"), "\xD0\xA1\xD0\xBE\xD0\xBC");
    EXPECT_EQ(FromUtf8("a\xC3"), u"a\uFFFD");  // cut in the middle of a character
}

TEST(AnsiCodePage, UnmappableBecomesQuestionMark) {
    EXPECT_EQ(ToAnsi(u"abc"), "abc");
    EXPECT_EQ(FromAnsi("abc"), u"abc");
    EXPECT_EQ(ToAnsi(u"\u0100"), "?");  // best fit would give "A"
    EXPECT_EQ(ToAnsi(u""), "");
#ifndef _WIN32
    // Windows takes this page from the system's settings, so 1251 is checked just in the other
    // builds.
    EXPECT_EQ(AnsiCodePage(), 1251u);
    EXPECT_EQ(ToAnsi(u"Нет связи"), ToCp1251(u"Нет связи"));
#endif
}

}  // namespace
}  // namespace skalor::platform
