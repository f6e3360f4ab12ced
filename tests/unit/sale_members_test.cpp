// Weighing, the sale, the summator and the status record's properties, against the scripted serial line:
// each command's exact request and what its answer leaves, the gates, device errors, money and weights.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "driver/member_table.h"
#include "driver/result_codes.h"
#include "tests/support/driver_line.h"
#include "tests/support/member_calls.h"

namespace skalor {
namespace {

using test::Bytes;
using test::Get;
using test::GetLong;
using test::Put;

// Checks the weighing, sale, summator and status members by scripting a request with its answer,
// calling the member by name and reading the properties back. Request and Answer build the frames,
// and Serve queues them on the line that the fixture shares with the driver object. Properties
// show money and kilograms, while the object and the frames hold whole device units and grams, so
// many cases test that conversion in both directions. Tests that only put and read properties work
// on the object without connecting. These two passwords are the ones the expected requests carry.
const std::string kAdmin = "0061", kOperator = "8593";

// A request: STX, L, command, password, data.
std::string Request(uint8_t command, const std::string& password = "", const std::string& data = "") {
    // L counts the command, password and data, but neither STX nor itself: SetPrice with a
    // four-character password and four data bytes gives 1 + 4 + 4 = 9.
    return Bytes({0x02, static_cast<int>(1 + password.size() + data.size()), command}) + password + data;
}
// An answer: L, command, error, data.
std::string Answer(uint8_t command, uint8_t error = 0, const std::string& data = "") {
    // L counts the command and error bytes too, so an answer without data has L = 2 and GetMode's
    // three data bytes make it 5.
    return Bytes({static_cast<int>(2 + data.size()), command, error}) + data;
}

// The amount is in ten-thousandths: 11500 is 1.15. Being an integer, it compares exactly.
Value Money(int64_t scaled) { return Currency{scaled}; }

class SaleMembers : public ::testing::Test, protected test::DriverOnLine {
protected:
    void Connect() {
        ServeConnect();
        ASSERT_EQ(test::Call(object, u"Connect"), 0);
        // The connection's own writes are dropped, so later checks of the writes see only what the
        // tested member sent.
        line.writes.clear();
    }
    // The status answer with the record given.
    void ServeStatus(const std::string& record, uint8_t error = 0) {
        // The status record is 72 bytes long; a test that builds another length stops here rather
        // than at a puzzling driver result.
        ASSERT_EQ(record.size(), 72u);
        Serve(Request(0x11), Answer(0x11, error, record));
    }
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list.
    void ExpectNoMismatch() { EXPECT_TRUE(line.mismatches.empty()) << line.mismatches.front(); }
};

// One row of the exchange table. Either function may be null, and the loop tests it before
// calling; the request and the answer are complete frames.
struct CommandCase {
    const char16_t* member;
    std::function<void(TSkalor&)> before;  // puts that shape the request
    std::string request;
    std::string answer;
    std::function<void(TSkalor&)> after;  // what the answer left
};

TEST_F(SaleMembers, EveryCommandSendsItsRequestAndStoresItsAnswer) {
    // The rows share one object and their order matters: GetDisplayData leaves a weight of 1.0,
    // which the piece-goods row after it expects to find untouched. Numbers travel low byte first
    // and weights are signed grams: a tare of -0.5 kg is -500, sent as 0C FE, and the answer 18 FC
    // is -1000, read as -1.0. The serial number is unsigned, so 39 D0 is 0xD039 and not a negative
    // value.
    const CommandCase cases[] = {
        {u"GetMode", nullptr, Request(0x12), Answer(0x12, 0, Bytes({0x34, 0x12, 0x07})),
         [](TSkalor& s) {
             // The first two bytes form the mode word and the third is the advanced mode.
             EXPECT_EQ(GetLong(s, u"Mode"), 0x1234);
             EXPECT_EQ(GetLong(s, u"AdvancedMode"), 7);
         }},
        {u"KeyEmulation", [](TSkalor& s) { Put(s, u"Key", int32_t{200}); }, Request(0x08, kOperator, Bytes({200})),
         Answer(0x08), nullptr},
        {u"GetSerialNumber", nullptr, Request(0x1A, kAdmin), Answer(0x1A, 0, Bytes({0x39, 0xD0})),
         [](TSkalor& s) { EXPECT_EQ(GetLong(s, u"SerialNumberProp"), 0xD039); }},
        {u"SetZero", nullptr, Request(0x30, kOperator), Answer(0x30), nullptr},
        {u"SetTare", nullptr, Request(0x31, kOperator), Answer(0x31), nullptr},
        {u"SetTareValue", [](TSkalor& s) { Put(s, u"Tare", -0.5); }, Request(0x32, kOperator, Bytes({0x0C, 0xFE})),
         Answer(0x32), nullptr},
        {u"SetPrice", [](TSkalor& s) { Put(s, u"Price", Money(11500)); },  // 1.15 exactly: 115 units
         Request(0x33, kAdmin, Bytes({115, 0, 0, 0})), Answer(0x33), nullptr},
        {u"SetQuantity", [](TSkalor& s) { Put(s, u"Quantity", int32_t{7}); }, Request(0x34, kAdmin, Bytes({7})),
         Answer(0x34), nullptr},
        {u"SetGoodsType", [](TSkalor& s) { Put(s, u"GoodsType", int32_t{1}); }, Request(0x35, kAdmin, Bytes({1})),
         Answer(0x35), nullptr},
        {u"SetCurrEquivMode", [](TSkalor& s) { Put(s, u"CurrEquivOn", true); }, Request(0x36, kAdmin, Bytes({1})),
         Answer(0x36), nullptr},
        {u"SetCurPLU", [](TSkalor& s) { Put(s, u"CurPLU", int32_t{0x1234}); },
         Request(0x37, kOperator, Bytes({0x34, 0x12})), Answer(0x37), nullptr},
        {u"GetWeight", nullptr, Request(0x38, kAdmin), Answer(0x38, 0, Bytes({0x18, 0xFC})),
         [](TSkalor& s) { EXPECT_EQ(Get(s, u"Weight"), Value{-1.0}); }},
        {u"GetDisplayData", nullptr, Request(0x39, kAdmin),
         Answer(0x39, 0, Bytes({0xE8, 0x03, 0x10, 0x27, 0, 0, 0x88, 0x13, 0, 0, 0})),
         [](TSkalor& s) {
             // E8 03 is 1000 g, followed by two four-byte amounts, 10000 and 5000 units, and the
             // goods type. At two decimals one unit is 100 ten-thousandths, hence 1000000 and
             // 500000.
             EXPECT_EQ(Get(s, u"Weight"), Value{1.0});
             EXPECT_EQ(Get(s, u"Price"), Money(1000000));  // 10000 units at two decimals
             EXPECT_EQ(Get(s, u"Cost"), Money(500000));
             EXPECT_EQ(GetLong(s, u"GoodsType"), 0);
         }},
        {u"GetWeightDeviceStatus", nullptr, Request(0x3A, kAdmin), Answer(0x3A, 0, Bytes({5, 0x05, 0, 0x64, 0, 1})),
         [](TSkalor& s) {
             // The goods type comes last but decides how the word after the mode is read: with
             // type 1, 05 00 is five pieces. The tare is 64 00, or 100 g.
             EXPECT_EQ(GetLong(s, u"WeightDeviceMode"), 5);
             EXPECT_EQ(GetLong(s, u"Quantity"), 5);
             EXPECT_EQ(Get(s, u"Weight"), Value{1.0}) << "piece goods leave the weight of the display data";
             EXPECT_EQ(Get(s, u"Tare"), Value{0.1});
             EXPECT_EQ(GetLong(s, u"GoodsType"), 1);
         }},
        {u"PrintTotalLabel", nullptr, Request(0x42, kAdmin), Answer(0x42), nullptr},
        {u"GetPrinterStatus", nullptr, Request(0x4A, kAdmin), Answer(0x4A, 0, Bytes({3})),
         [](TSkalor& s) { EXPECT_EQ(GetLong(s, u"PrinterMode"), 3); }},
        {u"GetSummator", nullptr, Request(0xE0, kAdmin), Answer(0xE0, 0, Bytes({0x39, 0x30, 0, 0, 0xD0, 0x07, 3})),
         [](TSkalor& s) {
             // 39 30 00 00 is 12345 units, or 123.45. The summator's weight stays a whole number
             // and is not turned into kilograms as Weight is.
             EXPECT_EQ(Get(s, u"sSum"), Money(1234500));
             EXPECT_EQ(GetLong(s, u"sWeight"), 2000);
             EXPECT_EQ(GetLong(s, u"sSalesCount"), 3);
         }},
        {u"AddSummator", nullptr, Request(0xE1, kAdmin), Answer(0xE1), nullptr},
        {u"CancelAddingSummator", nullptr, Request(0xE2, kAdmin), Answer(0xE2), nullptr},
        {u"ClearSummator", nullptr, Request(0xE3, kAdmin), Answer(0xE3), nullptr},
    };
    Connect();
    Put(object, u"DriverPointPosition", int32_t{2});  // money at two decimals
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.member));
        if (c.before) c.before(object);
        // Clearing script, writes and mismatches keeps a failing row from spoiling the next one
        // and lets the writes be counted for one command.
        line.script.clear();
        line.writes.clear();
        line.mismatches.clear();
        Serve(c.request, c.answer);
        EXPECT_EQ(test::Call(object, c.member), 0);
        // The exact count also catches a step sent twice, which the comparison of results would
        // not show.
        EXPECT_EQ(line.writes.size(), 3u) << "ENQ, the frame, the ACK";
        ExpectNoMismatch();
        if (c.after) c.after(object);
    }
}

