// The goods database, the messages and the blocks against the scripted serial line: the exact frames, the
// fields their answers fill, the puts that are refused, the clearing wait and the block limits.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "driver/member_table.h"
#include "driver/units.h"
#include "link/trace.h"
#include "platform/codepage.h"
#include "tests/support/device_commands.h"

namespace skalor {
namespace {

using test::Bytes;
using test::Call;
using test::Get;
using test::GetLong;
using test::GetText;
using test::Put;

// Days of the automation date of a calendar day.
Date Day(int y, int m, int d) { return ToDate({y, m, d}); }

// The tests share three things from the base: object, the driver under test; line, the scripted
// serial line that records each write; and clock, whose time the clearing tests measure. The usual
// pattern is to queue exchanges with Serve, make the calls and end with ExpectAllServed. Apart
// from texts encoded with DeviceField, expected frames are spelled out byte by byte, so a change
// of the wire format shows up as a mismatch.
class GoodsTest : public test::DeviceCommandTest {
protected:
    // A test starts connected; one that needs the other state clears object.Connected or calls
    // Disconnect itself.
    void SetUp() override { Connect(); }
    // STX, L, command, the administrator password, data.
    static std::string Request(uint8_t command, const std::string& data = {}, int length = -1) {
        // L counts the command byte, the four password bytes and the data, so a 79-byte record
        // gives 5 + 79 = 84. A length of 0 or more replaces that sum; the block commands need it
        // because they send 0xFF.
        const int l = length >= 0 ? length : static_cast<int>(5 + data.size());
        return Bytes({0x02, l, command}) + test::kAdminPassword + data;
    }
    static std::string Answer(uint8_t command, uint8_t error = 0, const std::string& data = {}) {
        // The result starts at L, with no STX and no check byte, and L covers the command, the
        // error code and the data. Where raw bytes are needed, the caller puts 0x02 in front and
        // wraps the whole in WithLrc.
        return Bytes({static_cast<int>(2 + data.size()), command, error}) + data;
    }
    // The host's frame of the last command, without STX, L and check byte: command, password, data.
    std::string LastFrame() const {
        // The search runs backwards and skips short writes, because single control bytes such as
        // ACK can follow the frame. What comes back is the whole write: 0x02 at index 0, L at 1,
        // the command at 2, the password at 3 to 6, data from 7 and the check byte last. If no
        // frame was written the result is empty.
        for (auto it = line.writes.rbegin(); it != line.writes.rend(); ++it) {
            if (it->size() > 3 && (*it)[0] == 0x02) return *it;
        }
        return {};
    }
    void Serve(uint8_t command, const std::string& data, const std::string& answer, int length = -1) {
        DriverOnLine::Serve(Request(command, data, length), answer);
    }
    void ExpectAllServed() {
        // The message is streamed only when the expectation fails, so front() is reached only with
        // a mismatch in the list.
        EXPECT_TRUE(line.mismatches.empty()) << line.mismatches.front();
        // A request that was not made leaves no mismatch behind, only its exchange in the script,
        // so both checks are needed.
        EXPECT_TRUE(line.script.empty()) << "the device was not asked all it expected";
    }
    // The status answer of GetMode with these mode flags.
    void ServeMode(uint8_t flags, uint8_t error = 0) {
        // The mode request carries no password, hence L is 1 and Request cannot build it. The
        // flags are the third data byte and end up in StatusRecord[19].
        DriverOnLine::Serve(Bytes({0x02, 0x01, 0x12}), Answer(0x12, error, Bytes({0, 0, flags})));
    }
    // Changes what the driver knows of the device without reconnecting, so one test can pack the
    // same fields for two protocol versions.
    void SetProtocol(uint8_t minor) { object.DeviceMetrics[3] = minor; }
};

// The default image: item code 1, no names, flags 0; the extended form ends with the default expiry date.
std::string DefaultRecord(bool extended) {
    // The parts add up to 79 bytes: number 2, item code 4, two names of 28, price 4, four words 8,
    // flags 1 and ROSTEST 4. The three date bytes make it 82.
    std::string r = Bytes({0, 0, 1, 0, 0, 0}) + std::string(56, '\0') + std::string(4 + 8 + 1 + 4, '\0');
    if (extended) r += std::string(3, '\0');
    return r;
}

// No property is put before the calls, so this pins what a freshly connected driver sends.
TEST_F(GoodsTest, WritingDefaultRecords) {
    Serve(0x50, DefaultRecord(false), Answer(0x50));
    Serve(0x57, DefaultRecord(true), Answer(0x57));
    EXPECT_EQ(Call(object, u"SetPLUData"), 0);
    EXPECT_EQ(Call(object, u"SetPLUDataEx"), 0);
    ExpectAllServed();
    // 5 + 79 = 84 and 5 + 82 = 87, checked as plain numbers and not by the sums the helpers use.
    EXPECT_EQ(uint8_t(Request(0x50, DefaultRecord(false))[1]), 84);
    EXPECT_EQ(uint8_t(Request(0x57, DefaultRecord(true))[1]), 87);
}

TEST_F(GoodsTest, RecordPackingByProtocol) {
    Put(object, u"PLUNumber", int32_t{0x1234});
    Put(object, u"ItemCode", int32_t{-2});
    Put(object, u"NameFirst", u"Сыр \"Российский\" весовой, высший сорт");  // longer than 28 bytes
    Put(object, u"NameSecond", u"1 кг");
    // The price has to fit in three bytes, or the cases with minor version 4 would be refused
    // before sending.
    object.Price = 0x00ABCDEF;
    Put(object, u"ShelfLife", int32_t{30});
    object.Tare = -5;
    Put(object, u"GroupCode", int32_t{0x0102});
    Put(object, u"MessageNumber", int32_t{7});
    Put(object, u"PictureNumber", int32_t{0x13});
    Put(object, u"ROSTEST", u"AB");
    Put(object, u"ExpiryDate", Day(2030, 12, 31));
    object.BCFormat = 2;
    object.LabelFormat = 3;
    object.PrefixBCType = 5;
    object.StatusRecord[52] = 1;  // piece goods

    // With minor version 3 the fourth price byte belongs to the price, here 0, and picture number
    // 0x13 is the flags byte as it stands. With 4 that byte holds the two formats, 2 << 4 | 3 =
    // 0x23, and the flags combine the picture's low four bits with the prefix type, 3 | 5 << 4 =
    // 0x53. The extended record adds 0x80 for piece goods, which gives 0x93 and 0xD3.
    struct Case {
        uint8_t minor;
        bool extended;
        uint8_t priceTop;
        uint8_t flags;
    } cases[] = {
        {3, false, 0x00, 0x13}, {3, true, 0x00, 0x93}, {4, false, 0x23, 0x53}, {4, true, 0x23, 0xD3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.minor) << " " << c.extended);
        SetProtocol(c.minor);
        line.script.clear();
        // Without this, a call that sends nothing would be judged by the frame of the case before.
        line.writes.clear();
        // The exchange is scripted by hand and the call's result is ignored: only the frame
        // written counts here, so one 0x57 answer serves both methods.
        line.On("", Bytes({kNak})).On("", Bytes({kAck}) + test::WithLrc(Bytes({0x02}) + Answer(0x57))).On("", "");
        Call(object, c.extended ? u"SetPLUDataEx" : u"SetPLUData");
        const std::string f = LastFrame();
        // STX, L and command, four password bytes, the record and the check byte make 87 bytes, or
        // 90 for the extended record. It is an ASSERT because the substr calls below rely on the
        // full length.
        ASSERT_EQ(f.size(), 3 + 4 + (c.extended ? 82u : 79u) + 1);
        const std::string r = f.substr(7, f.size() - 8);
        EXPECT_EQ(uint8_t(f[1]), c.extended ? 87 : 84);
        EXPECT_EQ(r.substr(0, 6), Bytes({0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF}));
        // The long name is cut to 28 bytes and the short one filled up to 28, which keeps the
        // offsets of the later fields fixed.
        EXPECT_EQ(r.substr(6, 28), object.DeviceField(u"Сыр \"Российский\" весовой, высший сорт", 28));
        EXPECT_EQ(r.substr(34, 28), object.DeviceField(u"1 кг", 28));
        EXPECT_EQ(r.substr(62, 4), Bytes({0xEF, 0xCD, 0xAB, c.priceTop}));
        // Four 16-bit words, low byte first: shelf life 30, tare -5 as 0xFFFB, group code 0x0102
        // and message number 7.
        EXPECT_EQ(r.substr(66, 8), Bytes({30, 0, 0xFB, 0xFF, 0x02, 0x01, 7, 0}));
        EXPECT_EQ(uint8_t(r[74]), c.flags);
        EXPECT_EQ(r.substr(75, 4), Bytes({'A', 'B', 0, 0}));
        if (c.extended) {
            EXPECT_EQ(r.substr(79), Bytes({31, 12, 30}));
        }
    }
}

// 0x01000000 is the first price that needs a fourth byte, the one minor version 4 uses for the
// formats. The result is the range code -9, but it comes from checking the price itself and leaves
// ParamOutOfRange at 0.
TEST_F(GoodsTest, PriceBeyondTheThreeBytesOfProtocol14IsRefused) {
    object.Price = 0x01000000;
    for (auto method : {u"SetPLUData", u"SetPLUDataEx"}) {
        EXPECT_EQ(Call(object, method), -9);
        EXPECT_EQ(object.ParamOutOfRange, 0);
    }
    // The adder applies the same check, so a block cannot pick up a record whose price would run
    // into the format byte.
    EXPECT_EQ(Call(object, u"AddPLUToBlock"), -9);
    EXPECT_TRUE(object.PLUBlock.empty());
    EXPECT_TRUE(line.writes.empty());
    object.Connected = 0;
    // Without a connection the answer is -20 even though the price is still too large.
    EXPECT_EQ(Call(object, u"SetPLUData"), -20);
    EXPECT_EQ(object.ParamOutOfRange, 0) << "nothing left pending for a later command";
    object.Connected = 1;
    // Below 1.4 all four bytes travel.
    SetProtocol(3);
    // The price goes out as 0, 0, 0, 1, low byte first. The 13 zeros after it are the four words,
    // the flags and ROSTEST: 8 + 1 + 4.
    Serve(0x50, Bytes({0, 0, 1, 0, 0, 0}) + std::string(56, '\0') + Bytes({0, 0, 0, 1}) + std::string(13, '\0'),
          Answer(0x50));
    EXPECT_EQ(Call(object, u"SetPLUData"), 0);
    ExpectAllServed();
}

// The answer does not repeat the PLU number: it begins with the item code, so its offsets lie two
// bytes below those of the record sent.
TEST_F(GoodsTest, ReadingRecords) {
    std::string data = Bytes({0x78, 0x56, 0x34, 0x12});
    data += "ABC" + std::string(1, '\0') + "DEF" + std::string(21, 'x');  // a zero byte inside the first name
    data += std::string(28, 'N');
    // 0x34 splits into BCFormat 3 and LabelFormat 4, 0xF6 0xFF is tare -10, and 0xF7 splits into
    // the piece goods bit 0x80, prefix type 7 and picture number 7.
    data += Bytes({0x01, 0x02, 0x03, 0x34, 10, 0, 0xF6, 0xFF, 0x80, 0x3C, 5, 0, 0xF7, 'R', 'S', 'T', 0});
    Serve(0x58, Bytes({0x05, 0x00}), Answer(0x58, 0, data + Bytes({0, 0, 0})));
    Put(object, u"PLUNumber", int32_t{5});
    EXPECT_EQ(Call(object, u"GetPLUDataEx"), 0);
    ExpectAllServed();
    EXPECT_EQ(GetLong(object, u"ItemCode"), 0x12345678);
    // The zero byte ends the first name and drops what follows it; the second name fills its 28
    // bytes and needs no terminator.
    EXPECT_EQ(GetText(object, u"NameFirst"), u"ABC");
    EXPECT_EQ(GetText(object, u"NameSecond"), std::u16string(28, u'N'));
    EXPECT_EQ(object.Price, 0x030201u);
    EXPECT_EQ(object.LabelFormat, 4);
    EXPECT_EQ(object.BCFormat, 3);
    EXPECT_EQ(GetLong(object, u"ShelfLife"), 10);
    EXPECT_EQ(object.Tare, -10);
    EXPECT_EQ(GetLong(object, u"GroupCode"), 0x3C80);
    EXPECT_EQ(GetLong(object, u"MessageNumber"), 5);
    EXPECT_EQ(GetLong(object, u"PictureNumber"), 7);
    EXPECT_EQ(object.PrefixBCType, 7);
    EXPECT_EQ(object.StatusRecord[52], 1);
    EXPECT_EQ(GetText(object, u"ROSTEST"), u"RST");
    // Three zero bytes are no calendar day, yet they read as 1 January 2001 and not as date 0.
    EXPECT_EQ(std::get<Date>(Get(object, u"ExpiryDate")), Day(2001, 1, 1));
    // This date comes from the group code: 0x3C80 is 15488 = 7 * 2048 + 9 * 128 + 0, so day 7,
    // month 9, year 2000.
    EXPECT_EQ(std::get<Date>(Get(object, u"ManufacturedDate")), Day(2000, 9, 7));
}

// A put either stores day, month and year minus 2000, or leaves the field alone and sets
// ParamOutOfRange. The time of day is dropped: 1 June 2025 plus 0.75 stores 1, 6, 25.
TEST_F(GoodsTest, ExpiryDatePuts) {
    struct Case {
        Date put;
        bool stored;
        std::array<uint8_t, 3> field;
    } cases[] = {
        {Day(2001, 1, 1), true, {1, 1, 1}},
        {Day(2024, 2, 29), true, {29, 2, 24}},
        {Day(2099, 12, 31), true, {31, 12, 99}},
        {Date{Day(2025, 6, 1).days + 0.75}, true, {1, 6, 25}},
        // The device's year byte counts from 2000: these would print another century.
        {Day(1999, 12, 31), false, {}},
        {Day(2100, 1, 1), false, {}},
        {Date{std::numeric_limits<double>::quiet_NaN()}, false, {}},
        {Date{std::numeric_limits<double>::infinity()}, false, {}},
        {Date{-1e12}, false, {}},
    };
    // No accepted case stores 9, 9, 9, so a refused put that touched the field would show.
    const std::array<uint8_t, 3> kUntouched = {9, 9, 9};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.put.days);
        object.ExpiryDate = kUntouched;
        // The flag outlasts the put that raised it, so it is reset to judge this case alone.
        object.ParamOutOfRange = 0;
        Put(object, u"ExpiryDate", c.put);
        EXPECT_EQ(object.ParamOutOfRange, c.stored ? 0 : 1);
        EXPECT_EQ(object.ExpiryDate, c.stored ? c.field : kUntouched);
    }
    // Written straight into the field, past the check a put makes: 31 February must not roll over
    // into March when read.
    object.ExpiryDate = {31, 2, 24};
    EXPECT_EQ(std::get<Date>(Get(object, u"ExpiryDate")), Date{0}) << "no such day";
    object.ExpiryDate = {31, 12, 99};
    EXPECT_EQ(std::get<Date>(Get(object, u"ExpiryDate")), Day(2099, 12, 31));
}

