// The add-in's name tables and the lookup by name: every name of both languages in any letter case, the
// numbers each leads to, the members behind them, and the names handed out whatever the ANSI page is.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "addin77/adapter.h"
#include "addin77/names.h"
#include "platform/codepage.h"
#include "platform/locale.h"

namespace skalor::addin77 {
namespace {

std::string U8(std::u16string_view s) { return platform::ToUtf8(std::u16string(s)); }

// Covers A to Z and U+0410 to U+042F, whose small letters both lie 0x20 higher: U+0420 becomes
// U+0440. Other characters pass unchanged.
std::u16string Lower(std::u16string_view s) {
    std::u16string out(s);
    for (char16_t& c : out) {
        if ((c >= u'A' && c <= u'Z') || (c >= 0x410 && c <= 0x42F)) c = static_cast<char16_t>(c + 0x20);
    }
    return out;
}

// Every other letter changed to the other case.
std::u16string Mixed(std::u16string_view s) {
    std::u16string up = platform::UpperCase(s), low = Lower(s), out(s);
    // Even positions take the small letter and odd ones the capital, so "Результат" becomes
    // "рЕзУлЬтАт". Indexing by position needs both forms to be as long as s.
    for (size_t i = 0; i < out.size(); ++i) out[i] = i % 2 ? up[i] : low[i];
    return out;
}

TEST(Addin77Names, TablesAndTheirMembers) {
    // The sizes are asserted first because the checks below index rows up to 169 and 296 directly.
    ASSERT_EQ(MethodNames().size(), 170u);
    ASSERT_EQ(PropNames().size(), 297u);
    // Scripts reach members by number, so the last row of each table and a few inner ones are
    // pinned: a row inserted or moved would shift them.
    EXPECT_EQ(MethodNames()[169].EnglishName, u"SetDBStruct");
    EXPECT_EQ(MethodNames()[169].RussianName, u"ЗаписатьСтруктуруБазыДанных");
    EXPECT_EQ(MethodNames()[7].RussianName, u"ЗапросСостоянияКЭ");
    EXPECT_EQ(PropNames()[296].EnglishName, u"DBStructProp");
    EXPECT_EQ(PropNames()[296].RussianName, u"СтруктураБазыДанных");
    EXPECT_EQ(PropNames()[15].RussianName, u"ВерсияКЭ");
    const std::u16string baud[] = {u"2400", u"4800", u"9600", u"19200", u"38400", u"57600", u"115200"};
    ASSERT_EQ(BaudRateNames().size(), 7u);
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(BaudRateNames()[i], baud[i]);

    // Every number leads to the member of its English name; three properties to a member spelt otherwise.
    for (int32_t n = 0; n < kMethodCount; ++n) {
        const Member* m = MethodMember(n);
        ASSERT_NE(m, nullptr) << n;
        EXPECT_TRUE(m->isMethod);
        EXPECT_EQ(m->name, MethodNames()[n].EnglishName) << n;
    }
    // The comparison of names below is exact, letter case included, so a property whose member is
    // spelt differently has to be listed here by number.
    const std::map<int32_t, std::u16string> otherMember = {
        {257, u"FontShelflife"}, {294, u"SerialNumberProp"}, {295, u"UseEAN5Prop"}};
    int readable = 0, writable = 0;
    for (int32_t n = 0; n < kPropCount; ++n) {
        const Member* m = PropMember(n);
        ASSERT_NE(m, nullptr) << n;
        const auto other = otherMember.find(n);
        EXPECT_EQ(m->name, other == otherMember.end() ? PropNames()[n].EnglishName : other->second) << n;
        // The member and its row have to agree both ways: an accessor beside a None rule fails
        // just as a missing accessor beside a real rule does.
        EXPECT_EQ(m->hasGet, PropNames()[n].read != ReadRule::None) << n;
        EXPECT_EQ(m->hasPut, PropNames()[n].write != WriteRule::None) << n;
        readable += m->hasGet;
        writable += m->hasPut;
    }
    // Of 297 properties, 12 cannot be read and 59 cannot be written.
    EXPECT_EQ(readable, 285);
    EXPECT_EQ(writable, 238);
    // One below the first number and one past the last give null, so a caller has to check the
    // range or the pointer before using the member.
    EXPECT_EQ(MethodMember(-1), nullptr);
    EXPECT_EQ(MethodMember(170), nullptr);
    EXPECT_EQ(PropMember(297), nullptr);
    // Not reachable from a script.
    for (const char16_t* hidden : {u"Image", u"PrintImage", u"SetImageParams"}) {
        int32_t n = 0;
        EXPECT_EQ(FindProp(hidden, n), kFalse);
        EXPECT_EQ(FindMethod(hidden, n), kFalse);
    }
}

TEST(Addin77Names, ReadAndWriteRulesByRow) {
    std::map<ReadRule, int> reads;
    std::map<WriteRule, int> writes;
    // A rule that no row uses reads as 0 from the map below, so its count check fails plainly.
    for (const PropName& p : PropNames()) ++reads[p.read], ++writes[p.write];
    // These five counts make 272 of the 285 readable properties. The other 13 have rules not
    // counted here, among them rows 14, 213 and 188 below.
    EXPECT_EQ(reads[ReadRule::Long], 224);
    EXPECT_EQ(reads[ReadRule::FlagAsNumber], 18);
    EXPECT_EQ(reads[ReadRule::Flag], 3);
    EXPECT_EQ(reads[ReadRule::Text], 19);
    EXPECT_EQ(reads[ReadRule::Money], 8);
    // These four make 236 of the 238 writable properties; the two left are row 14 with TimeText
    // and row 19 with Money.
    EXPECT_EQ(writes[WriteRule::Long], 193);
    EXPECT_EQ(writes[WriteRule::Flag], 20);
    EXPECT_EQ(writes[WriteRule::Text], 16);
    EXPECT_EQ(writes[WriteRule::Real], 7);
    EXPECT_EQ(PropNames()[58].read, ReadRule::FlagAsNumber);
    EXPECT_EQ(PropNames()[292].read, ReadRule::Flag);
    EXPECT_EQ(PropNames()[14].read, ReadRule::TimeText);
    EXPECT_EQ(PropNames()[213].read, ReadRule::TimeText);
    EXPECT_EQ(PropNames()[14].write, WriteRule::TimeText);
    EXPECT_EQ(PropNames()[188].read, ReadRule::ULong);
    EXPECT_EQ(PropNames()[19].write, WriteRule::Money);
}

TEST(Addin77Names, NoNameTwiceInEitherTable) {
    // One set serves both tables and both languages, so a method and a property may not share a
    // name either, nor may a row repeat its English name as the Russian one.
    std::set<std::u16string> seen;
    int empty = 0;
    auto add = [&](const TRec& r) {
        for (std::u16string_view name : {r.EnglishName, r.RussianName}) {
            // Empty names are counted apart, since the second one would otherwise fail as a
            // duplicate.
            if (name.empty()) {
                ++empty;
                continue;
            }
            // Names are compared in capitals because the lookup ignores case: two names that
            // differ only in case would be one to a script.
            EXPECT_TRUE(seen.insert(platform::UpperCase(name)).second) << U8(name);
        }
    };
    for (const TRec& r : MethodNames()) add(r);
    for (const PropName& r : PropNames()) add(r);
    // The four rows checked below account for the whole count, so no English name is empty.
    EXPECT_EQ(empty, 4);
    EXPECT_TRUE(MethodNames()[10].RussianName.empty());
    EXPECT_TRUE(MethodNames()[105].RussianName.empty());
    EXPECT_TRUE(MethodNames()[114].RussianName.empty());
    EXPECT_TRUE(PropNames()[163].RussianName.empty());
}

// Every name of a table, as written, in capitals, in small letters and mixed, finds its own number.
template <class Table, class FindFn>
void EveryNameFindsItsNumber(const Table& table, FindFn find) {
    for (size_t n = 0; n < table.size(); ++n) {
        for (std::u16string_view name : {table[n].EnglishName, table[n].RussianName}) {
            // An empty name has no number to find; LookupAnswers checks that looking one up fails.
            if (name.empty()) continue;
            for (const std::u16string& form :
                 {std::u16string(name), platform::UpperCase(name), Lower(name), Mixed(name)}) {
                // -7 is neither a table number nor the -1 of a failed lookup, so an output left
                // unwritten shows up.
                int32_t number = -7;
                // A failure here ends this helper only; the caller goes on with its next check.
                ASSERT_EQ(find(form, number), kOk) << U8(form);
                EXPECT_EQ(number, static_cast<int32_t>(n)) << U8(form);
            }
        }
    }
}

// Kept apart from the test so that the same checks run under the default ANSI page and under 1252.
void LookupAnswers() {
    EveryNameFindsItsNumber(MethodNames(), FindMethod);
    EveryNameFindsItsNumber(PropNames(), FindProp);
    // A number of -1 stands for a name that must not be found. The whole name has to match:
    // prefixes, added spaces and a trailing NUL, counted by the length of 8, all miss.
    struct Case {
        std::u16string name;
        bool method;
        int32_t number;
    } cases[] = {
        {u"resultcode", false, 21},
        {u"RESULTCODE", false, 21},
        {u"РЕЗУЛЬТАТ", false, 21},
        {u"рЕзУлЬтАт", false, 21},
        {u"FontShelflife", false, 257},
        {u"FONTSHELFLIFE", false, 257},
        {u"Get", true, -1},  // a prefix of GetDeviceMetrics
        {u"GetDeviceMetrics ", true, -1},
        {u" Connect", true, -1},
        {u"", true, -1},  // four entries have an empty Russian name
        {u"", false, -1},
        {u"Connect", false, -1},  // a method is no property
        {u"ResultCode", true, -1},
        {u"SerialNumberProp", false, -1},  // the member's name is not the add-in's
        {std::u16string(u"Connect\0", 8), true, -1},
    };
    for (const Case& c : cases) {
        int32_t number = -7;
        const Answer a = c.method ? FindMethod(c.name, number) : FindProp(c.name, number);
        // The expected answer follows from the number: "resultcode" needs kOk and 21, while "Get"
        // needs kFalse and the output changed from -7 to -1.
        EXPECT_EQ(a, c.number >= 0 ? kOk : kFalse) << U8(c.name);
        EXPECT_EQ(number, c.number) << U8(c.name);
    }
}

void NamesHandedOut() {
    std::u16string name = u"untouched";
    // The three refused calls share one string, checked once after them and before a successful
    // call overwrites it.
    EXPECT_EQ(GetPropName(297, 0, name), kFalse);
    EXPECT_EQ(GetPropName(-1, 1, name), kFalse);
    EXPECT_EQ(GetMethodName(170, 0, name), kFalse);
    EXPECT_EQ(name, u"untouched");
    // Language 0 gives the English name; the other values tried, 5, -1 and 1, give the Russian
    // one.
    EXPECT_EQ(GetPropName(0, 5, name), kOk);
    EXPECT_EQ(name, u"УВерсияПротокола");
    EXPECT_EQ(GetPropName(21, 0, name), kOk);
    EXPECT_EQ(name, u"ResultCode");
    EXPECT_EQ(GetPropName(21, -1, name), kOk);
    EXPECT_EQ(name, u"Результат");
    EXPECT_EQ(GetMethodName(169, 1, name), kOk);
    EXPECT_EQ(name, u"ЗаписатьСтруктуруБазыДанных");
    // A row without a Russian name succeeds with an empty text and does not fall back to English;
    // the name left from row 169 has to be replaced.
    EXPECT_EQ(GetMethodName(10, 1, name), kOk);
    EXPECT_EQ(name, u"");
}

TEST(Addin77Names, LookupAndNames) {
    LookupAnswers();
    NamesHandedOut();
}

#ifndef _WIN32
// A system whose ANSI page holds no Cyrillic finds and hands out the Russian names all the same.
TEST(Addin77Names, LookupAndNamesUnderAnotherAnsiPage) {
    const char* before = std::getenv("SKALOR_ANSI_CODEPAGE");
    // Copied now, because setenv may invalidate the text that getenv pointed to.
    const std::string saved = before ? before : "";
    setenv("SKALOR_ANSI_CODEPAGE", "1252", 1);
    // The reload has to follow the change of the variable, and the check after it confirms that
    // the lookups really run under 1252.
    platform::ReloadAnsiCodePage();
    ASSERT_EQ(platform::AnsiCodePage(), 1252u);
    LookupAnswers();
    NamesHandedOut();
    // Only the pointer's being null matters here: a variable that was set but empty is restored as
    // empty, and one that was unset is removed.
    if (before) {
        setenv("SKALOR_ANSI_CODEPAGE", saved.c_str(), 1);
    } else {
        unsetenv("SKALOR_ANSI_CODEPAGE");
    }
    // Reloaded once more so that later tests in this process get the former page back.
    platform::ReloadAnsiCodePage();
}
#endif

}  // namespace
}  // namespace skalor::addin77