TEST_F(SaleMembers, TheKeyboardLockIsBitThreeOfTheKeyboardMode) {
    Connect();
    std::string record(72, '\0');
    // Bit 0 is set beforehand so that the test can tell changing bit 3 from overwriting the whole
    // byte: 0x01 with 0x08 added is 0x09, and clearing the lock returns 0x01.
    record[20] = 0x01;
    ServeStatus(record);
    ASSERT_EQ(test::Call(object, u"GetSkStatus"), 0);
    EXPECT_FALSE(test::GetBool(object, u"LockKeyboardON"));
    Put(object, u"LockKeyboardON", true);
    EXPECT_EQ(GetLong(object, u"KeyboardMode"), 0x09);
    // The command carries only the lock flag as 1 or 0, not the keyboard mode byte 0x09.
    Serve(Request(0x09, kAdmin, Bytes({1})), Answer(0x09));
    EXPECT_EQ(test::Call(object, u"LockKeyboard"), 0);
    Put(object, u"LockKeyboardON", false);
    EXPECT_EQ(GetLong(object, u"KeyboardMode"), 0x01) << "the other bits stay";
    Serve(Request(0x09, kAdmin, Bytes({0})), Answer(0x09));
    EXPECT_EQ(test::Call(object, u"LockKeyboard"), 0);
    ExpectNoMismatch();
}