TEST_F(GoodsTest, ManufacturedDateIsPackedIntoTheGroupCode) {
    Put(object, u"ManufacturedDate", Day(2024, 3, 15));
    // The year since 2000 takes the low seven bits, the month the next four and the day the top
    // five: 24 + 384 + 30720 = 31128. Day 31 still fits in 16 bits. Both properties share one
    // field, so putting either changes the other.
    EXPECT_EQ(GetLong(object, u"GroupCode"), 24 + 3 * 128 + 15 * 2048);
    EXPECT_EQ(std::get<Date>(Get(object, u"ManufacturedDate")), Day(2024, 3, 15));
    Put(object, u"ManufacturedDate", Day(2001, 1, 1));
    // 1 January 2001 is stored as 0 instead of being packed, so this date does not read back as it
    // was put.
    EXPECT_EQ(GetLong(object, u"GroupCode"), 0);
    // No date packed: 1 January of the year 1.
    EXPECT_EQ(std::get<Date>(Get(object, u"ManufacturedDate")), Date{-693593});
    Put(object, u"ManufacturedDate", Date{std::numeric_limits<double>::quiet_NaN()});
    Put(object, u"ManufacturedDate", Day(1990, 5, 5));
    EXPECT_EQ(GetLong(object, u"GroupCode"), 0);
    EXPECT_EQ(object.ParamOutOfRange, 1);
}

