// skalorctl's values and steps: command-line text to automation values and back, in the C locale's form
// whatever the process locale; the steps' forms against the member table; the steps run on one object.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdint>
#include <limits>
#include <locale>
#include <sstream>

#include "driver/member_table.h"
#include "driver/skalor.h"
#include "platform/codepage.h"
#include "tests/support/memory_settings.h"
#include "tools/ctl_steps.h"
#include "tools/ctl_values.h"

namespace skalor::ctl {
namespace {

// Two parameterised tables drive ParseValue and FormatValue: accepted text is read, compared and
// printed back, and refused text has to give a reason and leave the caller's value alone. Plain
// tests then print values directly, repeat some conversions under a locale with a decimal comma,
// and check the forms and error messages of ParseStep. The last tests turn text into steps with
// ParseStep and pass them to RunSteps with one driver object, reading results from one stream and
// errors from another. Their fixture puts an in-memory settings store in place before it
// initialises the object.
constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();

// A row carries its value ready typed: int32_t{0}, uint32_t{0}, false and Currency{0} all come
// from the text "0", so the type asked for decides which one is expected.
struct GoodCase {
    VType type;
    const char* text;
    Value expected;
    // Differs from text where the input is not in the printed form: "007" comes back as "7",
    // "1.50000" as "1.5" and "TRUE" as "true".
    const char* printed;  // FormatValue of the value read
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of GoodCase. Without it a failing row would be shown as the raw bytes of the struct.
void PrintTo(const GoodCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

// Holds no state; GoogleTest builds a new fixture for each row, so one failing row neither hides
// nor disturbs the others.
class ParseGood : public ::testing::TestWithParam<GoodCase> {};

TEST_P(ParseGood, ReadsTheValueAndPrintsItBack) {
    const GoodCase& c = GetParam();
    Value v;
    std::string reason;
    // Fatal on failure, because the checks below would otherwise judge a value that was never
    // read. The reason is streamed to show why the text was refused.
    ASSERT_TRUE(ParseValue(c.type, c.text, v, reason)) << reason;
    EXPECT_EQ(TypeOf(v), c.type);
    // Equality without a tolerance: "0.1" has to give the very double that the literal 0.1 gives,
    // and currency has to match to the last ten-thousandth.
    EXPECT_EQ(v, c.expected);
    EXPECT_EQ(FormatValue(v), c.printed);
}

// Currency counts ten-thousandths, so "12.99" is 129900. The row ending in .4567 gives
// 12345678901234567, an odd number above 2^53, which a double cannot hold. Date counts days from
// 1899-12-30 with the time as the fraction: 45351.5 is noon. Before day 0 the fraction still
// counts forward from midnight, so -1.25 is day -1, 1899-12-29, at 06:00. A midnight time is not
// printed. The last text row is one character of four UTF-8 bytes and two UTF-16 units.
INSTANTIATE_TEST_SUITE_P(
    Values, ParseGood,
    ::testing::Values(
        // Long
        GoodCase{VType::Long, "0", int32_t{0}, "0"}, GoodCase{VType::Long, "42", int32_t{42}, "42"},
        GoodCase{VType::Long, "-20", int32_t{-20}, "-20"}, GoodCase{VType::Long, "+7", int32_t{7}, "7"},
        GoodCase{VType::Long, "007", int32_t{7}, "7"},
        GoodCase{VType::Long, "2147483647", int32_t{2147483647}, "2147483647"},
        GoodCase{VType::Long, "-2147483648", std::numeric_limits<int32_t>::min(), "-2147483648"},
        GoodCase{VType::Long, "-0", int32_t{0}, "0"},
        // ULong
        GoodCase{VType::ULong, "0", uint32_t{0}, "0"},
        GoodCase{VType::ULong, "4294967295", uint32_t{4294967295u}, "4294967295"},
        GoodCase{VType::ULong, "+65536", uint32_t{65536}, "65536"},
        // Bool
        GoodCase{VType::Bool, "true", true, "true"}, GoodCase{VType::Bool, "TRUE", true, "true"},
        GoodCase{VType::Bool, "-1", true, "true"}, GoodCase{VType::Bool, "false", false, "false"},
        GoodCase{VType::Bool, "False", false, "false"}, GoodCase{VType::Bool, "0", false, "false"},
        // Double
        GoodCase{VType::Double, "1.5", 1.5, "1.5"}, GoodCase{VType::Double, "-2e3", -2000.0, "-2000"},
        GoodCase{VType::Double, ".5", 0.5, "0.5"}, GoodCase{VType::Double, "5.", 5.0, "5"},
        GoodCase{VType::Double, "+0.25", 0.25, "0.25"}, GoodCase{VType::Double, "0.1", 0.1, "0.1"},
        GoodCase{VType::Double, "-0.001", -0.001, "-0.001"}, GoodCase{VType::Double, "12.000", 12.0, "12"},
        GoodCase{VType::Double, "1E20", 1e20, "1e+20"}, GoodCase{VType::Double, "0", 0.0, "0"},
        // Currency: exact ten-thousandths, also where a double would not be
        GoodCase{VType::Currency, "12.99", Currency{129900}, "12.99"},
        GoodCase{VType::Currency, "0", Currency{0}, "0"},
        GoodCase{VType::Currency, "-0.0001", Currency{-1}, "-0.0001"},
        GoodCase{VType::Currency, "1.5", Currency{15000}, "1.5"},
        GoodCase{VType::Currency, "1.50000", Currency{15000}, "1.5"},
        GoodCase{VType::Currency, "+3", Currency{30000}, "3"},
        GoodCase{VType::Currency, ".5", Currency{5000}, "0.5"},
        GoodCase{VType::Currency, "5.", Currency{50000}, "5"},
        GoodCase{VType::Currency, "-0", Currency{0}, "0"},
        GoodCase{VType::Currency, "0.01", Currency{100}, "0.01"},
        GoodCase{VType::Currency, "-1", Currency{-10000}, "-1"},
        GoodCase{VType::Currency, "922337203685477.5807", Currency{kI64Max}, "922337203685477.5807"},
        GoodCase{VType::Currency, "-922337203685477.5808", Currency{kI64Min}, "-922337203685477.5808"},
        GoodCase{VType::Currency, "1234567890123.4567", Currency{12345678901234567}, "1234567890123.4567"},
        // Date
        GoodCase{VType::Date, "1899-12-30", Date{0}, "1899-12-30"},
        GoodCase{VType::Date, "2024-02-29", ToDate({2024, 2, 29}), "2024-02-29"},
        GoodCase{VType::Date, "2024-02-29 12:00:00", Date{45351.5}, "2024-02-29 12:00:00"},
        GoodCase{VType::Date, "2024-02-29 00:00:00", ToDate({2024, 2, 29}), "2024-02-29"},
        GoodCase{VType::Date, "1899-12-29 06:00:00", Date{-1.25}, "1899-12-29 06:00:00"},
        GoodCase{VType::Date, "2000-01-01 23:59:59", ToDate({2000, 1, 1, 23, 59, 59}), "2000-01-01 23:59:59"},
        GoodCase{VType::Date, "0100-01-01", ToDate({100, 1, 1}), "0100-01-01"},
        GoodCase{VType::Date, "9999-12-31", Date{2958465}, "9999-12-31"},
        // Text
        GoodCase{VType::Text, "abc", std::u16string(u"abc"), "abc"},
        GoodCase{VType::Text, "", std::u16string(), ""},
        GoodCase{VType::Text, "a=b?", std::u16string(u"a=b?"), "a=b?"},
        GoodCase{VType::Text, "Весы №1", std::u16string(u"Весы №1"), "Весы №1"},
        GoodCase{VType::Text, "\xF0\x9F\x8D\x8E", std::u16string(u"\U0001F34E"), "\xF0\x9F\x8D\x8E"}));

struct BadCase {
    VType type;
    const char* text;
    // Matched as a substring, so a row can give a short piece such as "not of" where the full
    // wording is checked by its neighbours.
    const char* reason;  // a part of the reason given
};

// The quotes make blanks visible: the rows " 1", "1 " and "" could not be told from other text
// without them.
void PrintTo(const BadCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

// A second fixture is needed because TestWithParam is tied to one parameter type, and these rows
// have a reason where the good ones have a value.
class ParseBad : public ::testing::TestWithParam<BadCase> {};

TEST_P(ParseBad, RefusesWithAReason) {
    const BadCase& c = GetParam();
    // A marker that no row's text spells. For the types other than Long, even its type would
    // change if the parser stored something before refusing.
    Value v = int32_t{12345};
    std::string reason;
    // Not fatal, so that for text accepted by mistake the report also shows the reason and the
    // value left behind.
    EXPECT_FALSE(ParseValue(c.type, c.text, v, reason));
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    EXPECT_EQ(v, Value(int32_t{12345}));  // nothing stored
}

// Form and range are told apart. "-1" as ULong is a whole number and so out of range, while "-" is
// no number at all. The range rows sit one step past a limit: 2147483648, 4294967296, and
// 922337203685477.5808, which is 2^63 ten-thousandths and fits only with a minus sign. The
// 23-digit rows have to be caught without wrapping round. In the dates, 1900 is no leap year and
// year 99 lies below the first year accepted, 100. The bytes C0 80 are an overlong form of zero.
INSTANTIATE_TEST_SUITE_P(
    Values, ParseBad,
    ::testing::Values(
        // Long
        BadCase{VType::Long, "", "not a whole number"}, BadCase{VType::Long, "-", "not a whole number"},
        BadCase{VType::Long, "+", "not a whole number"}, BadCase{VType::Long, "12a", "not a whole number"},
        BadCase{VType::Long, " 1", "not a whole number"}, BadCase{VType::Long, "1 ", "not a whole number"},
        BadCase{VType::Long, "1.0", "not a whole number"}, BadCase{VType::Long, "0x10", "not a whole number"},
        BadCase{VType::Long, "1e3", "not a whole number"}, BadCase{VType::Long, "--1", "not a whole number"},
        BadCase{VType::Long, "1,000", "not a whole number"},
        BadCase{VType::Long, "\xD9\xA1", "not a whole number"},  // an Arabic-Indic digit one
        BadCase{VType::Long, "2147483648", "out of range"}, BadCase{VType::Long, "-2147483649", "out of range"},
        BadCase{VType::Long, "99999999999999999999999", "out of range"},
        BadCase{VType::Long, "-99999999999999999999999", "out of range"},
        // ULong
        BadCase{VType::ULong, "4294967296", "out of range"}, BadCase{VType::ULong, "-1", "out of range"},
        BadCase{VType::ULong, "abc", "not a whole number"},
        // Bool
        BadCase{VType::Bool, "1", "not true, false, -1 or 0"}, BadCase{VType::Bool, "yes", "not true"},
        BadCase{VType::Bool, "", "not true"}, BadCase{VType::Bool, "truex", "not true"},
        // Double
        BadCase{VType::Double, "1,5", "not a number"}, BadCase{VType::Double, "inf", "not a number"},
        BadCase{VType::Double, "-inf", "not a number"}, BadCase{VType::Double, "nan", "not a number"},
        BadCase{VType::Double, "1e999", "out of range"}, BadCase{VType::Double, "-1e999", "out of range"},
        BadCase{VType::Double, "", "not a number"}, BadCase{VType::Double, "abc", "not a number"},
        BadCase{VType::Double, "1.5x", "not a number"}, BadCase{VType::Double, "0x1p3", "not a number"},
        BadCase{VType::Double, "+-1", "not a number"}, BadCase{VType::Double, "-", "not a number"},
        BadCase{VType::Double, " 1", "not a number"}, BadCase{VType::Double, "1e", "not a number"},
        // Currency: a fifth decimal that is not 0 is refused, never rounded
        BadCase{VType::Currency, "1.23456", "more than 4 decimal places"},
        BadCase{VType::Currency, "0.00001", "more than 4 decimal places"},
        BadCase{VType::Currency, "-0.00005", "more than 4 decimal places"},
        BadCase{VType::Currency, "922337203685477.5808", "out of range"},
        BadCase{VType::Currency, "-922337203685477.5809", "out of range"},
        BadCase{VType::Currency, "922337203685478", "out of range"},
        BadCase{VType::Currency, "99999999999999999999999", "out of range"},
        BadCase{VType::Currency, "1,5", "not a decimal number"}, BadCase{VType::Currency, "1e3", "not a decimal"},
        BadCase{VType::Currency, "", "not a decimal"}, BadCase{VType::Currency, ".", "not a decimal"},
        BadCase{VType::Currency, "-", "not a decimal"}, BadCase{VType::Currency, "1.2.3", "not a decimal"},
        BadCase{VType::Currency, "abc", "not a decimal"}, BadCase{VType::Currency, "--1", "not a decimal"},
        BadCase{VType::Currency, " 1", "not a decimal"},
        // Date
        BadCase{VType::Date, "2023-02-29", "not a date and time that exist"},
        BadCase{VType::Date, "1900-02-29", "not a date and time that exist"},
        BadCase{VType::Date, "2000-13-01", "not a date and time that exist"},
        BadCase{VType::Date, "2000-00-10", "not a date and time that exist"},
        BadCase{VType::Date, "2000-04-31", "not a date and time that exist"},
        BadCase{VType::Date, "2000-01-00", "not a date and time that exist"},
        BadCase{VType::Date, "0000-01-01", "not a date and time that exist"},
        BadCase{VType::Date, "0099-12-31", "not a date and time that exist"},
        BadCase{VType::Date, "2000-01-01 24:00:00", "not a date and time that exist"},
        BadCase{VType::Date, "2000-01-01 12:60:00", "not a date and time that exist"},
        BadCase{VType::Date, "2000-01-01 12:00:60", "not a date and time that exist"},
        BadCase{VType::Date, "2000-1-1", "not of the form"}, BadCase{VType::Date, "2000-01-01T12:00:00", "not of"},
        BadCase{VType::Date, "2000/01/01", "not of the form"}, BadCase{VType::Date, "2000-01-01 12:00", "not of"},
        BadCase{VType::Date, "", "not of the form"}, BadCase{VType::Date, "20000-01-01", "not of the form"},
        BadCase{VType::Date, "2000-01-01 ", "not of the form"}, BadCase{VType::Date, "+200-01-01", "not of"},
        BadCase{VType::Date, "01.01.2000", "not of the form"},
        // Text
        BadCase{VType::Text, "\xFF", "not valid UTF-8"}, BadCase{VType::Text, "ab\xC3", "not valid UTF-8"},
        BadCase{VType::Text, "\xC0\x80", "not valid UTF-8"},
        BadCase{VType::Text, "\xED\xA0\x80", "not valid UTF-8"},  // an encoded surrogate
        BadCase{VType::Text, "\xF4\x90\x80\x80", "not valid UTF-8"}));  // past U+10FFFF

TEST(CtlValues, Printing) {
    EXPECT_EQ(FormatValue(int32_t{-20}), "-20");
    EXPECT_EQ(FormatValue(std::numeric_limits<int32_t>::min()), "-2147483648");
    EXPECT_EQ(FormatValue(uint32_t{4294967295u}), "4294967295");
    EXPECT_EQ(FormatValue(true), "true");
    EXPECT_EQ(FormatValue(false), "false");
    EXPECT_EQ(FormatDouble(100.0), "100");
    EXPECT_EQ(FormatDouble(-0.25), "-0.25");
    EXPECT_EQ(FormatDouble(0.1 + 0.2), "0.30000000000000004");  // the shortest text that reads back the same
    EXPECT_EQ(FormatDouble(1.0 / 3), "0.3333333333333333");
    // The braces build a Currency from ten-thousandths, so 10000 is one whole unit and prints
    // without a decimal point.
    EXPECT_EQ(FormatCurrency({10000}), "1");
    EXPECT_EQ(FormatCurrency({-10000}), "-1");
    // The whole part of -5000 / 10000 is 0 and has no sign, so the minus has to come from the full
    // amount.
    EXPECT_EQ(FormatCurrency({-5000}), "-0.5");
    // 1230 ten-thousandths are 0.1230; the zero after the point that leads stays in such values
    // and the one that trails is dropped.
    EXPECT_EQ(FormatCurrency({1230}), "0.123");
    // The smallest int64_t has no positive counterpart of the same type, so its digits cannot be
    // had by simply negating it.
    EXPECT_EQ(FormatCurrency({kI64Min}), "-922337203685477.5808");
    EXPECT_EQ(FormatDate(Date{0}), "1899-12-30");
    // The fraction 0.75 of a day is 18 hours; a fraction of zero, as in the line above, leaves the
    // time out.
    EXPECT_EQ(FormatDate(Date{45351.75}), "2024-02-29 18:00:00");
    EXPECT_EQ(FormatValue(std::u16string(u"Ошибок нет")), "Ошибок нет");
}

// The process locale decides nothing: a locale with a decimal comma and digit grouping changes neither
// what is read nor what is printed.
TEST(CtlValues, TheProcessLocaleDoesNotMatter) {
    // The same two locales under the spellings of different systems. setlocale returns null for a
    // name it does not know, so the list can be tried in turn.
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "ru_RU.UTF-8", "ru_RU.utf8", "German_Germany.1252",
                           "Russian_Russia.1251", "de-DE", "ru-RU"};
    const char* chosen = nullptr;
    for (const char* n : names) {
        // The order matters: localeconv describes the locale now in force, so it is asked only
        // after setlocale has succeeded. A name that is accepted but has no decimal comma stays
        // set until the next one is tried.
        if (std::setlocale(LC_ALL, n) && std::localeconv()->decimal_point[0] == ',') {
            chosen = n;
            break;
        }
    }
    if (!chosen) {
        // Needed before the skip, which leaves the function at once: the loop may have set a
        // locale that turned out to have no comma.
        std::setlocale(LC_ALL, "C");
        GTEST_SKIP() << "no locale with a decimal comma on this system";
    }
    char probe[16];
    // Proves that the comma is really in force. If the C library still printed "1.5", the checks
    // below would pass without testing anything.
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5") << "the C library follows " << chosen;  // what a naive printf would print
    // A default-constructed locale is a copy of the global one, so this has to be taken before the
    // global locale is replaced.
    std::locale old;
    try {
        // The C++ library keeps its own global locale, used by new streams. Its constructor throws
        // when it does not know the name, even if setlocale took it.
        std::locale::global(std::locale(chosen));
    } catch (const std::exception&) {
        // The C library's locale alone is set; that is what strtod and printf would follow.
    }
    Value v;
    std::string reason;
    // The checks from here on are not fatal, because a fatal one would return before the locales
    // are put back at the end.
    EXPECT_TRUE(ParseValue(VType::Double, "1.5", v, reason)) << chosen;
    EXPECT_EQ(v, Value(1.5));
    EXPECT_FALSE(ParseValue(VType::Double, "1,5", v, reason));
    // Seven digits before the point, so both the grouping and the decimal comma of the locale
    // would show here.
    EXPECT_EQ(FormatDouble(1234567.5), "1234567.5");
    EXPECT_EQ(FormatValue(int32_t{1234567}), "1234567");
    EXPECT_EQ(FormatCurrency({12345678}), "1234.5678");
    EXPECT_TRUE(ParseValue(VType::Currency, "1234.5", v, reason));
    // 1234.5 times 10000 is 12345000.
    EXPECT_EQ(v, Value(Currency{12345000}));
    // Both have to be restored for the tests that follow: the C library's locale and the C++
    // global locale are separate settings, and std::locale::global is bound to change the former
    // only for a locale that has a name.
    std::setlocale(LC_ALL, "C");
    std::locale::global(old);
}

// A locale of decimal commas and grouped thousands, for streams.
struct CommaPunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The character with value 3 asks for groups of three digits, so a stream using this facet
    // would write 65535 as 65.535.
    std::string do_grouping() const override { return "\3"; }
};

// Steps against the member table.
struct StepCase {
    const char* text;
    StepKind kind;
    const char* member;  // as the table spells it
};

TEST(CtlSteps, FormsAndNamesCaseIgnored) {
    const StepCase cases[] = {
        {"Connect", StepKind::Call, "Connect"},       {"connect", StepKind::Call, "Connect"},
        {"COMNUMBER=5", StepKind::Put, "ComNumber"},  {"comnumber?", StepKind::Get, "ComNumber"},
        {"UDescription?", StepKind::Get, "UDescription"}, {"newpassword=1234", StepKind::Put, "NewPassword"},
        {"Password2=12?4", StepKind::Put, "Password2"}, {"RemoteHost=1.2.3.4=x", StepKind::Put, "RemoteHost"},
    };
    for (const StepCase& c : cases) {
        // New for each row, so that a field left by the row before cannot satisfy the checks.
        Step step;
        std::string error;
        ASSERT_TRUE(ParseStep(c.text, step, error)) << c.text << ": " << error;
        EXPECT_EQ(step.kind, c.kind) << c.text;
        // Fatal, because the next line dereferences the pointer.
        ASSERT_NE(step.member, nullptr);
        EXPECT_EQ(NameOf(*step.member), c.member);
        // The text stays as typed even though the member is found in the table's spelling:
        // "COMNUMBER=5" keeps its capitals while NameOf gives "ComNumber".
        EXPECT_EQ(step.text, c.text);
    }
    Step step;
    std::string error;
    ASSERT_TRUE(ParseStep("COMNUMBER=5", step, error));
    EXPECT_EQ(step.value, Value(int32_t{5}));
    // A question mark after the equals sign belongs to the value and does not turn the step into a
    // read.
    ASSERT_TRUE(ParseStep("Password2=12?4", step, error));
    EXPECT_EQ(step.value, Value(std::u16string(u"12?4")));
    ASSERT_TRUE(ParseStep("RemoteHost=1.2.3.4=x", step, error));  // the value is what follows the first '='
    EXPECT_EQ(step.value, Value(std::u16string(u"1.2.3.4=x")));
    ASSERT_TRUE(ParseStep("Connected?", step, error));
    EXPECT_EQ(step.member->type, VType::Bool);
}

TEST(CtlSteps, WrongStepsSayWhy) {
    const struct {
        const char* text;
        const char* message;  // a part of the message
    } cases[] = {
        {"NoSuchMember", "no member named 'NoSuchMember'"},
        {"NoSuchMember?", "no member named 'NoSuchMember'"},
        {"NoSuchMember=1", "no member named 'NoSuchMember'"},
        {"", "names no member"},
        {"?", "names no member"},
        {"=5", "names no member"},
        {"Conn\xFF", "no member named"},
        {"Connect?", "Connect is a method and cannot be read; use 'Connect'"},
        {"Connect=1", "Connect is a method and cannot be put"},
        {"ComNumber", "ComNumber is a property and cannot be called; use 'ComNumber?' or 'ComNumber=VALUE'"},
        {"UDescription=x", "UDescription is a read-only property and cannot be put; use 'UDescription?'"},
        {"NewPassword?", "NewPassword is a put-only property and cannot be read; use 'NewPassword=VALUE'"},
        {"ComNumber=abc", "ComNumber takes a long integer (-2147483648..2147483647): \"abc\" is not a whole number"},
        {"ComNumber=", "\"\" is not a whole number"},
        {"Connected?x", "no member named 'Connected?x'"},
    };
    for (const auto& c : cases) {
        Step step;
        std::string error;
        EXPECT_FALSE(ParseStep(c.text, step, error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.text << ": " << error;
        // The message also has to quote the whole step as typed, including the empty step, which
        // gives "step ''", and the one with a byte that is not UTF-8.
        EXPECT_NE(error.find(std::string("step '") + c.text + "'"), std::string::npos) << error;
    }
}

// The first method whose behaviour is not built yet; Beep while nothing binds it.
const Member* UnbuiltMethod() {
    const Member* beep = FindMember(u"Beep");
    // A null binding is what marks a member as declared without behaviour.
    if (beep && beep->binding == nullptr) return beep;
    for (const Member& m : Members()) {
        // The loop variable has to stay a reference: the address of a copy would dangle once the
        // function returned.
        if (m.isMethod && m.binding == nullptr) return &m;
    }
    // Null means that no method is left without a binding; the caller then skips its test.
    return nullptr;
}

// Members are built in the order declared and destroyed in reverse, so the store outlives the
// scope that installs it, and both outlive the driver object.
class CtlRun : public ::testing::Test {
protected:
    // Initialize runs in the body, after the members are built, so the object starts with the
    // in-memory settings already in place.
    CtlRun() : scoped(store) { object.Initialize(); }
    // Destroy runs before any member is destroyed, while the settings store is still installed.
    ~CtlRun() override { object.Destroy(); }

    std::vector<Step> Steps(std::initializer_list<std::string> texts) {
        std::vector<Step> steps;
        for (const std::string& t : texts) {
            Step s;
            std::string error;
            // ASSERT_TRUE cannot be used here, as it needs a function that returns void.
            EXPECT_TRUE(ParseStep(t, s, error)) << error;
            steps.push_back(s);
        }
        return steps;
    }

    test::MemorySettingsStore store;
    test::ScopedSettingsStore scoped;
    TSkalor object;
    std::ostringstream out;
    std::ostringstream err;
};

TEST_F(CtlRun, StepsRunInOrderOnOneObject) {
    // Puts print nothing and reads print the table's spelling, so "comnumber?" answers as
    // ComNumber. Without a connection GetDeviceMetrics gives -20, which the two reads after it
    // still find; Disconnect then sets the result code to 0.
    const auto steps = Steps({"ComNumber=7", "comnumber?", "TimeOut=0", "TimeOut?", "Connected?", "GetDeviceMetrics",
                              "ResultCode?", "ResultCodeDescription?", "Disconnect", "ResultCode?"});
    // A command that returns -20 does not fail the run: the exit status speaks of the steps, not
    // of the device.
    EXPECT_EQ(RunSteps(object, steps, out, err), kExitOk);
    EXPECT_EQ(out.str(),
              "ComNumber: 7\nTimeOut: 0\nConnected: false\nGetDeviceMetrics: -20\nResultCode: -20\n"
              "ResultCodeDescription: Соединение не установлено\nDisconnect: 0\nResultCode: 0\n");
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(object.ComNumber, 7);
}

TEST_F(CtlRun, PrintedNumbersIgnoreTheStreamLocale) {
    // Only the number punctuation of the classic locale is replaced, so the test needs no locale
    // installed on the system. The locale owns the facet and deletes it.
    const std::locale old = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
    std::ostringstream grouped;  // takes the global locale
    std::ostringstream errors;
    const auto steps = Steps({"LocalPort=65535", "LocalPort?", "FileVersionMS?", "GetDeviceMetrics"});
    const int status = RunSteps(object, steps, grouped, errors);
    // Put back before the checks, which is why the status is kept in a variable. The stream keeps
    // the locale it was built with.
    std::locale::global(old);
    EXPECT_EQ(status, kExitOk);
    EXPECT_EQ(grouped.str(), "LocalPort: 65535\nFileVersionMS: " + std::to_string(object.FileVersionMS) +
                                 "\nGetDeviceMetrics: -20\n");
}

TEST_F(CtlRun, AnOutOfRangePutIsADeviceOutcome) {
    // The put is silent; the next command reports -9 as its result code, and the run goes on.
    const auto steps = Steps({"BaudRate=7", "BaudRate?", "Connected?"});
    EXPECT_EQ(RunSteps(object, steps, out, err), kExitOk);
    // The read gives 2 and not the 7 that was put, and nothing is printed for the put itself.
    EXPECT_EQ(out.str(), "BaudRate: 2\nConnected: false\n");
}

TEST_F(CtlRun, AMemberNotBuiltStopsTheRun) {
    const Member* unbuilt = UnbuiltMethod();
    if (!unbuilt) GTEST_SKIP() << "every method is built";
    const std::string name = NameOf(*unbuilt);
    // Steps stand on both sides of the unbuilt one, so the test sees what was done before the stop
    // and that nothing is done after it.
    const auto steps = Steps({"ComNumber=9", "ComNumber?", name, "ComNumber=10", "ComNumber?"});
    EXPECT_EQ(RunSteps(object, steps, out, err), kExitNotBuilt);
    EXPECT_EQ(out.str(), "ComNumber: 9\n");
    EXPECT_NE(err.str().find(name + " is declared but not built yet"), std::string::npos) << err.str();
    // Still 9, so the put of 10 behind the failing step did not run.
    EXPECT_EQ(object.ComNumber, 9);
}

}  // namespace
}  // namespace skalor::ctl