TEST_F(SaleMembers, ACurrencyEquivalentByteOfTheDeviceGoesBackAsOne) {
    Connect();
    std::string record(72, '\0');
    // Any value other than 0 and 1 would serve here: the property shows 5 as true, and the command
    // must send 1 rather than the raw byte.
    record[53] = 5;
    ServeStatus(record);
    ASSERT_EQ(test::Call(object, u"GetSkStatus"), 0);
    EXPECT_TRUE(test::GetBool(object, u"CurrEquivOn"));
    Serve(Request(0x36, kAdmin, Bytes({1})), Answer(0x36));
    EXPECT_EQ(test::Call(object, u"SetCurrEquivMode"), 0);
    ExpectNoMismatch();
}

// Every byte of the record shows through its property.
TEST_F(SaleMembers, TheStatusRecordThroughItsProperties) {
    std::string r(72, '\0');
    // Overwrites as many bytes as it is given, so the record keeps its 72 bytes and the other
    // fields keep their places.
    const auto put = [&](size_t at, std::initializer_list<int> bytes) { r.replace(at, bytes.size(), Bytes(bytes)); };
    put(0, {'2', '7'});
    put(2, {0x34, 0x12});        // build or embodiment
    put(4, {29, 2, 24});         // 29.02.2024
    put(12, {3, 4});             // weighing limit, discreteness
    put(15, {0x10, 0x27});       // label number 10000
    put(17, {0x02, 0x01, 0x06}); // mode 0x102, advanced mode
    put(20, {0x0B});             // keyboard mode, locked
    put(30, {2, 1});             // two decimals, packaging on
    put(34, {0xDC, 0x05});       // auto-print at 1.5 kg
    put(36, {7, 8});             // printer and weight device modes
    // The word is signed: 0xF830 is -2000, while the auto-print weight above it is 0x05DC, or
    // 1500.
    put(38, {0x30, 0xF8});       // -2000 g
    put(40, {0xF4, 0x01});       // tare 500 g
    put(42, {250, 0, 0, 0});     // price 2.5
    // The largest four-byte value shows that the cost is read as unsigned and multiplied in 64
    // bits.
    put(46, {0xFF, 0xFF, 0xFF, 0xFF});
    put(50, {0x39, 0x30});       // PLU 12345
    put(52, {0, 3});             // by weight; currency equivalent byte 3
    put(58, {0x64, 0, 0, 0});    // 1.00
    put(62, {0xA0, 0x86, 1, 0}); // 1000.00
    put(66, {0x88, 0x13, 9});    // summator weight 5000, 9 sales
    put(71, {2});
    Connect();
    ServeStatus(r);
    ASSERT_EQ(test::Call(object, u"GetSkStatus"), 0);
    // Money depends on the point position in byte 30 of the same record: with 2, the 250 units of
    // the price become 2.50, or 25000 ten-thousandths. The date becomes a day number, 45351 for
    // 29.02.2024. Weight, Tare and AutoprintWeight are divided by 1000, but sWeight comes through
    // as the plain 5000.
    const struct {
        const char16_t* name;
        Value value;
    } cases[] = {
        {u"VersionSk", std::u16string(u"2.7")},
        {u"BuildSk", int32_t{0}},  // the device speaks protocol 1.4
        {u"Embodiment", int32_t{0x1234}},
        {u"DateSk", Date{45351}},
        {u"WeightLimit", int32_t{3}},
        {u"Discreteness", int32_t{4}},
        {u"LabelNumber", int32_t{10000}},
        {u"Mode", int32_t{0x102}},
        {u"AdvancedMode", int32_t{6}},
        {u"KeyboardMode", int32_t{0x0B}},
        {u"LockKeyboardON", true},
        {u"PackagingON", true},
        {u"AutoprintWeight", 1.5},
        {u"PrinterMode", int32_t{7}},
        {u"WeightDeviceMode", int32_t{8}},
        {u"Weight", -2.0},
        {u"Tare", 0.5},
        {u"Price", Money(25000)},
        {u"Cost", Money(int64_t{0xFFFFFFFF} * 100)},
        {u"CurPLU", int32_t{12345}},
        {u"GoodsType", int32_t{0}},
        {u"CurrEquivOn", true},
        {u"CurrEquiv", Money(10000)},
        {u"sSum", Money(10000000)},
        {u"sWeight", int32_t{5000}},
        {u"sSalesCount", int32_t{9}},
        {u"DisplayType", int32_t{2}},
        {u"DriverPointPosition", int32_t{2}},
    };
    for (const auto& c : cases) EXPECT_EQ(Get(object, c.name), c.value) << platform::ToUtf8(c.name);

    // Piece goods: the word is the quantity, and the weight stays as it was.
    put(38, {0x05, 0x00});
    // Byte 52 switches the meaning of the word at 38 from grams to a count. The weight is still
    // -2.0 from the first status, so reading a piece-goods status does not clear it.
    put(52, {1});
    ServeStatus(r);
    ASSERT_EQ(test::Call(object, u"GetSkStatus"), 0);
    EXPECT_EQ(GetLong(object, u"Quantity"), 5);
    EXPECT_EQ(Get(object, u"Weight"), Value{-2.0});
    // An impossible date reads as 0.
    put(4, {30, 2, 24});
    // 30 February passes a simple check for days up to 31, so the month's real length must be
    // tested.
    ServeStatus(r);
    ASSERT_EQ(test::Call(object, u"GetSkStatus"), 0);
    EXPECT_EQ(Get(object, u"DateSk"), Value{Date{0}});
}

