// Values across the add-in boundary, apart from any member: the read rules, the write rules with their
// rounding, the coercion of the other VARIANT types, and the time of day as text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "addin77/conversions.h"
#include "addin77/time_text.h"
#include "platform/codepage.h"
#include "platform/locale.h"

namespace skalor::addin77 {
namespace {

// Runs tables of sample values through the conversions between HostValue and Value in both
// directions: ReadValue for reads, WriteValue with PortableCoercion for writes, and TimeOfDayText
// with ParseTimeOfDay for the time of day. Write rows go through Check, which compares the kind of
// outcome first and the converted value only when there should be one. Time texts, and the number
// texts of the locale test, are built with the user's own separators, so their literals hold no
// fixed separator. The tests share no state and can run in any order.
std::string U8(const std::u16string& s) { return platform::ToUtf8(s); }

// Builds a host value from a raw type tag and its payload, for tags such as VtI2, VtR4 or VtNull.
// The arguments are positional: Typed(VtR4, 0, 1.5) leaves the integer at 0 and puts 1.5 in the
// real part, while Typed(VtUi1, 200) fills the integer alone.
HostValue Typed(uint16_t vt, int64_t integer = 0, double real = 0, std::u16string text = {}) {
    return {vt, integer, real, std::move(text)};
}

TEST(Addin77Values, ReadRules) {
    EXPECT_EQ(ReadValue(ReadRule::Long, int32_t{-5}), HostValue::I4(-5));
    // The bits are kept and the sign is not: 0x80010002 is 2147549186 unsigned and comes out as
    // the signed -2147418110.
    EXPECT_EQ(ReadValue(ReadRule::ULong, uint32_t{0x80010002}), HostValue::I4(static_cast<int32_t>(0x80010002)));
    // The integer part must hold the negative number itself; an unsigned 2147549186 stored there
    // would fail here.
    EXPECT_LT(ReadValue(ReadRule::ULong, uint32_t{0x80010002}).integer, 0);
    // A flag read as a number gives 1, in contrast to the Flag rule below, whose true is held as
    // -1, the VARIANT_TRUE of OLE Automation.
    EXPECT_EQ(ReadValue(ReadRule::FlagAsNumber, true), HostValue::I4(1));
    EXPECT_EQ(ReadValue(ReadRule::FlagAsNumber, false), HostValue::I4(0));
    EXPECT_EQ(ReadValue(ReadRule::Flag, true), HostValue::Bool(true));
    EXPECT_EQ(ReadValue(ReadRule::Flag, true).integer, -1);
    EXPECT_EQ(ReadValue(ReadRule::Flag, false), HostValue::Bool(false));
    EXPECT_EQ(ReadValue(ReadRule::Text, std::u16string(u"Весы")), HostValue::Bstr(u"Весы"));
    EXPECT_EQ(ReadValue(ReadRule::Date, Date{45000.25}), HostValue::DateValue(45000.25));
    EXPECT_EQ(ReadValue(ReadRule::Real, 1.5), HostValue::R8(1.5));
    // Currency counts ten-thousandths, so 123400 / 10000 gives 12.34, handed out as a plain real.
    EXPECT_EQ(ReadValue(ReadRule::Money, Currency{123400}), HostValue::R8(12.34));
    // Amounts below one unit keep their sign and all four places: -5 / 10000 is -0.0005.
    EXPECT_EQ(ReadValue(ReadRule::Money, Currency{-5}), HostValue::R8(-0.0005));
    // The time of day only, in the long time format.
    const HostValue t = ReadValue(ReadRule::TimeText, Date{45000 + (10 * 60 + 20) / 1440.0});
    // The input lies 620 minutes after midnight of day 45000. That fraction has no exact binary
    // form, so the reading has to round to the second to land on 10:20:00.
    EXPECT_EQ(t, HostValue::Bstr(platform::FormatLongTime(10, 20, 0)));
#ifndef _WIN32
    // The literal text is checked off Windows only; on Windows the check goes through
    // FormatLongTime alone, as the format there follows the user's settings.
    EXPECT_EQ(t.text, u"10:20:00");
#endif
}

// One write to try. The rule says how to convert and the member type says what comes out: under
// the Real rule a Double member gets a double, and a Date member gets a Date from the same kind of
// input.
struct WriteCase {
    WriteRule rule;
    VType member;
    HostValue in;
    std::optional<Value> out;  // nullopt: the call is abandoned
};

// Runs one row and compares its outcome. The index is there for the failure message only and
// counts from 0.
void Check(const WriteCase& c, size_t i) {
    const WriteOutcome w = WriteValue(c.rule, c.member, c.in, PortableCoercion);
    if (!c.out) {
        EXPECT_EQ(w.kind, WriteOutcome::Failed) << "case " << i;
        return;
    }
    // A fatal assertion returns from this helper, not from the calling test, so the value of a
    // failed conversion is not compared and the later rows still run.
    ASSERT_EQ(w.kind, WriteOutcome::Converted) << "case " << i;
    EXPECT_EQ(w.value, *c.out) << "case " << i;
}

TEST(Addin77Values, WriteRules) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Currency inputs are in ten-thousandths: 25000 is 2.5 and goes to the even 2, 35000 is 3.5
    // and goes to 4, and -25001 is -2.5001, past the half, so it goes to -3. The range rows sit on
    // the edge: 2147483647.0 is accepted, 2147483648.0 is not. For money, 0.00005 is half of one
    // ten-thousandth and goes to the even 0. Null, error and object values have no number to give
    // and abandon the call.
    const WriteCase cases[] = {
        // long: integers widened, reals and currency to the nearest, a half to even; overflow abandons.
        {WriteRule::Long, VType::Long, HostValue::I4(-7), int32_t{-7}},
        {WriteRule::Long, VType::Long, Typed(VtI2, -300), int32_t{-300}},
        {WriteRule::Long, VType::Long, Typed(VtUi1, 200), int32_t{200}},
        {WriteRule::Long, VType::Long, HostValue::R8(2.5), int32_t{2}},
        {WriteRule::Long, VType::Long, HostValue::R8(3.5), int32_t{4}},
        {WriteRule::Long, VType::Long, HostValue::R8(-2.5), int32_t{-2}},
        {WriteRule::Long, VType::Long, HostValue::R8(2.6), int32_t{3}},
        {WriteRule::Long, VType::Long, Typed(VtR4, 0, 1.5), int32_t{2}},
        {WriteRule::Long, VType::Long, HostValue::Cy(25000), int32_t{2}},
        {WriteRule::Long, VType::Long, HostValue::Cy(35000), int32_t{4}},
        {WriteRule::Long, VType::Long, HostValue::Cy(-25000), int32_t{-2}},
        {WriteRule::Long, VType::Long, HostValue::Cy(-25001), int32_t{-3}},
        {WriteRule::Long, VType::Long, HostValue::R8(2147483647.0), int32_t{2147483647}},
        {WriteRule::Long, VType::Long, HostValue::R8(2147483648.0), std::nullopt},
        {WriteRule::Long, VType::Long, HostValue::R8(-1e300), std::nullopt},
        {WriteRule::Long, VType::Long, HostValue::R8(nan), std::nullopt},
        {WriteRule::Long, VType::Long, HostValue::Cy(int64_t{1} << 62), std::nullopt},
        // Other types coerced: the empty value is 0, true is -1, numeric text is read by the locale.
        {WriteRule::Long, VType::Long, HostValue{}, int32_t{0}},
        {WriteRule::Long, VType::Long, HostValue::Bool(true), int32_t{-1}},
        {WriteRule::Long, VType::Long, HostValue::Bstr(u" 42 "), int32_t{42}},
        {WriteRule::Long, VType::Long, HostValue::Bstr(u"-17"), int32_t{-17}},
        {WriteRule::Long, VType::Long, HostValue::Bstr(u"abc"), std::nullopt},
        {WriteRule::Long, VType::Long, HostValue::Bstr(u""), std::nullopt},
        {WriteRule::Long, VType::Long, HostValue::Bstr(u"99999999999"), std::nullopt},
        {WriteRule::Long, VType::Long, Typed(VtNull), std::nullopt},
        {WriteRule::Long, VType::Long, Typed(VtError, 0x80020004), std::nullopt},
        {WriteRule::Long, VType::Long, Typed(VtDispatch), std::nullopt},
        {WriteRule::Long, VType::Long, Typed(VtI8, int64_t{1} << 40), std::nullopt},
        {WriteRule::Long, VType::Long, Typed(VtUi4, 7), int32_t{7}},
        {WriteRule::Long, VType::Long, HostValue::DateValue(2.5), int32_t{2}},
        // flag: non-zero is true.
        {WriteRule::Flag, VType::Bool, HostValue::Bool(true), true},
        {WriteRule::Flag, VType::Bool, Typed(VtBool, 1), true},
        {WriteRule::Flag, VType::Bool, HostValue::I4(0), false},
        {WriteRule::Flag, VType::Bool, HostValue::I4(5), true},
        {WriteRule::Flag, VType::Bool, HostValue::R8(0.25), true},
        {WriteRule::Flag, VType::Bool, HostValue{}, false},
        {WriteRule::Flag, VType::Bool, HostValue::Bstr(u"true"), true},
        {WriteRule::Flag, VType::Bool, HostValue::Bstr(u"False"), false},
        {WriteRule::Flag, VType::Bool, HostValue::Bstr(u"0"), false},
        {WriteRule::Flag, VType::Bool, HostValue::Bstr(u"yes"), std::nullopt},
        // real: numbers by value, currency in units; a date property takes the OLE date.
        {WriteRule::Real, VType::Double, HostValue::I4(3), 3.0},
        {WriteRule::Real, VType::Double, HostValue::R8(1.25), 1.25},
        {WriteRule::Real, VType::Double, HostValue::Cy(12345), 1.2345},
        {WriteRule::Real, VType::Double, HostValue::DateValue(7.5), 7.5},
        {WriteRule::Real, VType::Date, HostValue::DateValue(45000.5), Date{45000.5}},
        {WriteRule::Real, VType::Date, HostValue::R8(45000.25), Date{45000.25}},
        {WriteRule::Real, VType::Double, HostValue::Bstr(u"0.5"), 0.5},
        {WriteRule::Real, VType::Double, HostValue::Bstr(u"1e3"), 1000.0},
        {WriteRule::Real, VType::Double, HostValue::Bstr(u"1e999"), std::nullopt},
        {WriteRule::Real, VType::Double, Typed(VtNull), std::nullopt},
        // money: to ten-thousandths, a half to even.
        {WriteRule::Money, VType::Currency, HostValue::R8(12.345), Currency{123450}},
        {WriteRule::Money, VType::Currency, HostValue::R8(12.34), Currency{123400}},
        {WriteRule::Money, VType::Currency, HostValue::I4(5), Currency{50000}},
        {WriteRule::Money, VType::Currency, HostValue::R8(0.00005), Currency{0}},
        {WriteRule::Money, VType::Currency, HostValue::Cy(-77), Currency{-77}},
        {WriteRule::Money, VType::Currency, HostValue::R8(1e300), std::nullopt},
        {WriteRule::Money, VType::Currency, HostValue::Bstr(u"2.5"), Currency{25000}},
        // text: BSTR as it is, other types as their text.
        {WriteRule::Text, VType::Text, HostValue::Bstr(u"Весы 1"), std::u16string(u"Весы 1")},
        {WriteRule::Text, VType::Text, HostValue{}, std::u16string()},
        {WriteRule::Text, VType::Text, HostValue::I4(-12), std::u16string(u"-12")},
        {WriteRule::Text, VType::Text, HostValue::Bool(true), std::u16string(u"-1")},
        {WriteRule::Text, VType::Text, Typed(VtNull), std::nullopt},
        {WriteRule::Text, VType::Text, Typed(VtUnknown), std::nullopt},
    };
    // The row's position is passed on, since a failure would otherwise not tell which row of the
    // long table it belongs to.
    for (size_t i = 0; i < std::size(cases); ++i) Check(cases[i], i);
}

TEST(Addin77Values, NumbersAsTextByTheLocaleSeparator) {
    // With a comma as separator the texts below become "2,5", "3,5" and "12,34".
    const std::u16string d = platform::UserTimeTextRules().decimalSeparator;
    // Numbers that arrive as text round like reals, a half to even: 2.5 gives 2 and 3.5 gives 4.
    Check({WriteRule::Long, VType::Long, HostValue::Bstr(u"2" + d + u"5"), int32_t{2}}, 0);
    Check({WriteRule::Long, VType::Long, HostValue::Bstr(u"3" + d + u"5"), int32_t{4}}, 1);
    Check({WriteRule::Text, VType::Text, HostValue::R8(2.5), u"2" + d + u"5"}, 2);
    // 123400 ten-thousandths are 12.34; the two unused decimal places are not written as zeros.
    Check({WriteRule::Text, VType::Text, HostValue::Cy(123400), u"12" + d + u"34"}, 3);
    // A whole amount is written without separator or decimals: -50000 is -5.
    Check({WriteRule::Text, VType::Text, HostValue::Cy(-50000), std::u16string(u"-5")}, 4);
}

TEST(Addin77Values, TimeOfDayRead) {
    // The day number of each row and the clock time it must show. Rounding happens before the
    // split into hours: 86399.6 seconds become 86400, which is midnight again, and 37230.4 become
    // 37230, or 10:20:30. A NaN shows as midnight.
    struct Case {
        double days;
        int h, m, s;
    } cases[] = {
        {0, 0, 0, 0},
        {0.5, 12, 0, 0},
        {45000 + 0.75, 18, 0, 0},
        {-1.25, 6, 0, 0},                       // before the epoch the fraction counts away from zero
        {(86399.6) / 86400.0, 0, 0, 0},         // rounded into the next day
        {(37230.4) / 86400.0, 10, 20, 30},      // rounded to the second
        {std::numeric_limits<double>::quiet_NaN(), 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Both sides are turned into UTF-8 so that a mismatch prints as readable text.
        EXPECT_EQ(U8(TimeOfDayText(Date{c.days})), U8(platform::FormatLongTime(c.h, c.m, c.s))) << c.days;
    }
}

TEST(Addin77Values, TimeOfDayWrite) {
    // ParseTimeOfDay is given the text alone, so the rows must use the same user separators that
    // it looks up for itself.
    const platform::TimeTextRules r = platform::UserTimeTextRules();
    const std::u16string sep = r.timeSeparator, dec = r.decimalSeparator;
    // Milliseconds since midnight: ms(10, 20, 15, 5) is ((10 * 60 + 20) * 60 + 15) * 1000 + 5 =
    // 37215005.
    auto ms = [](int h, int m, int s, int milli) { return ((h * 60 + m) * 60 + s) * 1000 + milli; };
    // The digits after the decimal separator are a count of milliseconds and no fraction: 5 means
    // 5 ms, 500 means 500 ms and 1000 is refused. With an AM or PM mark, before or after the time
    // but not both, the hour must be 1 to 12, and 12:30 AM is 0:30.
    struct Case {
        std::u16string text;
        int ms;  // -1: refused
    } cases[] = {
        {u"10" + sep + u"20", ms(10, 20, 0, 0)},
        {u"10" + sep + u"20" + sep + u"15" + dec + u"5", ms(10, 20, 15, 5)},
        {u"10" + sep + u"20" + sep + u"15" + dec + u"500", ms(10, 20, 15, 500)},
        {u"23" + sep + u"59" + sep + u"59" + dec + u"999", ms(23, 59, 59, 999)},
        {u"7", ms(7, 0, 0, 0)},
        {u"1" + sep + u"00 PM", ms(13, 0, 0, 0)},
        {u"1" + sep + u"00 pm", ms(13, 0, 0, 0)},
        {u"PM 1" + sep + u"00", ms(13, 0, 0, 0)},
        {u"12" + sep + u"30 AM", ms(0, 30, 0, 0)},
        {u"12" + sep + u"30 PM", ms(12, 30, 0, 0)},
        {u" 10 " + sep + u" 20 ", ms(10, 20, 0, 0)},
        {u"0" + sep + u"0" + sep + u"0", 0},
        {u"13" + sep + u"00 PM", -1},
        {u"0" + sep + u"30 AM", -1},
        {u"24" + sep + u"00", -1},
        {u"10" + sep + u"60", -1},
        {u"10" + sep + u"20" + sep + u"60", -1},
        {u"10" + sep + u"20" + sep + u"15" + dec + u"1000", -1},
        {u"10" + sep + u"20" + sep + u"15" + dec, -1},
        {u"10" + sep, -1},
        {u"PM 1" + sep + u"00 PM", -1},
        {u"10" + sep + u"20x", -1},
        {u"", -1},
        {u"   ", -1},
        {u"AM", -1},
        {u"-1" + sep + u"00", -1},
        {u"99999999999999999999", -1},
    };
    for (const Case& c : cases) {
        const auto t = ParseTimeOfDay(c.text);
        // Zero is a valid result, midnight, so only a negative number marks a text to be refused.
        if (c.ms < 0) {
            EXPECT_FALSE(t) << U8(c.text);
            continue;
        }
        // Fatal, because the next line dereferences the result.
        ASSERT_TRUE(t) << U8(c.text);
        // The time is a fraction of a day of 86400000 ms: 10:20 is 37200000 / 86400000, about
        // 0.43056.
        EXPECT_DOUBLE_EQ(t->days, c.ms / 86400000.0) << U8(c.text);
    }
    // The written time reads back as the same time of day.
    EXPECT_EQ(TimeOfDayText(*ParseTimeOfDay(u"10" + sep + u"20")), platform::FormatLongTime(10, 20, 0));
}

TEST(Addin77Values, TimeTextWriteRule) {
    const std::u16string sep = platform::UserTimeTextRules().timeSeparator;
    WriteOutcome w = WriteValue(WriteRule::TimeText, VType::Date, HostValue::Bstr(u"6" + sep + u"30"), PortableCoercion);
    ASSERT_EQ(w.kind, WriteOutcome::Converted);
    // 6:30 is six and a half hours out of 24.
    EXPECT_EQ(w.value, Value(Date{6.5 / 24}));
    // A number is a time of its hours once it is text.
    w = WriteValue(WriteRule::TimeText, VType::Date, HostValue::I4(6), PortableCoercion);
    ASSERT_EQ(w.kind, WriteOutcome::Converted);
    // The number 6 becomes the text "6", which is read as six o'clock, a quarter of the day.
    EXPECT_EQ(w.value, Value(Date{0.25}));
    // Two refusals are kept apart: a text that is no time of day is Unreadable, while a null,
    // which cannot even become text, is Failed like under the other rules.
    EXPECT_EQ(WriteValue(WriteRule::TimeText, VType::Date, HostValue::Bstr(u"24" + sep + u"00"), PortableCoercion).kind,
              WriteOutcome::Unreadable);
    EXPECT_EQ(WriteValue(WriteRule::TimeText, VType::Date, Typed(VtNull), PortableCoercion).kind, WriteOutcome::Failed);
}

}  // namespace
}  // namespace skalor::addin77