// The good value is an end of the permitted range and the bad one lies a single step outside it,
// at the same or the other end.
TEST_F(GoodsTest, PutRanges) {
    struct Case {
        const char16_t* name;
        int32_t good;
        int32_t bad;
    } cases[] = {
        {u"PLUNumber", 65535, 65536},   {u"ShelfLife", 65535, -1},       {u"GroupCode", 0, 65536},
        {u"MessageNumber", 65535, -1},  {u"PictureNumber", 255, 256},    {u"StringNumber", 255, -1},
        {u"StringsCountInName", 0, 256}, {u"DBStructProp", 255, 256},    {u"Hotkey", 255, 256},
        {u"HotkeyType", 26, 27},        {u"FuncKeyValue", 255, -1},      {u"PLUAccess", 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.name));
        object.ParamOutOfRange = 0;
        Put(object, c.name, c.good);
        EXPECT_EQ(object.ParamOutOfRange, 0);
        Put(object, c.name, c.bad);
        EXPECT_EQ(object.ParamOutOfRange, 1);
    }
    // The last bad put left the flag set, so the next command is refused with -9 before a byte
    // goes out.
    EXPECT_EQ(Call(object, u"SetPLUData"), -9);
    EXPECT_TRUE(line.writes.empty());
}

// The table's order matters, because answers feed later requests. The number 0x0108 from
// GetEmptyPLUNumber is what GetPLUCharge sends as 8, 1, and the count 3 from GetStringsCountInName
// replaces the 2 put above before SetStringsCountInName sends it.
TEST_F(GoodsTest, CommandsAndTheirAnswers) {
    Put(object, u"PLUNumber", int32_t{0x0102});
    Put(object, u"ItemCode", int32_t{0x0A0B0C0D});
    Put(object, u"MessageNumber", int32_t{0x0304});
    Put(object, u"StringNumber", int32_t{2});
    Put(object, u"MessageString", u"Хранить при t не выше +6");
    Put(object, u"StringsCountInName", int32_t{2});
    Put(object, u"DBStructProp", int32_t{9});

    const std::string message = object.DeviceField(u"Хранить при t не выше +6", 50);
    struct Case {
        const char16_t* method;
        uint8_t command;
        std::string data;
        std::string answer;
    } cases[] = {
        {u"DeletePLUData", 0x54, Bytes({2, 1}), {}},
        {u"GetPLUNumberByCode", 0x5A, Bytes({0x0D, 0x0C, 0x0B, 0x0A}), Bytes({0x07, 0x00})},
        {u"GetEmptyPLUNumber", 0x5B, {}, Bytes({0x08, 0x01})},
        {u"SetMessageData", 0x52, Bytes({4, 3, 2}) + message, {}},
        {u"GetMessageData", 0x53, Bytes({4, 3, 2}), "Line" + std::string(46, '\0')},
        {u"GetPLUCharge", 0x60, Bytes({8, 1}), Bytes({1, 2, 0, 0, 0x10, 0, 0, 0, 3, 0})},
        {u"GetCharge", 0x61, {}, Bytes({0x64, 0, 0, 0, 0xC8, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF})},
        {u"GetPLUCount", 0xD0, {}, Bytes({0x10, 0x27})},
        {u"GetMessagesCount", 0xD1, {}, Bytes({0xA0, 0x0F})},
        {u"GetStringsCountInMessage", 0xD2, {}, Bytes({12})},
        {u"GetStringsCountInName", 0xD3, {}, Bytes({3})},
        {u"SetStringsCountInName", 0xD4, Bytes({3}), {}},
        {u"SetDBStruct", 0xD5, Bytes({9}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.method));
        Serve(c.command, c.data, Answer(c.command, 0, c.answer));
        EXPECT_EQ(Call(object, c.method), 0);
        ExpectAllServed();
    }
    // 5 + 2 for the message number + 1 for the line number + 50 for the text = 58.
    EXPECT_EQ(uint8_t(Request(0x52, Bytes({4, 3, 2}) + message)[1]), 58);
    EXPECT_EQ(GetLong(object, u"PLUNumber"), 0x0108);
    EXPECT_EQ(GetText(object, u"MessageString"), u"Line");
    // The ten bytes of GetPLUCharge are a four-byte sum 0x0201, a four-byte weight 0x10 and a
    // two-byte count 3, low byte first.
    EXPECT_EQ(std::get<Currency>(Get(object, u"TotalSum")), MoneyFromUnits(0x0201, object.PriceDivisor));
    EXPECT_EQ(GetLong(object, u"TotalWeight"), 16);
    EXPECT_EQ(GetLong(object, u"TotalSalesCount"), 3);
    EXPECT_EQ(std::get<Currency>(Get(object, u"TotalSumWeightGoods")), MoneyFromUnits(100, object.PriceDivisor));
    EXPECT_EQ(std::get<Currency>(Get(object, u"TotalSumPieceGoods")), MoneyFromUnits(200, object.PriceDivisor));
    // The sum is unsigned: four bytes of 0xFF are 4294967295 units, not minus one.
    EXPECT_EQ(std::get<Currency>(Get(object, u"TotalSumAllPLU")), MoneyFromUnits(0xFFFFFFFF, object.PriceDivisor));
    EXPECT_EQ(GetLong(object, u"PLUCount"), 10000);
    EXPECT_EQ(GetLong(object, u"MessagesCount"), 4000);
    EXPECT_EQ(GetLong(object, u"StringsCountInMessage"), 12);
    EXPECT_EQ(GetLong(object, u"StringsCountInName"), 3);

    // A refusal leaves the image as it was.
    Serve(0x5A, Bytes({0x0D, 0x0C, 0x0B, 0x0A}), Answer(0x5A, 156));
    // The device's error code becomes the result, and the number found earlier stays.
    EXPECT_EQ(Call(object, u"GetPLUNumberByCode"), 156);
    EXPECT_EQ(GetLong(object, u"PLUNumber"), 0x0108);
}