// The word at bytes 2 and 3 is the build under protocol 1.2 and the embodiment under 1.4. The
// property not in use reads 0.
TEST_F(SaleMembers, TheBuildWordByProtocolVersion) {
    std::string metrics = Metrics(1, 1);
    // The first 3 skips L, command and error; the second is the position within the answer's data.
    metrics[3 + 3] = 2;  // protocol 1.2
    Serve(Request(0xFC), metrics);
    std::string record(72, '0');
    record[2] = 0x22;
    record[3] = 0x11;
    // Connect asks for the status itself after the metrics, so the record is served before the
    // call and no GetSkStatus is needed. The fixture's Connect is not used because this test
    // supplies its own metrics.
    ServeStatus(record);
    ASSERT_EQ(test::Call(object, u"Connect"), 0);
    EXPECT_EQ(GetLong(object, u"BuildSk"), 0x1122);
    EXPECT_EQ(GetLong(object, u"Embodiment"), 0);
}

TEST_F(SaleMembers, ThePointPositionOfTheStatusSetsTheDivisor) {
    // 250 units are 2.50, 250 or 25.0 for positions 2, 0 and 1. The unknown position 7 falls back
    // to 2. It follows the row with 1 on purpose to the result: a driver that merely kept the old
    // position would give 250000.
    const struct {
        uint8_t pointPosition;
        int64_t price;  // ten-thousandths for 250 device units
        int32_t driverPointPosition;
    } cases[] = {{2, 25000, 2}, {0, 2500000, 0}, {1, 250000, 1}, {7, 25000, 2}};
    Connect();
    for (const auto& c : cases) {
        std::string r(72, '\0');
        r[30] = static_cast<char>(c.pointPosition);
        r[42] = static_cast<char>(250);
        ServeStatus(r);
        ASSERT_EQ(test::Call(object, u"GetSkStatus"), 0);
        EXPECT_EQ(Get(object, u"Price"), Money(c.price)) << int(c.pointPosition);
        EXPECT_EQ(GetLong(object, u"DriverPointPosition"), c.driverPointPosition);
    }
}

