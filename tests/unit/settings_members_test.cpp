// Device settings, clock and modes on the scripted serial line: the frames of every member, the clock to and
// from the automation date, the currency rate as a single, the inverted free-price switch, the divisor after
// SetPointPosition, the status answer behind the properties, refused puts and RestoreParam's long wait.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "tests/support/device_commands.h"

namespace skalor {
namespace {

using test::Bytes;
using test::Call;
using test::Get;
using test::GetBool;
using test::GetLong;
using test::GetText;
using test::Put;

// Builds an automation date, a count of days held as a double. The milliseconds are added
// afterwards as a fraction of the 86400000 in a day, so a caller can pass parts of a millisecond
// such as 999.6, which whole seconds could not express.
Date At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, double ms = 0) {
    Date d = ToDate({year, month, day, hour, minute, second});
    d.days += ms / 86400000.0;
    return d;
}
// Day zero of the automation date is 30 December 1899, so only the fraction of the day is left:
// 12:00 is 0.5. This is the form in which the Time property is read back.
Date TimeOfDay(int hour, int minute, int second, double ms = 0) { return At(1899, 12, 30, hour, minute, second, ms); }

class SettingsMembersTest : public test::DeviceCommandTest {};

// Each row gives a member, its command byte, the data expected after it and the puts made
// beforehand. The time 13:45:30.750 goes as 0D 2D 1E, the part of a second being cut off and not
// rounded up to 31. The date goes as day, month and year within the century, 2024 being 0x18. The
// rate 1.5 is the single 3FC00000, lowest byte first. FreePriceON is inverted, so true sends 0.
// The advertising line is a fixed 22 bytes: 30 letters are cut at V, and an empty text goes as 22
// zero bytes.
TEST_F(SettingsMembersTest, EveryCommandSendsItsFrame) {
    Connect();
    const test::CommandFrame cases[] = {
        {u"RestoreParam", 0x17, "", {}},
        {u"SetPointPosition", 0x20, Bytes({2}), [](TSkalor& s) { Put(s, u"PointPosition", int32_t{2}); }},
        {u"SetTime", 0x21, Bytes({0x0D, 0x2D, 0x1E}), [](TSkalor& s) { Put(s, u"Time", TimeOfDay(13, 45, 30, 750)); }},
        {u"SetDate", 0x22, Bytes({0x0F, 0x03, 0x18}), [](TSkalor& s) { Put(s, u"Date", At(2024, 3, 15, 14, 20)); }},
        {u"SetTimeFormat", 0x23, Bytes({3}), [](TSkalor& s) { Put(s, u"TimeFormat", int32_t{3}); }},
        {u"SetDateFormat", 0x24, Bytes({4}), [](TSkalor& s) { Put(s, u"DateFormat", int32_t{4}); }},
        {u"SetScalesNumber", 0x25, Bytes({17}), [](TSkalor& s) { Put(s, u"ScalesNumber", int32_t{17}); }},
        {u"SetLanguage", 0x26, Bytes({255}), [](TSkalor& s) { Put(s, u"Language", int32_t{255}); }},
        {u"SetSoundMode", 0x2A, Bytes({1}), [](TSkalor& s) { Put(s, u"SoundON", true); }},
        {u"SetCurrencyCourse", 0x2B, Bytes({0x00, 0x00, 0xC0, 0x3F}),
         [](TSkalor& s) { Put(s, u"CurrencyCourse", 1.5); }},
        {u"GetChangePLUPriceMode", 0x80, "", {}},
        {u"SetChangePLUPriceMode", 0x81, Bytes({1}), [](TSkalor& s) { Put(s, u"ChangePLUPriceON", true); }},
        {u"GetWritingPLUMode", 0x82, "", {}},
        {u"SetWritingPLUMode", 0x83, Bytes({1}), [](TSkalor& s) { Put(s, u"WritingPLUON", true); }},
        {u"GetResetPLUafterPrintMode", 0x84, "", {}},
        {u"SetResetPLUafterPrintMode", 0x85, Bytes({0}), [](TSkalor& s) { Put(s, u"ResetPLUafterPrintON", false); }},
        {u"GetRecordKeepingMode", 0x86, "", {}},
        {u"SetRecordKeepingMode", 0x87, Bytes({1}), [](TSkalor& s) { Put(s, u"RecordKeepingON", true); }},
        {u"GetFreePriceMode", 0x88, "", {}},
        {u"SetFreePriceMode", 0x89, Bytes({0}), [](TSkalor& s) { Put(s, u"FreePriceON", true); }},
        {u"SetFreePriceMode", 0x89, Bytes({1}), [](TSkalor& s) { Put(s, u"FreePriceON", false); }},
        {u"GetPrintONPLUSelection", 0x8A, "", {}},
        {u"SetPrintONPLUSelection", 0x8B, Bytes({1}), [](TSkalor& s) { Put(s, u"PrintONPLUSelectionProp", true); }},
        {u"GetUseGroupCodeAs", 0x8C, "", {}},
        {u"SetUseGroupCodeAs", 0x8D, Bytes({7}), [](TSkalor& s) { Put(s, u"UseGroupCodeAsProp", int32_t{7}); }},
        {u"GetResetPLUbyTimer", 0x8E, "", {}},
        {u"SetResetPLUbyTimer", 0x8F, Bytes({200}), [](TSkalor& s) { Put(s, u"ResetPLUbyTimerProp", int32_t{200}); }},
        {u"GetReclameMessage", 0x96, "", {}},
        {u"SetReclameMessage", 0x97, "ABCDEFGHIJKLMNOPQRSTUV",
         [](TSkalor& s) { Put(s, u"ReclameString", std::u16string(u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123")); }},
        {u"ShowMessage1", 0x98, std::string(22, '\0'), [](TSkalor& s) { Put(s, u"ReclameString", std::u16string()); }},
    };
    ExpectFrames(cases);
    // The beep carries no password.
    EXPECT_EQ(Exchange(u"Beep", Bytes({0x02, 0x01, 0x13})), 0);
}

TEST_F(SettingsMembersTest, TheClockToAndFromTheAutomationDate) {
    // Puts keep the date part, or the time part rounded to the millisecond and then cut to the second.
    Put(object, u"Date", At(1999, 1, 1, 23, 59, 59));
    // Bytes 21 to 23 of the status record hold day, month and year within the century, and bytes
    // 24 to 26 hour, minute and second. The put of 1999 leaves 99, and reading adds 2000, so the
    // date comes back as 2099.
    EXPECT_EQ(object.StatusRecord[21], 1);
    EXPECT_EQ(object.StatusRecord[23], 99);
    EXPECT_EQ(std::get<Date>(Get(object, u"Date")), At(2099, 1, 1)) << "the century is the device's";
    // 999.6 ms rounds to a full second, which carries through minute, hour and day: 29 February
    // 2024 becomes 1 March. Cutting the time off before rounding would store the 29th.
    Put(object, u"Date", At(2024, 2, 29, 23, 59, 59, 999.6));
    EXPECT_EQ(std::get<Date>(Get(object, u"Date")), At(2024, 3, 1)) << "rounded to the millisecond first";
    // 999.4 ms rounds to 999, so no second is carried and the cut leaves 30.
    Put(object, u"Time", TimeOfDay(13, 45, 30, 999.4));
    EXPECT_EQ(std::get<Date>(Get(object, u"Time")), TimeOfDay(13, 45, 30));
    Put(object, u"Time", At(2024, 5, 6, 7, 8, 9));
    EXPECT_EQ(std::get<Date>(Get(object, u"Time")), TimeOfDay(7, 8, 9)) << "no date part";
    // A year outside the device's century and a time that comes with a date are both accepted
    // puts, so neither raises the out of range mark.
    EXPECT_EQ(object.ParamOutOfRange, 0);

    // Bytes that make no date or time read as 0.
    struct Bad {
        // Index of the first of three neighbouring bytes in the status record: 21 for the date, 24
        // for the time.
        size_t at;
        uint8_t a, b, c;
        const char16_t* property;
    } bad[] = {{21, 31, 2, 24, u"Date"}, {21, 1, 13, 24, u"Date"}, {21, 0, 1, 24, u"Date"},
               {24, 24, 0, 0, u"Time"},  {24, 0, 60, 0, u"Time"},  {24, 0, 0, 60, u"Time"}};
    // The bytes are set directly in the record, as a put could not produce them. The rows are 31
    // February, month 13, day 0, hour 24, minute 60 and second 60. A bad time therefore reads the
    // same as midnight, which is 0 too.
    for (const Bad& c : bad) {
        object.StatusRecord[c.at] = c.a, object.StatusRecord[c.at + 1] = c.b, object.StatusRecord[c.at + 2] = c.c;
        EXPECT_EQ(std::get<Date>(Get(object, c.property)), Date{0}) << int(c.a) << " " << int(c.b) << " " << int(c.c);
    }
}

// A refused put changes no stored value, and the refusal comes out as -9 from the command that
// would have sent it. A value cut to a byte instead would reach the device as another valid one:
// 256 as 0, -1 as 255.
TEST_F(SettingsMembersTest, PutsThatCannotReachTheDeviceAreRefused) {
    Connect();
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char16_t* property;
        Value value;
        const char16_t* command;
    } cases[] = {
        {u"Date", Date{nan}, u"SetDate"},
        {u"Date", Date{inf}, u"SetDate"},
        {u"Date", Date{-inf}, u"SetDate"},
        {u"Date", Date{3e6}, u"SetDate"},         // after the year 9999
        {u"Date", Date{-7e5}, u"SetDate"},        // before the year 100
        {u"Time", Date{nan}, u"SetTime"},
        {u"Time", Date{1e300}, u"SetTime"},
        {u"CurrencyCourse", 1e39, u"SetCurrencyCourse"},  // an infinity as a single
        {u"CurrencyCourse", -1e39, u"SetCurrencyCourse"},
        {u"CurrencyCourse", inf, u"SetCurrencyCourse"},
        {u"CurrencyCourse", nan, u"SetCurrencyCourse"},
        {u"PointPosition", int32_t{256}, u"SetPointPosition"},
        {u"PointPosition", int32_t{-1}, u"SetPointPosition"},
        {u"ScalesNumber", int32_t{256}, u"SetScalesNumber"},
        {u"Language", int32_t{-1}, u"SetLanguage"},
        {u"DateFormat", int32_t{300}, u"SetDateFormat"},
        {u"TimeFormat", int32_t{256}, u"SetTimeFormat"},
        {u"UseGroupCodeAsProp", int32_t{256}, u"SetUseGroupCodeAs"},
        {u"ResetPLUbyTimerProp", int32_t{-1}, u"SetResetPLUbyTimer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.property));
        // Copied before the put, so that the whole record is compared and a change to a
        // neighbouring field would show as well.
        const auto record = object.StatusRecord;
        // These two values are members of their own outside the status record, so the comparison
        // of the record does not cover them.
        const uint8_t group = object.UseGroupCodeAsProp, timer = object.ResetPLUbyTimerProp;
        Put(object, c.property, c.value);
        EXPECT_EQ(object.StatusRecord, record) << "nothing stored";
        EXPECT_EQ(object.UseGroupCodeAsProp, group);
        EXPECT_EQ(object.ResetPLUbyTimerProp, timer);
        EXPECT_EQ(Refused(c.command), -9);
        // The command that returned -9 leaves the mark at 0, so each row starts clean and an
        // earlier refusal cannot be taken for its own.
        EXPECT_EQ(object.ParamOutOfRange, 0) << "reported once";
    }
    // The largest single still goes.
    Put(object, u"CurrencyCourse", 3.0e38);
    // 3.0e38 is below the largest single, about 3.4e38, while the 1e39 refused above is beyond it.
    EXPECT_EQ(object.ParamOutOfRange, 0);
    EXPECT_EQ(std::get<double>(Get(object, u"CurrencyCourse")), static_cast<double>(3.0e38f));
    Put(object, u"CurrencyCourse", 0.1);
    // The rate is kept as a single and read back as a double, so 0.1 returns as about
    // 0.1000000015. Comparing with the double 0.1 would fail.
    EXPECT_EQ(std::get<double>(Get(object, u"CurrencyCourse")), static_cast<double>(0.1f)) << "rounded to a single";
}

TEST_F(SettingsMembersTest, SetPointPositionSetsTheDivisor) {
    Connect();
    // The order of the rows matters, as they share one object. Position 0 sets the divisor to 1;
    // the next row asks for 2 but the device answers error 17, so the divisor must still be 1; the
    // last row repeats the 2 without an error and gets 100. Position 5 gives 100 as well, not
    // 100000.
    struct Case {
        int32_t position;
        uint8_t error;
        int32_t divisor;
    } cases[] = {{1, 0, 10}, {5, 0, 100}, {0, 0, 1}, {2, 17, 1}, {2, 0, 100}};
    for (const Case& c : cases) {
        Put(object, u"PointPosition", c.position);
        EXPECT_EQ(Exchange(u"SetPointPosition", Request(0x20, Bytes({c.position})), "", c.error), c.error);
        EXPECT_EQ(object.PriceDivisor, c.divisor) << c.position << " error " << int(c.error);
    }
}

TEST_F(SettingsMembersTest, SwitchesAndTheAdvertisingLineFromTheDevice) {
    Connect();
    // The answers of 2 show how a byte that is neither 0 nor 1 is read: ChangePLUPriceON is true
    // for it, and so is FreePriceON, which among the answers tried here is false for 1 alone.
    struct Case {
        const char16_t* member;
        uint8_t command;
        uint8_t answer;
        const char16_t* property;
        bool value;
    } cases[] = {
        {u"GetChangePLUPriceMode", 0x80, 2, u"ChangePLUPriceON", true},
        {u"GetWritingPLUMode", 0x82, 1, u"WritingPLUON", true},
        {u"GetResetPLUafterPrintMode", 0x84, 0, u"ResetPLUafterPrintON", false},
        {u"GetRecordKeepingMode", 0x86, 1, u"RecordKeepingON", true},
        {u"GetFreePriceMode", 0x88, 1, u"FreePriceON", false},
        {u"GetFreePriceMode", 0x88, 0, u"FreePriceON", true},
        {u"GetFreePriceMode", 0x88, 2, u"FreePriceON", true},
        {u"GetPrintONPLUSelection", 0x8A, 1, u"PrintONPLUSelectionProp", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.member));
        EXPECT_EQ(Exchange(c.member, Request(c.command), Bytes({c.answer})), 0);
        EXPECT_EQ(GetBool(object, c.property), c.value);
    }
    // A byte the device sent goes back as it came.
    EXPECT_EQ(Exchange(u"GetChangePLUPriceMode", Request(0x80), Bytes({2})), 0);
    EXPECT_EQ(Exchange(u"SetChangePLUPriceMode", Request(0x81, Bytes({2}))), 0);
    EXPECT_EQ(Exchange(u"GetFreePriceMode", Request(0x88), Bytes({2})), 0);
    // FreePriceON reads true for this 2, yet a put of true would send 0. With no put in between,
    // the Set sends the device's own byte.
    EXPECT_EQ(Exchange(u"SetFreePriceMode", Request(0x89, Bytes({2}))), 0);
    EXPECT_EQ(Exchange(u"GetUseGroupCodeAs", Request(0x8C), Bytes({9})), 0);
    EXPECT_EQ(GetLong(object, u"UseGroupCodeAsProp"), 9);
    EXPECT_EQ(Exchange(u"GetResetPLUbyTimer", Request(0x8E), Bytes({30})), 0);
    EXPECT_EQ(GetLong(object, u"ResetPLUbyTimerProp"), 30);

    EXPECT_EQ(Exchange(u"GetReclameMessage", Request(0x96), std::string(22, 'R')), 0);
    EXPECT_EQ(GetText(object, u"ReclameString"), std::u16string(22, u'R'));
    // A failed Get leaves the property.
    EXPECT_EQ(Exchange(u"GetWritingPLUMode", Request(0x82), Bytes({0}), 17), 17);
    // The loop above left this switch true from an answer of 1. The failed answer carries a 0,
    // which would turn it false if the data were taken despite error 17.
    EXPECT_TRUE(GetBool(object, u"WritingPLUON"));
}

TEST_F(SettingsMembersTest, TheStatusAnswerIsBehindTheSettings) {
    Connect();
    // False beforehand, so the true read below can only come from the status answer.
    EXPECT_FALSE(GetBool(object, u"SoundON"));
    // Put without a SetLanguage, to show that the answer's 3 replaces a value still waiting to be
    // sent.
    Put(object, u"Language", int32_t{5});
    std::string status(72, '\0');
    status[0] = '3', status[1] = '1';
    status[14] = 9;
    status[21] = 28, status[22] = 2, status[23] = 25;
    status[24] = 23, status[25] = 59, status[26] = 58;
    status[27] = 1, status[28] = 2, status[29] = 3, status[30] = 1, status[32] = 1, status[33] = 6;
    const float rate = 2.5f;
    // The rate lies at bytes 54 to 57 in the memory order of the machine running the test, which
    // matches the frame's lowest byte first on a little-endian one.
    std::memcpy(&status[54], &rate, 4);
    EXPECT_EQ(Exchange(u"GetSkStatus", Bytes({0x02, 0x01, 0x11}), status), 0);
    EXPECT_EQ(GetLong(object, u"ScalesNumber"), 9);
    EXPECT_EQ(std::get<Date>(Get(object, u"Date")), At(2025, 2, 28));
    EXPECT_EQ(std::get<Date>(Get(object, u"Time")), TimeOfDay(23, 59, 58));
    EXPECT_EQ(GetLong(object, u"DateFormat"), 1);
    EXPECT_EQ(GetLong(object, u"TimeFormat"), 2);
    EXPECT_EQ(GetLong(object, u"Language"), 3) << "a put not yet sent is overwritten";
    EXPECT_EQ(GetLong(object, u"PointPosition"), 1);
    EXPECT_TRUE(GetBool(object, u"SoundON"));
    EXPECT_EQ(GetLong(object, u"PrintMode"), 6);
    // 2.5 is exact in a single, so it can be compared with the double directly.
    EXPECT_EQ(std::get<double>(Get(object, u"CurrencyCourse")), 2.5);
}

TEST_F(SettingsMembersTest, RestoreParamWaitsSeventeenSeconds) {
    Connect();
    // An answer after 16900 ms is just inside the 17 seconds and must still be taken.
    ServeLate(Request(0x17), 16900);
    EXPECT_EQ(Call(object, u"RestoreParam"), 0);
    EXPECT_TRUE(line.mismatches.empty());
    // A read of the line takes up to its timeout before the wait is looked at again.
    ServeLate(Request(0x17), 17400);
    EXPECT_EQ(Call(object, u"RestoreParam"), -1);
    // The same margin of 400 ms over the usual 1000. It also shows that the long wait belongs to
    // RestoreParam and does not stay on for the next command.
    ServeLate(Bytes({0x02, 0x01, 0x13}), 1400);
    EXPECT_EQ(Call(object, u"Beep"), -1) << "other commands wait the usual second";
}

}  // namespace
}  // namespace skalor