class ClearTest : public GoodsTest {};

// Both methods send their command, poll the mode until their busy bit drops and then turn their
// failure bit into failCode. They differ only in the masks and codes of the table, so each
// scenario runs for both.
TEST_F(ClearTest, WaitsWhileTheDeviceClears) {
    struct Case {
        const char16_t* method;
        uint8_t command;
        uint8_t busy;
        uint8_t failed;
        int32_t failCode;
    } cases[] = {{u"ClearGoodsDB", 0x18, 0x01, 0x08, 137}, {u"ClearCash", 0x19, 0x02, 0x10, 138}};
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.method));
        // Busy for three polls, then done: 500 ms between two polls; the traces are the clear's.
        Serve(c.command, {}, Answer(c.command));
        // 0x40 is neither mask and is still set in the last answer, so unrelated flags must not
        // prolong the wait.
        for (int i = 0; i < 3; ++i) ServeMode(c.busy | 0x40);
        ServeMode(0x40);
        const uint64_t start = clock.NowMs();
        EXPECT_EQ(Call(object, c.method), 0);
        ExpectAllServed();
        // The polls fall at 0, 500, 1000 and 1500 ms: the first comes without a wait, and the one
        // that finds the device idle adds none.
        EXPECT_EQ(clock.NowMs() - start, 1500u);
        EXPECT_EQ(GetText(object, u"Input"), platform::FromUtf8(TraceBytes(test::WithLrc(Request(c.command)))));
        EXPECT_EQ(object.StatusRecord[19], 0x40);

        // Done with the failure bit.
        Serve(c.command, {}, Answer(c.command));
        ServeMode(c.failed);
        EXPECT_EQ(Call(object, c.method), c.failCode);

        // Refused at once: no poll.
        Serve(c.command, {}, Answer(c.command, 123));
        // No mode exchange is queued here, so a poll after the refusal would not pass unnoticed.
        EXPECT_EQ(Call(object, c.method), 123);
        ExpectAllServed();

        // The first poll fails: that is the result, whatever an older status said.
        object.StatusRecord[19] = c.busy | c.failed;
        Serve(c.command, {}, Answer(c.command));
        ServeMode(0, 120);
        EXPECT_EQ(Call(object, c.method), 120);
        ExpectAllServed();

        // A later poll fails: its code stands, or the failure bit of the status before it.
        Serve(c.command, {}, Answer(c.command));
        ServeMode(c.busy);
        ServeMode(0, 121);
        EXPECT_EQ(Call(object, c.method), 121);
        Serve(c.command, {}, Answer(c.command));
        // Busy and failed together still mean another poll. When that poll fails with 121, the
        // failure bit already seen wins and failCode is returned.
        ServeMode(c.busy | c.failed);
        ServeMode(0, 121);
        EXPECT_EQ(Call(object, c.method), c.failCode);
        ExpectAllServed();
    }
}