TEST_F(SaleMembers, TheDriverPointPositionChoosesTheDivisorAndIgnoresTheRest) {
    // The field holds raw device units. Changing the position changes only how the 250 is shown:
    // 25.0 with one decimal, 250 with none.
    object.Price = 250;
    Put(object, u"DriverPointPosition", int32_t{1});
    EXPECT_EQ(GetLong(object, u"DriverPointPosition"), 1);
    EXPECT_EQ(Get(object, u"Price"), Money(250000));
    // Unlike other refused puts, an unknown position raises no flag, so the next command is not
    // stopped with -9.
    for (int32_t ignored : {3, -1, 100}) {
        Put(object, u"DriverPointPosition", ignored);
        EXPECT_EQ(GetLong(object, u"DriverPointPosition"), 1);
        EXPECT_FALSE(object.ParamOutOfRange);
    }
    Put(object, u"DriverPointPosition", int32_t{0});
    EXPECT_EQ(Get(object, u"Price"), Money(2500000));
}

TEST_F(SaleMembers, APricePutTruncatesToDeviceUnitsWithinTheirRange) {
    // A put divides ten-thousandths by the size of one unit: 100 at two decimals, 1000 at one,
    // 10000 at none. So 123490 / 100 gives 1234 and 12500 / 1000 gives 12, the rest being dropped.
    // The result must fit an unsigned 32-bit number; the rows at 0 decimals take the largest that
    // fits and the one after it.
    const struct {
        int32_t places;
        int64_t scaled;
        std::optional<uint32_t> units;  // nothing: refused
    } cases[] = {
        {2, 123490, 1234},       // 12.349 truncates
        {1, 12500, 12},          // 1.25 at one decimal
        {2, 11500, 115},         // 1.15, no binary rounding
        {0, int64_t{0xFFFFFFFF} * 10000, 0xFFFFFFFF},
        {0, (int64_t{0xFFFFFFFF} + 1) * 10000, std::nullopt},
        {2, -100, std::nullopt}, // a negative price would wrap into another one
        {2, INT64_MAX, std::nullopt},
    };
    for (const auto& c : cases) {
        // 77 is a value that no accepted row produces, so finding it afterwards proves that a
        // refused put left the price alone.
        object.Price = 77;
        object.ParamOutOfRange = 0;
        Put(object, u"DriverPointPosition", c.places);
        Put(object, u"Price", Money(c.scaled));
        EXPECT_EQ(object.Price, c.units.value_or(77)) << c.scaled;
        EXPECT_EQ(object.ParamOutOfRange != 0, !c.units) << c.scaled;
    }
}

