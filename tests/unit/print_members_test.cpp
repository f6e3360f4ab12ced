// Printing and label texts on the scripted serial line: the frames of every member, what the answers leave,
// the mirrored print offset, the print answer stored with its interruption error, the puts and the long waits.
#include <gtest/gtest.h>

#include <functional>

#include "tests/support/device_commands.h"

namespace skalor {
namespace {

using test::Bytes;
using test::Call;
using test::GetBool;
using test::GetLong;
using test::GetText;
using test::Put;

// Drives the printing and label members by name over a scripted serial line and checks three
// things: the exact request bytes, the returned result code, and the properties the answer leaves
// behind. Exchange pairs one expected request with one answer. Refused stands for a call that must
// fail before a request goes out. The tests that expect an exchange connect first, because an
// unconnected member answers -20. Within a test the object keeps its fields and its pending
// out-of-range flag from step to step, so the order of the steps matters.
class PrintMembersTest : public test::DeviceCommandTest {};

TEST_F(PrintMembersTest, EveryCommandSendsItsFrame) {
    Connect();
    // Each row gives the member, its command byte, its data and the puts that shape the data;
    // PrintLabel adds the operator password. Two-byte values go low byte first, so report type 258
    // (0x0102) is sent as 02 01. Titles fill exactly 28 bytes: the 30 characters put here lose
    // their last two, and an empty title goes as 28 zero bytes.
    const test::CommandFrame cases[] = {
        {u"SetPrintMode", 0x27, Bytes({7}), [](TSkalor& s) { Put(s, u"PrintMode", int32_t{7}); }},
        {u"SetAutoPrintWeight", 0x28, Bytes({0x34, 0x12}),
         [](TSkalor& s) { s.StatusRecord[34] = 0x34, s.StatusRecord[35] = 0x12; }},
        {u"SetPackagingMode", 0x29, Bytes({1}), [](TSkalor& s) { s.PackagingON = 1; }},
        {u"GetTurnPrint", 0x3E, "", {}},
        {u"SetTurnPrint", 0x3F, Bytes({1}), [](TSkalor& s) { Put(s, u"TurnPrintON", true); }},
        {u"FeedDocument", 0x40, "", {}},
        {u"PrintLabel", 0x41, "", {}, test::kOperatorPassword},
        {u"PrintCopy", 0x43, "", {}},
        {u"PrintTestLabel", 0x44, "", {}},
        {u"PrintCashReport", 0x45, Bytes({0x02, 0x01}), [](TSkalor& s) { Put(s, u"ReportType", int32_t{258}); }},
        {u"GetPrintOffset", 0x46, "", {}},
        {u"GetBrightness", 0x48, "", {}},
        {u"SetBrightness", 0x49, Bytes({200}), [](TSkalor& s) { Put(s, u"Brightness", int32_t{200}); }},
        {u"GetUnderwinderMode", 0x4B, "", {}},
        {u"SetUnderwinderMode", 0x4C, Bytes({2}), [](TSkalor& s) { Put(s, u"UnderwinderMode", int32_t{2}); }},
        {u"GetLabelTitle", 0x90, "", {}},
        {u"SetLabelTitle", 0x91, "ABCDEFGHIJKLMNOPQRSTUVWXYZ01",
         [](TSkalor& s) { Put(s, u"LabelTitle", std::u16string(u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123")); }},
        {u"GetTotalLabelTitle", 0x92, "", {}},
        {u"SetTotalLabelTitle", 0x93, std::string(28, '\0'),
         [](TSkalor& s) { Put(s, u"TotalLabelTitle", std::u16string()); }},
        {u"GetShopName", 0x94, Bytes({2}), [](TSkalor& s) { s.StringNumber = 2; }},
        {u"SetShopName", 0x95, Bytes({3}) + "Shop" + std::string(24, '\0'), [](TSkalor& s) {
             // The string number is the first data byte and is not part of the text, which is
             // padded separately: 4 characters and 24 zeros make 28.
             s.StringNumber = 3;
             Put(s, u"ShopName", std::u16string(u"Shop"));
         }},
    };
    ExpectFrames(cases);
}

TEST_F(PrintMembersTest, AnswersFillTheirProperties) {
    Connect();
    // The flag is true for a nonzero byte, not just for 1.
    EXPECT_EQ(Exchange(u"GetTurnPrint", Request(0x3E), Bytes({2})), 0);
    EXPECT_TRUE(GetBool(object, u"TurnPrintON"));
    EXPECT_EQ(Exchange(u"GetBrightness", Request(0x48), Bytes({9})), 0);
    EXPECT_EQ(GetLong(object, u"Brightness"), 9);
    // An answer is not held to the range of a put: a client's put of 3 is refused, yet 5 from the
    // device is stored.
    EXPECT_EQ(Exchange(u"GetUnderwinderMode", Request(0x4B), Bytes({5})), 0);
    EXPECT_EQ(GetLong(object, u"UnderwinderMode"), 5) << "kept as the device sent it";
    EXPECT_EQ(Exchange(u"GetLabelTitle", Request(0x90), "Title" + std::string(23, '\0')), 0);
    EXPECT_EQ(GetText(object, u"LabelTitle"), u"Title");
    // A title that fills all 28 bytes has no closing zero, so its end must come from the length of
    // the data.
    EXPECT_EQ(Exchange(u"GetTotalLabelTitle", Request(0x92), std::string(28, 'T')), 0);
    EXPECT_EQ(GetText(object, u"TotalLabelTitle"), std::u16string(28, u'T'));
    object.StringNumber = 2;
    EXPECT_EQ(Exchange(u"GetShopName", Request(0x94, Bytes({2})), "Line two" + std::string(20, '\0')), 0);
    EXPECT_EQ(GetText(object, u"ShopName"), u"Line two");

    // A device error changes nothing.
    EXPECT_EQ(Exchange(u"GetBrightness", Request(0x48), Bytes({1}), 17), 17);
    // The failed answer carried a 1, so 9 shows that the error code is looked at before the data
    // is stored.
    EXPECT_EQ(GetLong(object, u"Brightness"), 9);
    EXPECT_EQ(Exchange(u"GetLabelTitle", Request(0x90), "Other", 17), 17);
    EXPECT_EQ(GetText(object, u"LabelTitle"), u"Title");
}

// On mirrored devices an offset from 1 to 7 is sent as 8 minus itself: 2 goes as 6, 7 as 1, and 4
// stays 4. Zero and 9 pass unchanged. Version 3.0 mirrors for model 1, while version 2.0 mirrors
// for model 2 but not for model 1.
TEST_F(PrintMembersTest, PrintOffsetMirroredOnNewerDevices) {
    struct Case {
        char major, minor;
        uint8_t model;
        int32_t offset;
        uint8_t sent;
    } cases[] = {
        {'3', '0', 1, 2, 6}, {'3', '0', 1, 0, 0}, {'3', '0', 1, 9, 9}, {'3', '0', 1, 7, 1}, {'3', '0', 1, 4, 4},
        {'2', '0', 1, 2, 2}, {'2', '0', 1, 7, 7}, {'2', '0', 2, 2, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string({c.major, '.', c.minor}) + " model " + std::to_string(c.model) + " offset " +
                     std::to_string(c.offset));
        // The line and the object serve all rows, so the old script is dropped before the next
        // connection with another version.
        line.script.clear();
        Connect(c.major, c.minor);
        // The model is written straight into the metrics after connecting, because Connect is
        // given only the version.
        object.DeviceMetrics[4] = c.model;
        Put(object, u"PrintOffset", c.offset);
        EXPECT_EQ(Exchange(u"SetPrintOffset", Request(0x47, Bytes({c.sent}))), 0);
        EXPECT_EQ(GetLong(object, u"PrintOffset"), c.offset) << "the property keeps the client's value";
        // The answer comes back through the same rule.
        EXPECT_EQ(Exchange(u"GetPrintOffset", Request(0x46), Bytes({c.sent})), 0);
        // The rule is its own inverse: 2 was sent as 6, and 8 - 6 gives 2 again.
        EXPECT_EQ(GetLong(object, u"PrintOffset"), c.offset);
    }
}

TEST_F(PrintMembersTest, PrintLabelStoresItsAnswerAlsoWhenInterrupted) {
    Connect();
    const std::string label = Request(0x41, "", test::kOperatorPassword);
    object.Weight = 123;
    // The answer holds the cost in four bytes, the weight in two and the goods type in one, low
    // bytes first: C8 00 00 00 is 200 and F4 01 is 500. Error 9 is still returned to the caller
    // although the data is stored.
    EXPECT_EQ(Exchange(u"PrintLabel", label, Bytes({0xC8, 0, 0, 0, 0xF4, 0x01, 0x00}), 9), 9);
    EXPECT_EQ(object.Cost, 200u);
    EXPECT_EQ(object.Weight, 500);
    EXPECT_EQ(object.StatusRecord[52], 0);

    // Piece goods: the count from byte 4, the weight left as it was.
    EXPECT_EQ(Exchange(u"PrintLabel", label, Bytes({0x10, 0x27, 0, 0, 5, 0x01, 0x01})), 0);
    // The last byte, 1, marks piece goods. Bytes 4 and 5 are 05 01, which as a weight would read
    // 261, so the unchanged 500 shows that they were not taken as one.
    EXPECT_EQ(object.Cost, 10000u);
    EXPECT_EQ(object.Quantity, 5);
    EXPECT_EQ(object.Weight, 500);
    EXPECT_EQ(object.StatusRecord[52], 1);

    // Another error stores nothing.
    EXPECT_EQ(Exchange(u"PrintLabel", label, Bytes({1, 0, 0, 0, 1, 0, 0}), 10), 10);
    EXPECT_EQ(object.Cost, 10000u);
}

// A refused put keeps the old value and raises a flag on the object, not on the property. The next
// command, whatever it is, then fails with -9, sends nothing and clears the flag.
TEST_F(PrintMembersTest, PutsOutOfRangeAreReportedByTheNextCommand) {
    Connect();
    struct Case {
        const char16_t* property;
        int32_t value;
        bool stored;
    } cases[] = {
        {u"UnderwinderMode", 2, true},  {u"UnderwinderMode", 3, false}, {u"UnderwinderMode", -1, false},
        {u"ReportType", 65535, true},   {u"ReportType", 65536, false},  {u"ReportType", -1, false},
        {u"PrintOffset", 255, true},    {u"PrintOffset", 256, false},   {u"Brightness", 255, true},
        {u"Brightness", 256, false},    {u"PrintMode", 255, true},      {u"PrintMode", 256, false},
        {u"PrintMode", -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(test::DeviceCommandTest::Narrow(c.property) + " := " + std::to_string(c.value));
        // Values carry over between rows, so a refused put is compared with what the row before
        // left: UnderwinderMode 3 must leave the 2 already stored.
        const int32_t before = GetLong(object, c.property);
        Put(object, c.property, c.value);
        EXPECT_EQ(GetLong(object, c.property), c.stored ? c.value : before);
        EXPECT_EQ(object.ParamOutOfRange, c.stored ? 0 : 1);
        if (!c.stored) {
            EXPECT_EQ(Refused(u"FeedDocument"), -9);
            // This second call also clears the way for the next row, which expects the flag to be
            // 0 after a good put.
            EXPECT_EQ(Exchange(u"FeedDocument", Request(0x40)), 0) << "reported once";
        }
    }
    // Flags store 1 or 0 and are never out of range; texts are stored as given.
    Put(object, u"TurnPrintON", true);
    EXPECT_EQ(object.TurnPrintON, 1);
    Put(object, u"TurnPrintON", false);
    EXPECT_EQ(object.TurnPrintON, 0);
    // All 40 characters stay in the property, though the frame has room for 28; fitting the text
    // is left to the sending member.
    Put(object, u"ShopName", std::u16string(40, u'x'));
    EXPECT_EQ(GetText(object, u"ShopName"), std::u16string(40, u'x'));
    EXPECT_EQ(object.ParamOutOfRange, 0);
}

// No Connect here: -20 comes back whether the member prints, sets or reads.
TEST_F(PrintMembersTest, NotConnectedSendsNothing) {
    for (const char16_t* member : {u"PrintLabel", u"FeedDocument", u"SetLabelTitle", u"GetShopName"}) {
        EXPECT_EQ(Refused(member), -20) << test::DeviceCommandTest::Narrow(member);
    }
}

TEST_F(PrintMembersTest, PrintCommandsWaitFiveSecondsForTheirAnswer) {
    Connect();
    // The late answers sit on both sides of the limit. 4900 ms is inside the five seconds, while
    // 5400 ms is beyond even 5000 plus one 250 ms read, so the result is -1. Moving 5400 below
    // 5250 would make that row depend on where the last read falls.
    struct Case {
        const char16_t* member;
        std::string request;
        uint32_t answerAfterMs;
        int32_t result;
    } cases[] = {
        {u"PrintLabel", Request(0x41, "", test::kOperatorPassword), 4900, 0},
        {u"PrintTestLabel", Request(0x44), 4900, 0},
        // A read of the line takes up to its timeout (250 ms) before the wait is looked at again.
        {u"FeedDocument", Request(0x40), 5400, -1},
        {u"GetBrightness", Request(0x48), 1400, -1},  // not a print command: the usual wait
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(test::DeviceCommandTest::Narrow(c.member));
        ServeLate(c.request, c.answerAfterMs);
        EXPECT_EQ(Call(object, c.member), c.result);
    }
}

}  // namespace
}  // namespace skalor