TEST_F(ClearTest, ADeviceThatStaysBusyEndsTheWait) {
    object.ClearWaitMs = 2000;
    Serve(0x18, {}, Answer(0x18));
    // Polls at 0, 500, 1000, 1500 and 2000 ms: the fifth falls on the limit and ends the wait. The
    // failure bit is set throughout, yet the result is -1 and not 137, since the device still
    // reports busy.
    for (int i = 0; i < 5; ++i) ServeMode(0x01 | 0x08);
    const uint64_t start = clock.NowMs();
    EXPECT_EQ(Call(object, u"ClearGoodsDB"), -1);
    ExpectAllServed();
    EXPECT_EQ(clock.NowMs() - start, 2000u);
    EXPECT_EQ(object.ResultCode, -1);
    EXPECT_EQ(GetText(object, u"Input"), platform::FromUtf8(TraceBytes(test::WithLrc(Request(0x18)))));
    // Answer begins at L, so STX is put in front before the check byte is added to match the bytes
    // traced.
    EXPECT_EQ(GetText(object, u"Output"), platform::FromUtf8(TraceBytes(test::WithLrc(Bytes({0x02}) + Answer(0x18)))));
}

class BlockTest : public GoodsTest {};

TEST_F(BlockTest, PluBlockLimitsByModel) {
    // The adders work on the object alone and need no connection.
    object.Disconnect();
    object.ParamOutOfRange = 1;
    for (int i = 0; i < 6; ++i) {
        Put(object, u"PLUNumber", int32_t{i + 1});
        EXPECT_EQ(Call(object, u"AddPLUToBlock"), 0);
    }
    EXPECT_EQ(Call(object, u"AddPLUToBlock"), -21);
    EXPECT_EQ(object.ResultCode, -21);
    // 6 * 82 = 492: a block is made of extended records, expiry date included.
    EXPECT_EQ(object.PLUBlock.size(), 492u);
    EXPECT_EQ(object.ParamOutOfRange, 1) << "the adders ignore a pending refusal";
    EXPECT_EQ(object.PLUBlock.substr(82, 2), Bytes({2, 0}));

    // The limit is looked up at the time of the call, so a block begun under the limit of 6 goes
    // on growing to 50.
    object.DeviceMetrics[4] = 2;
    for (int i = 6; i < 50; ++i) EXPECT_EQ(Call(object, u"AddPLUToBlock"), 0) << i;
    EXPECT_EQ(Call(object, u"AddPLUToBlock"), -21);
    EXPECT_EQ(object.PLUBlock.size(), 50u * 82);
    // Back to the other model, a full block grows no further.
    object.DeviceMetrics[4] = 1;
    EXPECT_EQ(Call(object, u"AddPLUToBlock"), -21);
    EXPECT_EQ(object.PLUBlock.size(), 50u * 82);
    EXPECT_EQ(Call(object, u"ClearBlock"), 0);
    EXPECT_TRUE(object.PLUBlock.empty());
    EXPECT_TRUE(line.writes.empty());
}