TEST_F(SaleMembers, WeightPutsInKilogramsWithinTheirGrams) {
    const double nan = std::nan(""), inf = INFINITY;
    // Kilograms become whole grams by rounding, not by cutting as prices do: 0.0015 kg is 1.5 g
    // and is stored as 2. Weight and Tare span -32768 to 32767 g, AutoprintWeight 0 to 65535 g.
    // NaN, infinities and 1e300 must be refused before the conversion, because turning them into
    // an integer is undefined in C++.
    const struct {
        const char16_t* member;
        double kg;
        std::optional<int32_t> grams;  // nothing: refused
    } cases[] = {
        {u"Weight", 32.767, 32767},       {u"Weight", 32.768, std::nullopt}, {u"Weight", 40, std::nullopt},
        {u"Weight", -32.768, -32768},     {u"Weight", nan, std::nullopt},    {u"Weight", 1e300, std::nullopt},
        {u"Tare", -32.768, -32768},       {u"Tare", 0.0015, 2},              {u"Tare", -inf, std::nullopt},
        {u"AutoprintWeight", 65.535, 65535}, {u"AutoprintWeight", 65.536, std::nullopt},
        {u"AutoprintWeight", -0.001, std::nullopt}, {u"AutoprintWeight", inf, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.member) + " " + std::to_string(c.kg));
        // Puts a known good value first, then clears the flag, so that a refusal shows both as
        // 0.123 kept and as a flag raised by the second put alone.
        Put(object, c.member, 0.123);
        object.ParamOutOfRange = 0;
        Put(object, c.member, c.kg);
        EXPECT_EQ(Get(object, c.member), Value{c.grams ? *c.grams / 1000.0 : 0.123});
        EXPECT_EQ(object.ParamOutOfRange != 0, !c.grams);
    }
}

TEST_F(SaleMembers, NumberAndFlagPutsKeepToTheirRanges) {
    // Quantity, Key and GoodsType hold one byte and CurPLU two, so the limits are 255 and 65535,
    // and negative values are refused rather than wrapped.
    const struct {
        const char16_t* member;
        int32_t value;
        bool stored;
    } cases[] = {
        {u"Quantity", 255, true},  {u"Quantity", 256, false}, {u"Quantity", -1, false},
        {u"Key", 0, true},         {u"Key", 256, false},      {u"CurPLU", 65535, true},
        {u"CurPLU", 65536, false}, {u"GoodsType", 255, true}, {u"GoodsType", -1, false},
    };
    for (const auto& c : cases) {
        object.ParamOutOfRange = 0;
        Put(object, c.member, c.value);
        EXPECT_EQ(object.ParamOutOfRange == 0, c.stored) << platform::ToUtf8(c.member) << " " << c.value;
        // Key is not read back here; its value shows in the request of KeyEmulation. The string is
        // built because comparing the bare pointers would compare addresses, not text.
        if (c.stored && std::u16string(c.member) != u"Key") {
            EXPECT_EQ(GetLong(object, c.member), c.value);
        }
    }
    Put(object, u"PackagingON", true);
    EXPECT_EQ(object.PackagingON, 1);
    Put(object, u"CurrEquivOn", false);
    EXPECT_FALSE(test::GetBool(object, u"CurrEquivOn"));
}

// The members that must pass both gates: the twenty of the exchange table, plus GetSkStatus and
// LockKeyboard, which have tests of their own. A command added to this group belongs here too, or
// its gates go untested.
const char16_t* const kCommandMembers[] = {
    u"GetSkStatus",  u"GetMode",         u"KeyEmulation",     u"LockKeyboard",         u"GetSerialNumber",
    u"SetZero",      u"SetTare",         u"SetTareValue",     u"SetPrice",             u"SetQuantity",
    u"SetGoodsType", u"SetCurrEquivMode", u"SetCurPLU",       u"GetWeight",            u"GetDisplayData",
    u"GetWeightDeviceStatus", u"PrintTotalLabel", u"GetPrinterStatus", u"GetSummator", u"AddSummator",
    u"CancelAddingSummator",  u"ClearSummator",
};

// The connection is tested before the pending parameter error. A call refused with -20 leaves the
// flag up for later, while one refused with -9 reports it and takes it down.
TEST_F(SaleMembers, TheGatesComeBeforeAnyExchange) {
    Put(object, u"Weight", 40.0);  // refused: pending until a member passes the connection test
    for (const char16_t* member : kCommandMembers) {
        EXPECT_EQ(test::Call(object, member), -20) << platform::ToUtf8(member);
    }
    EXPECT_TRUE(object.ParamOutOfRange);
    object.ParamOutOfRange = 0;  // Connect's own command would take it
    Connect();
    for (const char16_t* member : kCommandMembers) {
        // The put is repeated for each member because the -9 before it has cleared the flag. The
        // price is -1, which is refused at any point position.
        Put(object, u"Price", Money(-10000));
        EXPECT_EQ(test::Call(object, member), -9) << platform::ToUtf8(member);
        EXPECT_FALSE(object.ParamOutOfRange);
    }
    // Connect emptied the list, so this covers the whole second loop: the -9 came without a byte
    // being sent.
    EXPECT_TRUE(line.writes.empty());
    EXPECT_EQ(test::GetText(object, u"ResultCodeDescription"), u"Параметр вне диапазона");
}

