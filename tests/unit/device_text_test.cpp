// Device text: the national tables in both directions, the fallback to the system page, the code page id in
// force, and the fixed-width fields.
#include <gtest/gtest.h>

#include <climits>
#include <map>

#include "driver/device_text.h"
#include "driver/skalor.h"
#include "platform/codepage.h"

namespace skalor {
namespace {

using platform::FromAnsi;
using platform::ToAnsi;

std::string Byte(int b) { return std::string(1, char(b)); }
std::u16string Unit(char16_t u) { return std::u16string(1, u); }

using ToMap = std::map<char16_t, uint8_t>;
using FromMap = std::map<uint8_t, char16_t>;

struct TwoWay {
    char16_t unit;
    uint8_t byte;
};

// Checks a table in full: its entries both ways, and that every byte and code unit it lacks goes through the
// system page, so a missing, wrong or stray entry shows.
void CheckTable(int32_t id, const ToMap& to, const FromMap& from) {
    SCOPED_TRACE("code page id " + std::to_string(id));
    ASSERT_TRUE(HasDeviceTable(id));
    for (auto [u, b] : to) EXPECT_EQ(TextToDevice(id, Unit(u)), Byte(b)) << "U+" << std::hex << int(u);
    for (auto [b, u] : from) EXPECT_EQ(TextFromDevice(id, Byte(b)), Unit(u)) << "byte " << std::hex << int(b);
    for (int b = 0; b < 256; ++b) {
        if (from.count(uint8_t(b))) continue;
        EXPECT_EQ(TextFromDevice(id, Byte(b)), FromAnsi(Byte(b))) << "byte " << std::hex << b;
    }
    for (char32_t u = 0; u < 0x10000; ++u) {
        if (to.count(char16_t(u))) continue;
        EXPECT_EQ(TextToDevice(id, Unit(char16_t(u))), ToAnsi(Unit(char16_t(u)))) << "U+" << std::hex << int(u);
    }
}

void CheckTwoWay(std::initializer_list<int32_t> ids, const std::vector<TwoWay>& entries, const ToMap& oneWay = {}) {
    ToMap to = oneWay;
    FromMap from;
    for (auto e : entries) {
        ASSERT_TRUE(to.emplace(e.unit, e.byte).second);
        ASSERT_TRUE(from.emplace(e.byte, e.unit).second);
    }
    for (int32_t id : ids) CheckTable(id, to, from);
}

const std::vector<TwoWay> kGeorgian = {
    {0x10D0, 0xC0}, {0x10D1, 0xC1}, {0x10D2, 0xC3}, {0x10D3, 0xC4}, {0x10D4, 0xC5}, {0x10D5, 0xC2}, {0x10D6, 0xC7},
    {0x10D7, 0xD4}, {0x10D8, 0xC8}, {0x10D9, 0xCA}, {0x10DA, 0xCB}, {0x10DB, 0xCC}, {0x10DC, 0xCD}, {0x10DD, 0xCE},
    {0x10DE, 0xCF}, {0x10DF, 0xC6}, {0x10E0, 0xD0}, {0x10E1, 0xD1}, {0x10E2, 0xD2}, {0x10E3, 0xD3}, {0x10E4, 0xDA},
    {0x10E5, 0xDC}, {0x10E6, 0xD9}, {0x10E7, 0xDB}, {0x10E8, 0xD8}, {0x10E9, 0xD7}, {0x10EA, 0xD6}, {0x10EB, 0xA8},
    {0x10EC, 0xDD}, {0x10ED, 0xDE}, {0x10EE, 0xD5}, {0x10EF, 0xB8}, {0x10F0, 0xDF},
};

TEST(DeviceTextTable, Georgian) {
    ToMap spaces = {{0x2000, 0x20}};
    for (char16_t u = 0x10F1; u <= 0x10F6; ++u) spaces[u] = 0x20;
    CheckTwoWay({4}, kGeorgian, spaces);
}

TEST(DeviceTextTable, GeorgianInAcadMtavrLetters) {
    const std::u16string latin = u"abgdevzTiklmnopJrstufqRySCcZwWxjh";
    ASSERT_EQ(latin.size(), kGeorgian.size());
    std::vector<TwoWay> entries;
    for (size_t i = 0; i < latin.size(); ++i) entries.push_back({latin[i], kGeorgian[i].byte});
    CheckTwoWay({102}, entries);
}

TEST(DeviceTextTable, Baltic) {
    const std::u16string capitals = u"ĄĮĀÄĘĒČĖĢĶĪĻŠŅÕÖŲŪÜŽ";
    const std::u16string small = u"ąįāäęēčėģķīļšņõöųūüž";
    const uint8_t bytes[] = {0xC0, 0xC1, 0xC2, 0xC4, 0xC6, 0xC7, 0xC8, 0xCB, 0xCC, 0xCD,
                             0xCE, 0xCF, 0xD0, 0xD2, 0xD5, 0xD6, 0xD8, 0xDB, 0xDC, 0xDE};
    ASSERT_EQ(capitals.size(), std::size(bytes));
    ASSERT_EQ(small.size(), std::size(bytes));
    std::vector<TwoWay> entries;
    for (size_t i = 0; i < capitals.size(); ++i) {
        entries.push_back({capitals[i], bytes[i]});
        entries.push_back({small[i], uint8_t(bytes[i] + 0x20)});
    }
    CheckTwoWay({7, 8, 9}, entries);
}

TEST(DeviceTextTable, Kazakh) {
    CheckTwoWay({12}, {{0x04B0, 0x80}, {0x0492, 0x81}, {0x0493, 0x83}, {0x04E8, 0x8A}, {0x04A2, 0x8C},
                       {0x049A, 0x8D}, {0x04BA, 0x8E}, {0x04AE, 0x8F}, {0x04B1, 0x90}, {0x04E9, 0x9A},
                       {0x04A3, 0x9C}, {0x049B, 0x9D}, {0x04BB, 0x9E}, {0x04AF, 0x9F}, {0x0406, 0xB2},
                       {0x0456, 0xB3}, {0x04D8, 0xBD}, {0x04D9, 0xBE}});
}

TEST(DeviceTextTable, Greek) {
    std::vector<TwoWay> entries = {{0x0386, 0xA2}, {0x00B7, 0xB7}};
    for (char16_t u = 0x0388; u <= 0x03CE; ++u) {
        if (u != 0x038B && u != 0x038D && u != 0x03A2) entries.push_back({u, uint8_t(u - 0x2D0)});
    }
    ASSERT_EQ(entries.size(), 70u);
    CheckTwoWay({13}, entries);
}

TEST(DeviceTextTable, Azerbaijani) {
    CheckTwoWay({103}, {{0x0130, 0xC8}, {0x00DC, 0xD6}, {0x00C7, 0xD7}, {0x015E, 0xD8}, {0x011E, 0xDC},
                        {0x00D6, 0xDE}, {0x018F, 0xDF}, {0x00FC, 0xF6}, {0x00E7, 0xF7}, {0x015F, 0xF8},
                        {0x0131, 0xFB}, {0x011F, 0xFC}, {0x00F6, 0xFE}, {0x0259, 0xFF}});
}

// One device layout; to the device the three ids take all three forms, from it each gives its own form.
TEST(DeviceTextTable, ArmenianThreeFormsIn) {
    const uint8_t capitals[38] = {0xC0, 0xC1, 0xC3, 0xC4, 0xC5, 0xC7, 0xDD, 0xA8, 0xD3, 0xC6, 0xC8, 0xCB, 0xD9,
                                  0xD6, 0xCA, 0xD5, 0xDF, 0xDA, 0xDC, 0xCC, 0xC9, 0xCD, 0xD8, 0xCE, 0xD7, 0xCF,
                                  0xDB, 0xDE, 0xD1, 0xC2, 0xD2, 0xD0, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xD4};
    ToMap to;
    FromMap unicode, armscii, alternative;
    for (int n = 0; n < 38; ++n) {
        for (int small = 0; small < 2; ++small) {
            const int cap = capitals[n];
            const uint8_t device = uint8_t(!small ? cap : cap >= 0xC0 ? cap + 0x20 : cap + 0x10);
            const uint8_t code = uint8_t(0xB2 + 2 * n + small);
            const char16_t forms[3] = {char16_t(0x0531 + n + 0x30 * small), char16_t(code),
                                       platform::FromCp1251(Byte(code))[0]};
            for (char16_t f : forms) {
                auto [it, added] = to.emplace(f, device);
                EXPECT_EQ(it->second, device) << "U+" << std::hex << int(f) << " in two forms";
            }
            ASSERT_TRUE(unicode.emplace(device, forms[0]).second);
            armscii[device] = forms[1];
            alternative[device] = forms[2];
        }
    }
    EXPECT_EQ(to.size(), 224u);
    CheckTable(5, to, unicode);
    CheckTable(101, to, armscii);
    CheckTable(100, to, alternative);
}

// Single cases both ways where the entry is two-way.
struct Sample {
    std::vector<int32_t> ids;
    std::u16string text;
    std::string bytes;
    bool back;  // the bytes read back as the text
};

TEST(DeviceText, Samples) {
    const Sample samples[] = {
        {{0}, u"Abc", "Abc", true},
        {{4}, u"\u10D0", "\xC0", true},
        {{4}, u"\u10F3\u2000", "  ", false},
        {{4}, u"5", "5", true},
        {{4}, u"\u10D0 5\u10F0", "\xC0 5\xDF", true},  // table and system page unit by unit
        {{102}, u"gamarjoba", "\xC3\xC0\xCC\xC0\xD0\xB8\xCE\xC1\xC0", true},
        {{102}, u"Th", "\xD4\xDF", true},
        {{102}, u"A", "A", true},  // capital A has no entry
        {{5, 100, 101}, u"\u0531\u00B2\u0406", "\xC0\xC0\xC0", false},
        {{5, 100, 101}, u"\u0561\u0551\u0581", "\xE0\xA3\xB3", false},
        {{5, 100, 101}, u"\u2116\u00B9\u0564", "\xE4\xE4\xE4", false},  // one letter in its three forms
        {{5}, u"\u0531\u0561\u0551\u0581", "\xC0\xE0\xA3\xB3", true},
        {{101}, u"\u00B2\u00B3\u00F2\u00F3", "\xC0\xE0\xA3\xB3", true},
        {{100}, u"\u0406\u0456\u0442\u0443", "\xC0\xE0\xA3\xB3", true},
        {{5, 100, 101}, u"\u0587", ToAnsi(u"\u0587"), false},  // the ligature has no entry
        {{13}, u"\u03A9", "\xD9", true},
        {{13}, u"\u03A2", ToAnsi(u"\u03A2"), false},
        {{12}, u"\u04D8", "\xBD", true},
        {{12}, u"\u0492", "\x81", true},
        {{7, 8, 9}, u"\u0160\u0161", "\xD0\xF0", true},
        {{103}, u"\u0259\u0130", "\xFF\xC8", true},
        // Each half of a surrogate pair is a unit like any other.
        {{4}, u"\U0001F600", ToAnsi(u"\xD83D") + ToAnsi(u"\xDE00"), false},
    };
    for (const auto& s : samples) {
        for (int32_t id : s.ids) {
            SCOPED_TRACE("code page id " + std::to_string(id) + ", bytes " + s.bytes);
            EXPECT_EQ(TextToDevice(id, s.text), s.bytes);
            if (s.back) {
                EXPECT_EQ(TextFromDevice(id, s.bytes), s.text);
            }
        }
    }
}

TEST(DeviceText, EmptyStaysEmpty) {
    for (int32_t id : {-1, 0, 4, 5, 12, 13, 100, 101, 102, 103, 200}) {
        EXPECT_EQ(TextToDevice(id, u""), "");
        EXPECT_EQ(TextFromDevice(id, ""), u"");
    }
}

// Ids without a table convert the whole text with the system page, table letters of other ids included.
TEST(DeviceText, IdsWithoutTableUseTheSystemPage) {
    const std::u16string text = u"Scale 15 \u10D0\u03A9\u0531\u0410\u0451";
    std::string bytes;
    for (int b = 1; b < 256; ++b) bytes.push_back(char(b));
    for (int32_t id : {INT32_MIN, -1, 0, 1, 2, 3, 6, 10, 11, 14, 99, 104, 200, 255, 1000}) {
        SCOPED_TRACE("code page id " + std::to_string(id));
        EXPECT_FALSE(HasDeviceTable(id));
        EXPECT_EQ(TextToDevice(id, text), ToAnsi(text));
        EXPECT_EQ(TextFromDevice(id, bytes), FromAnsi(bytes));
        // Raw device data survive the way in and out.
        EXPECT_EQ(TextToDevice(id, TextFromDevice(id, bytes)), bytes);
    }
}

// What the fallback gives on a Russian system; wine's prefix may run another page.
TEST(DeviceText, FallbackOnWindows1251) {
    if (platform::AnsiCodePage() != 1251) GTEST_SKIP() << "the system page is " << platform::AnsiCodePage();
    for (int32_t id : {3, 6, 10, 11, 200}) {
        EXPECT_EQ(TextToDevice(id, u"Весы №1"), "\xC2\xE5\xF1\xFB \xB9" "1");
        EXPECT_EQ(TextFromDevice(id, "\xC2\xE5\xF1\xFB \xB9" "1"), u"Весы №1");
    }
    // The Kazakh letters sit in the gaps of Windows-1251; the rest of the alphabet comes from the system page.
    EXPECT_EQ(TextToDevice(12, u"Қазақстан"), "\x8D\xE0\xE7\xE0\x9D\xF1\xF2\xE0\xED");
    EXPECT_EQ(TextFromDevice(12, "\x8D\xE0\xE7\xE0\x9D\xF1\xF2\xE0\xED"), u"Қазақстан");
    EXPECT_EQ(TextToDevice(13, u"\u03A2"), "?");
    EXPECT_EQ(TextFromDevice(4, "\xC9"), u"Й");
}

// The id in force is chosen at every call: the CodePage setting when it is 0 or more, else UCodePage.
TEST(DeviceText, ObjectChoosesTheIdAtEveryCall) {
    EXPECT_EQ(DeviceCodePage(13, 4), 13);
    EXPECT_EQ(DeviceCodePage(0, 4), 0);
    EXPECT_EQ(DeviceCodePage(-1, 4), 4);
    EXPECT_EQ(DeviceCodePage(-5, 255), 255);

    TSkalor s;
    EXPECT_EQ(s.TextToDevice(u"Abc"), "Abc");  // nothing set and no metrics yet: the system page
    EXPECT_EQ(s.TextFromDevice("Abc"), u"Abc");
    s.DeviceMetrics[5] = 4;
    EXPECT_EQ(s.TextToDevice(u"\u10D0"), "\xC0");
    EXPECT_EQ(s.TextFromDevice("\xC0"), u"\u10D0");
    s.CodePage = 13;
    EXPECT_EQ(s.TextToDevice(u"\u03A9"), "\xD9");
    EXPECT_EQ(s.TextFromDevice("\xD9"), u"\u03A9");
    s.CodePage = 0;  // a setting of 0 is a setting: no table, whatever the device says
    EXPECT_EQ(s.TextToDevice(u"\u10D0"), ToAnsi(u"\u10D0"));
    s.CodePage = -1;
    s.DeviceMetrics[5] = 103;
    EXPECT_EQ(s.TextToDevice(u"\u0259"), "\xFF");
}

TEST(DeviceText, PadStr) {
    struct Case {
        std::string text;
        char fill;
        uint8_t width;
        std::string want;
    } cases[] = {
        {"abcdef", '\0', 4, "abcd"},
        {"ab", '\0', 5, std::string("ab\0\0\0", 5)},
        {"abcd", '\0', 4, "abcd"},
        {"abc", '\0', 0, ""},
        {"", '\0', 3, std::string(3, '\0')},
        {"", '\0', 0, ""},
        {"ab", ' ', 4, "ab  "},
        {std::string(300, 'x'), '\0', 255, std::string(255, 'x')},
    };
    for (const auto& c : cases) EXPECT_EQ(PadStr(c.text, c.fill, c.width), c.want) << c.text << "/" << int(c.width);
}

TEST(DeviceText, FieldsOut) {
    TSkalor s;
    const std::u16string reclame = u"Fresh bread every day, 8-20 h.";
    ASSERT_EQ(reclame.size(), 30u);
    EXPECT_EQ(s.DeviceField(reclame, 22), "Fresh bread every day,");
    EXPECT_EQ(s.DeviceField(u"", 22), std::string(22, '\0'));
    EXPECT_EQ(s.DeviceField(u"Hi", 0), "");
    s.CodePage = 13;
    EXPECT_EQ(s.DeviceField(u"\u0391\u03A9", 4), std::string("\xC1\xD9\0\0", 4));
}

// On a single-byte system page a field is exactly the converted text cut or filled.
TEST(DeviceText, FieldsOnASingleBytePageArePaddedText) {
    const std::u16string texts[] = {u"",       u"Abc", u"Весы и цены 2024", u"\u10D0\u10D1 x \U0001F600 y",
                                    u"\U0001F600\U0001F600", u"\u0531\u00B2!"};
    for (int32_t id : {0, 3, 4, 5, 13, 102}) {
        for (const auto& t : texts) {
            for (uint8_t width : {0, 1, 2, 3, 5, 6, 22, 255}) {
                EXPECT_EQ(DeviceField(id, t, width), PadStr(TextToDevice(id, t), '\0', width))
                    << "id " << id << " width " << int(width);
            }
        }
    }
}

TEST(DeviceText, FieldsIn) {
    TSkalor s;
    s.CodePage = 13;
    // Every byte a letter and no zero within the width: width letters, and nothing read beyond.
    std::vector<uint8_t> field(22, 0xC1);
    EXPECT_EQ(s.FieldText(field.data(), 22), std::u16string(22, u'\u0391'));
    field[5] = 0;
    EXPECT_EQ(s.FieldText(field.data(), 22), std::u16string(5, u'\u0391'));
    EXPECT_EQ(s.FieldText(field.data(), 3), std::u16string(3, u'\u0391'));
    EXPECT_EQ(s.FieldText(field.data(), 0), u"");
    s.CodePage = -1;
    const uint8_t ascii[] = {'A', 'b', 'c', 0, 'x'};
    EXPECT_EQ(s.FieldText(ascii, 5), u"Abc");
}

// The boundary logic of a cut on a multi-byte page, with made-up character widths.
TEST(DeviceText, CutKeepsWholeCharacters) {
    const std::vector<std::string> chars = {"a", "\x82\xA0", "b", "\x81\x40"};
    struct Case {
        uint8_t width;
        std::string want;
    } cases[] = {
        {0, ""},
        {1, "a"},
        {2, std::string("a\0", 2)},  // the second byte of a character never goes alone
        {3, "a\x82\xA0"},
        {4, "a\x82\xA0" "b"},
        {5, std::string("a\x82\xA0" "b\0", 5)},
        {6, "a\x82\xA0" "b\x81\x40"},
        {8, std::string("a\x82\xA0" "b\x81\x40\0\0", 8)},
    };
    for (const auto& c : cases) EXPECT_EQ(FitCharacters(chars, c.width), c.want) << int(c.width);
    // A cut before the first character leaves an empty field, not a later character.
    EXPECT_EQ(FitCharacters({"\x82\xA0", "b"}, 1), std::string(1, '\0'));
}

TEST(DeviceText, CharactersMakeTheText) {
    const std::u16string text = u"a\U0001F600\u10D0b";
    EXPECT_EQ(DeviceCharacters(4, text).size(), 5u);  // a table id converts a pair unit by unit
    for (int32_t id : {0, 3, 4, 5, 12, 13, 101, 102, 103}) {
        std::string joined;
        for (const auto& c : DeviceCharacters(id, text + u"Ωש")) joined += c;
        EXPECT_EQ(joined, TextToDevice(id, text + u"Ωש")) << "id " << id;
    }
}

// Raw data through the system page: every byte comes back, 0x98 (no character in Windows-1251) included.
TEST(DeviceText, SystemPageKeepsEveryByte) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(char(b));
    for (int b = 0; b < 256; ++b) EXPECT_EQ(ToAnsi(FromAnsi(Byte(b))), Byte(b)) << "byte " << std::hex << b;
    EXPECT_EQ(ToAnsi(FromAnsi(all)), all);
    if (platform::AnsiCodePage() == 1251) {
        EXPECT_EQ(FromAnsi("\x98"), u"\u0098");
    }
}

}  // namespace
}  // namespace skalor