TEST_F(BlockTest, MessageBlockHoldsEightLines) {
    object.Disconnect();
    Put(object, u"MessageString", u"Состав");
    for (int i = 0; i < 8; ++i) {
        Put(object, u"StringNumber", int32_t{i});
        EXPECT_EQ(Call(object, u"AddMessageToBlock"), 0);
    }
    EXPECT_EQ(Call(object, u"AddMessageToBlock"), -21);
    // 8 * 53 = 424, where a record is the message number in two bytes, the line number in one and
    // 50 bytes of text. The second record therefore starts at 53 and its text at 56.
    EXPECT_EQ(object.MessageBlock.size(), 424u);
    EXPECT_EQ(object.MessageBlock.substr(53, 3), Bytes({0, 0, 1}));
    EXPECT_EQ(object.MessageBlock.substr(56, 50), object.DeviceField(u"Состав", 50));
    EXPECT_EQ(Call(object, u"ClearMessageBlock"), 0);
    EXPECT_TRUE(object.MessageBlock.empty());
}

TEST_F(BlockTest, SendingBlocks) {
    // Six records: 498 bytes after the length byte, which says 0xFF whatever the length.
    for (int i = 0; i < 6; ++i) {
        Put(object, u"PLUNumber", int32_t{i + 1});
        Call(object, u"AddPLUToBlock");
    }
    const std::string block = object.PLUBlock;
    // Two exchanges with the same request, the count 6 and then the block: the first is accepted,
    // the second refused with 128 and the number of a record, 4, 0.
    Serve(0x55, Bytes({6}) + block, Answer(0x55), 0xFF);
    Serve(0x55, Bytes({6}) + block, Answer(0x55, 128, Bytes({4, 0})), 0xFF);
    EXPECT_EQ(Call(object, u"SetPLUBlockData"), 0);
    EXPECT_EQ(LastFrame().size(), 2u + 498 + 1);
    // Set to 1 so that the 4 read below can only come from the answer.
    Put(object, u"PLUNumber", int32_t{1});
    EXPECT_EQ(Call(object, u"SetPLUBlockData"), 128);
    EXPECT_EQ(GetLong(object, u"PLUNumber"), 4) << "the refused record is named";
    EXPECT_EQ(object.PLUBlock, block) << "sending leaves the block to the caller";
    Call(object, u"ClearBlock");
    // An empty block is not refused: it goes out as a count of 0, still with 0xFF for L.
    Serve(0x55, Bytes({0}), Answer(0x55), 0xFF);
    EXPECT_EQ(Call(object, u"SetPLUBlockData"), 0);

    Put(object, u"MessageNumber", int32_t{0x0201});
    Put(object, u"StringNumber", int32_t{3});
    Call(object, u"AddMessageToBlock");
    // This has to follow AddMessageToBlock, because the expected frame copies MessageBlock as it
    // is at this point. The answer names the message and, in its third byte, the line.
    Serve(0x59, Bytes({1}) + object.MessageBlock, Answer(0x59, 129, Bytes({0x01, 0x02, 3})), 0xFF);
    Put(object, u"StringNumber", int32_t{0});
    EXPECT_EQ(Call(object, u"SetMessageBlockData"), 129);
    EXPECT_EQ(GetLong(object, u"MessageNumber"), 0x0201);
    EXPECT_EQ(object.StringNumber, 3);
    ExpectAllServed();
}