TEST_F(SaleMembers, TheUnsupportedModesAnswerMinus15WithoutAnyTest) {
    // 1000 does not fit a byte, so an error is pending, and the object is not connected. Either
    // gate would show as -9 or -20, and -15 therefore proves that these members pass through
    // neither.
    Put(object, u"Quantity", int32_t{1000});
    for (const char16_t* member : {u"EnterGraduationMode", u"EnterSystemMenuMode"}) {
        EXPECT_EQ(test::Call(object, member), -15);
        EXPECT_EQ(object.ResultCode, -15);
        EXPECT_TRUE(object.ParamOutOfRange) << "left for the next command";
    }
    EXPECT_EQ(test::GetText(object, u"ResultCodeDescription"), u"Команда не реализуется в данной версии");
    // The port was not even opened.
    EXPECT_EQ(line.opens, 0);
}

TEST_F(SaleMembers, DeviceErrorsLeaveTheFieldsButForTheDataThatComesWithThem) {
    Connect();
    // Display data comes with a settling weight and an overflowing sum; not with other errors.
    const std::string display = Bytes({0x10, 0x00, 0x64, 0, 0, 0, 0xC8, 0, 0, 0, 0});
    const struct {
        uint8_t error;
        bool decoded;
    } displayCases[] = {{152, true}, {153, true}, {124, false}};
    for (const auto& c : displayCases) {
        // Both fields are reset in every row; otherwise the 100 and 200 decoded for error 152
        // would still be there when 124 must store nothing.
        object.Price = 1;
        object.Cost = 1;
        Serve(Request(0x39, kAdmin), Answer(0x39, c.error, display));
        EXPECT_EQ(test::Call(object, u"GetDisplayData"), c.error);
        EXPECT_EQ(object.Price, c.decoded ? 100u : 1u) << int(c.error);
        EXPECT_EQ(object.Cost, c.decoded ? 200u : 1u) << int(c.error);
    }
    // The text belongs to the last call of the loop, error 124.
    EXPECT_EQ(test::GetText(object, u"ResultCodeDescription"), u"Неверное значение параметра");

    // Only the price is set, to 9 units, a value the display cases did not leave, so it can come
    // only from this record.
    std::string record(72, '\0');
    record[42] = 9;
    ServeStatus(record, 165);
    EXPECT_EQ(test::Call(object, u"GetSkStatus"), 165);
    EXPECT_EQ(object.Price, 9u) << "a clock failure still brings the status";
    EXPECT_EQ(test::GetText(object, u"ResultCodeDescription"), u"Сбой часов");

    // The answer brings seven full data bytes with its error. Had they been stored, the sales
    // count would be 7.
    Serve(Request(0xE0, kAdmin), Answer(0xE0, 146, Bytes({1, 2, 3, 4, 5, 6, 7})));
    EXPECT_EQ(test::Call(object, u"GetSummator"), 146);
    EXPECT_EQ(GetLong(object, u"sSalesCount"), 0);
    EXPECT_EQ(test::GetText(object, u"ResultCodeDescription"), u"Сумматор пуст");
    Serve(Request(0xE1, kAdmin), Answer(0xE1, 147));
    EXPECT_EQ(test::Call(object, u"AddSummator"), 147);
    EXPECT_EQ(test::GetText(object, u"ResultCodeDescription"), u"Добавление в сумматор невозможно");
    // An answer may also bring no data at all with its error; the serial number then keeps its 0.
    Serve(Request(0x1A, kAdmin), Answer(0x1A, 120));
    EXPECT_EQ(test::Call(object, u"GetSerialNumber"), 120);
    EXPECT_EQ(GetLong(object, u"SerialNumberProp"), 0);
    ExpectNoMismatch();
}

}  // namespace
}  // namespace skalor
