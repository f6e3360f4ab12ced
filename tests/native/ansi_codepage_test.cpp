// The ANSI page on Linux as SKALOR_ANSI_CODEPAGE sets it, and device text on such a page.
#include <gtest/gtest.h>

#include <optional>

#include "driver/device_text.h"
#include "driver/skalor.h"
#include "platform/codepage.h"
#include "tests/support/test_env.h"

namespace skalor {
namespace {

using platform::AnsiCodePage;
using platform::FromAnsi;
using platform::ToAnsi;

class AnsiPageSetting : public ::testing::Test {
protected:
    void Use(const std::optional<std::string>& value) {
        env_.reset();
        env_.emplace("SKALOR_ANSI_CODEPAGE", value);
        platform::ReloadAnsiCodePage();
    }
    void TearDown() override {
        env_.reset();
        platform::ReloadAnsiCodePage();
    }

private:
    std::optional<test::ScopedEnv> env_;
};

TEST_F(AnsiPageSetting, UnsetOrUnusableIsWindows1251) {
    const std::optional<std::string> values[] = {std::nullopt, "", "1251", "abc", "0", "12x", " 1252", "-1252",
                                                 "+1252", "99999", "4294968548", "7777", "37"};
    for (const auto& v : values) {
        SCOPED_TRACE(v ? "\"" + *v + "\"" : "unset");
        Use(v);
        EXPECT_EQ(AnsiCodePage(), 1251u);
        EXPECT_EQ(ToAnsi(u"Весы №1"), "\xC2\xE5\xF1\xFB \xB9" "1");
        EXPECT_EQ(FromAnsi("\x98\xC0"), u"\u0098А");
    }
}

TEST_F(AnsiPageSetting, Windows1252) {
    Use("1252");
    EXPECT_EQ(AnsiCodePage(), 1252u);
    EXPECT_EQ(ToAnsi(u"Café €5"), "Caf\xE9 \x80" "5");
    EXPECT_EQ(FromAnsi("Caf\xE9 \x80" "5"), u"Café €5");
    EXPECT_EQ(ToAnsi(u"Весы \u0100"), "???? ?");  // no best fit either
    // The bytes without a character read as U+00xx and write back; U+0098 is no raw byte here, 0x98 being a
    // character of the page.
    EXPECT_EQ(FromAnsi("\x81\x8D\x8F\x90\x9D"), u"\u0081\u008D\u008F\u0090\u009D");
    EXPECT_EQ(ToAnsi(u"\u0081\u009D"), "\x81\x9D");
    EXPECT_EQ(ToAnsi(u"\u0098"), "?");
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all.push_back(char(b));
        EXPECT_EQ(ToAnsi(FromAnsi(std::string(1, char(b)))), std::string(1, char(b))) << "byte " << b;
    }
    EXPECT_EQ(ToAnsi(FromAnsi(all)), all);

    // Device text falls back to this page.
    EXPECT_EQ(TextFromDevice(3, "\xE9"), u"é");
    EXPECT_EQ(TextToDevice(4, u"\u10D0é"), "\xC0\xE9");
}

// The Greek and Baltic tables hold their letters where the Windows pages do.
TEST_F(AnsiPageSetting, TablesAgreeWithTheWindowsPages) {
    Use("1253");
    ASSERT_EQ(AnsiCodePage(), 1253u);
    int held = 0;
    for (char16_t u = 0x0386; u <= 0x03CE; ++u) {
        const std::string b = ToAnsi(std::u16string(1, u));
        if (b == "?") continue;
        ++held;
        EXPECT_EQ(TextToDevice(13, std::u16string(1, u)), b) << "U+" << std::hex << int(u);
    }
    EXPECT_EQ(held, 69);  // the table but U+00B7
    EXPECT_EQ(TextToDevice(13, u"\u00B7"), ToAnsi(u"\u00B7"));

    Use("1257");
    ASSERT_EQ(AnsiCodePage(), 1257u);
    for (char16_t u : std::u16string(u"ĄĮĀÄĘĒČĖĢĶĪĻŠŅÕÖŲŪÜŽąįāäęēčėģķīļšņõöųūüž")) {
        const std::u16string letter(1, u);
        EXPECT_EQ(TextToDevice(7, letter), ToAnsi(letter)) << "U+" << std::hex << int(u);
    }
}

// A double-byte page: a field is cut before a character that would not fit whole.
TEST_F(AnsiPageSetting, DoubleBytePageCutsWholeCharacters) {
    Use("932");
    ASSERT_EQ(AnsiCodePage(), 932u);
    EXPECT_EQ(ToAnsi(u"aあい"), "a\x82\xA0\x82\xA2");
    EXPECT_EQ(FromAnsi("a\x82\xA0\x82\xA2"), u"aあい");
    EXPECT_EQ(FromAnsi("a\x82"), u"a\u0082");  // a character cut off by the data
    EXPECT_EQ(ToAnsi(u"a\u0082"), "a\x82");

    struct Case {
        int32_t id;
        std::u16string text;
        uint8_t width;
        std::string want;
    } cases[] = {
        {0, u"あいう", 5, std::string("\x82\xA0\x82\xA2\0", 5)},
        {0, u"あいう", 4, "\x82\xA0\x82\xA2"},
        {0, u"あいう", 1, std::string(1, '\0')},
        {0, u"aあ", 3, "a\x82\xA0"},
        {4, u"\u10D0あい", 4, std::string("\xC0\x82\xA0\0", 4)},  // a table id falls back unit by unit
        {13, u"Ωあ", 2, std::string("\xD9\0", 2)},
        {0, u"あ\U0001F600b", 3, "\x82\xA0?"},  // the page lacks the pair's character: one '?'
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeviceField(c.id, c.text, c.width), c.want) << "id " << c.id << " width " << int(c.width);
    }

    TSkalor s;
    EXPECT_EQ(s.DeviceField(u"価格ABC", 3), std::string("\x89\xBF\0", 3));
    const uint8_t field[] = {0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4};
    EXPECT_EQ(s.FieldText(field, 4), u"あい");
}

}  // namespace
}  // namespace skalor