TEST_F(BlockTest, TheLargestBlockTravelsWhole) {
    object.DeviceMetrics[4] = 2;
    for (int i = 0; i < 50; ++i) {
        Put(object, u"PLUNumber", int32_t{i + 1});
        // The differing names make a lost, repeated or swapped record visible in the bytes.
        Put(object, u"NameFirst", u"Товар " + platform::FromUtf8(std::to_string(i)));
        ASSERT_EQ(Call(object, u"AddPLUToBlock"), 0);
    }
    Serve(0x55, Bytes({50}) + object.PLUBlock, Answer(0x55), 0xFF);
    EXPECT_EQ(Call(object, u"SetPLUBlockData"), 0);
    ExpectAllServed();
    // STX and L, then command, password and count, 50 * 82 = 4100 bytes of records and the check
    // byte: 4109.
    EXPECT_EQ(LastFrame().size(), 2u + 6 + 50 * 82 + 1);
}

TEST_F(BlockTest, BlockSendersGates) {
    object.ParamOutOfRange = 1;
    object.FirmwareVersion = 0x2FF;
    object.DeviceMetrics[4] = 1;
    // This gate comes before the range check: -15 is returned and the pending refusal is not used
    // up.
    EXPECT_EQ(Call(object, u"SetPLUBlockData"), -15);
    EXPECT_EQ(Call(object, u"SetMessageBlockData"), -15);
    EXPECT_EQ(object.ParamOutOfRange, 1) << "kept for the next command";
    object.DeviceMetrics[4] = 2;
    // With model 2 the same firmware version passes, so the call reaches the range check, which
    // clears the flag.
    EXPECT_EQ(Call(object, u"SetPLUBlockData"), -9);
    EXPECT_EQ(object.ParamOutOfRange, 0);
    object.Connected = 0;
    object.ParamOutOfRange = 1;
    // The connection is tested before the range: -20, not -9.
    EXPECT_EQ(Call(object, u"SetMessageBlockData"), -20);
    EXPECT_TRUE(line.writes.empty());
}

TEST_F(BlockTest, HotkeysByTypeCode) {
    Put(object, u"HotkeyType", int32_t{12});
    // The property takes positions 0 to 26 of a table while the field holds the device's code,
    // here 255 for position 12.
    EXPECT_EQ(object.HotkeyType, 255);
    EXPECT_EQ(GetLong(object, u"HotkeyType"), 12);
    // A type outside the table sends nothing to the device.
    Put(object, u"HotkeyType", int32_t{27});
    EXPECT_EQ(object.HotkeyType, 255);
    EXPECT_EQ(Call(object, u"SetHotkeyValue"), -9);
    EXPECT_TRUE(line.writes.empty());
    object.HotkeyType = 40;
    EXPECT_EQ(GetLong(object, u"HotkeyType"), -1) << "a code the table does not list";

    Put(object, u"Hotkey", int32_t{9});
    object.Price = 0x01020304;
    Put(object, u"PLUNumber", int32_t{0x0506});
    // The data is the hotkey, the type code and a four-byte value, low byte first. Types 0 and 1
    // ignore HotkeyValue and send Price and PLUNumber. Type 4 goes out as code 71 and translates
    // value 1 to 7, while 9 passes unchanged.
    struct Case {
        int32_t type;
        int32_t value;
        std::string sent;
    } cases[] = {
        {0, 5, Bytes({9, 0, 4, 3, 2, 1})},        {1, 5, Bytes({9, 1, 6, 5, 0, 0})},
        {4, 1, Bytes({9, 71, 7, 0, 0, 0})},       {4, 9, Bytes({9, 71, 9, 0, 0, 0})},
        {23, -1, Bytes({9, 139, 0xFF, 0xFF, 0xFF, 0xFF})},
    };
    for (const Case& c : cases) {
        Put(object, u"HotkeyType", c.type);
        Put(object, u"HotkeyValue", c.value);
        Serve(0xB1, c.sent, Answer(0xB1));
        EXPECT_EQ(Call(object, u"SetHotkeyValue"), 0) << c.type;
    }
    EXPECT_EQ(uint8_t(Request(0xB1, cases[0].sent)[1]), 11);

    // 42 is a marker: an answer of type 1 belongs in PLUNumber and must leave HotkeyValue alone.
    Put(object, u"HotkeyValue", int32_t{42});
    Serve(0xB0, Bytes({9}), Answer(0xB0, 0, Bytes({1, 0x11, 0x22, 0x33, 0x44})));
    EXPECT_EQ(Call(object, u"GetHotkeyValue"), 0);
    // Only the low two of the four value bytes, 0x11 and 0x22, make up the number.
    EXPECT_EQ(GetLong(object, u"PLUNumber"), 0x2211);
    EXPECT_EQ(GetLong(object, u"HotkeyValue"), 42);
    EXPECT_EQ(GetLong(object, u"HotkeyType"), 1);
    Serve(0xB0, Bytes({9}), Answer(0xB0, 0, Bytes({71, 7, 0, 0, 0})));
    EXPECT_EQ(Call(object, u"GetHotkeyValue"), 0);
    // The reverse of sending: 7 under code 71 turns back into 1.
    EXPECT_EQ(GetLong(object, u"HotkeyValue"), 1);
    Serve(0xB0, Bytes({9}), Answer(0xB0, 0, Bytes({0, 0x10, 0x27, 0, 0})));
    EXPECT_EQ(Call(object, u"GetHotkeyValue"), 0);
    EXPECT_EQ(object.Price, 10000u);
    ExpectAllServed();
}

TEST_F(BlockTest, LoadModeFunctionKeysAndPluAccess) {
    Put(object, u"QuickLoadON", true);
    Put(object, u"FuncKeyValue", int32_t{3});
    Put(object, u"PLUAccess", int32_t{1});
    Serve(0x56, Bytes({1}), Answer(0x56));
    Serve(0xB3, Bytes({3}), Answer(0xB3));
    Serve(0x2F, Bytes({1}), Answer(0x2F));
    Serve(0xB2, {}, Answer(0xB2, 0, Bytes({7})));
    Serve(0x2C, {}, Answer(0x2C, 0, Bytes({0})));
    // The calls follow the order of the exchanges queued above. The two answers, 7 and 0, differ
    // from the values put, so the reads below cannot succeed on leftovers.
    for (auto m : {u"SetLoadMode", u"SetFunctionKeys", u"SetPLUAccess", u"GetFunctionKeys", u"GetPLUAccess"}) {
        EXPECT_EQ(Call(object, m), 0) << platform::ToUtf8(m);
    }
    ExpectAllServed();
    EXPECT_EQ(GetLong(object, u"FuncKeyValue"), 7);
    EXPECT_EQ(GetLong(object, u"PLUAccess"), 0);
    Put(object, u"QuickLoadON", false);
    Serve(0x56, Bytes({0}), Answer(0x56));
    EXPECT_EQ(Call(object, u"SetLoadMode"), 0);
    ExpectAllServed();
}

}  // namespace
}  // namespace skalor
