// The answer decoder fed with answers directly: a table of answers and the fields they must leave.
#include <gtest/gtest.h>

#include <functional>

#include "driver/skalor.h"
#include "link/registry_keys.h"
#include "tests/support/fake_serial.h"
#include "tests/support/link_helpers.h"
#include "tests/support/memory_settings.h"
#include "tests/support/started_driver.h"

namespace skalor {
namespace {

using test::Bytes;

// An answer: L, command, error, data.
std::string Answer(uint8_t command, uint8_t error, const std::string& data = {}) {
    // L counts the command and error bytes as well as the data, hence the 2: a status of 72 bytes
    // gets L = 74. L itself is not counted.
    return Bytes({static_cast<int>(data.size() + 2), command, error}) + data;
}

std::string Le(uint32_t v, size_t n) {
    std::string s;
    // Lowest byte first: Le(300, 2) gives 2C 01, as 300 is 0x012C. The cast keeps the low eight
    // bits of each shifted value. n may be at most 4, since shifting a 32-bit value by 32 or more
    // is undefined.
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
}

// Driver object and settings store come from StartedDriver. The tests hand bytes straight to
// DecodeAnswer, so no exchange with a device has to be played to reach a given answer.
class DecodeTest : public ::testing::Test, protected test::StartedDriver {
protected:
    // The decoder runs with the exchange's result first, as a member calls it.
    void Decode(const std::string& answer, int32_t exchangeResult = 0) {
        // The decoder reads this field as well as writing it: a negative exchange result makes it
        // leave the answer alone, so a value left by an earlier call would change what is tested.
        object.ResultCode = exchangeResult;
        object.DecodeAnswer(answer);
    }
};

// One answer with the state before it and the fields after it. The lambdas take the driver as an
// argument and not from the fixture, so the rows can be written as plain data.
struct Case {
    const char* what;
    std::string answer;
    // May be null when the defaults are the wanted starting state.
    std::function<void(TSkalor&)> setup;  // state before the answer
    std::function<void(const TSkalor&)> check;
    // The expected ResultCode. With a successful exchange it equals the error byte of the answer
    // in these rows, also where the data is stored in spite of the error.
    int32_t result;
};

TEST_F(DecodeTest, EveryCommandStoresItsFields) {
    // The full status data of 72 zero bytes; the lines below fill in just the places that the
    // checks look at.
    std::string status(72, '\0');
    status[0] = '3';
    status[1] = '2';
    status[30] = 1;  // one decimal: divisor 10
    // Byte 31 ends up in PackagingON and byte 32 in SoundON, so the two get different values to
    // show a swap.
    status[31] = 1;
    status[32] = 0;
    // Weight at 38 and tare at 40 take two bytes each, price at 42 and cost at 46 take four.
    status.replace(38, 2, Le(1500, 2));
    // The tare is signed: -20 becomes 65516 as an unsigned 16-bit number, sent as EC FF, and has
    // to come back as -20.
    status.replace(40, 2, Le(static_cast<uint16_t>(-20), 2));
    status.replace(42, 4, Le(12345, 4));
    status.replace(46, 4, Le(67890, 4));
    std::string piece = status;
    // A non-zero goods type in byte 52 turns the two bytes at 38 from a weight into a quantity,
    // here 5 pieces.
    piece[52] = 1;
    piece.replace(38, 2, Le(5, 2));

    // Layout as filled in here: code at 0, two names of 28 bytes at 4 and 32, price at 60, then
    // four 16-bit numbers from 64, a packed byte at 72, a text of four characters at 73 and the
    // expiry date at 77.
    std::string plu(82, '\0');
    plu.replace(0, 4, Le(777, 4));
    // Shorter than its field, so the zero bytes left behind it end the name.
    plu.replace(4, 5, "Apple");
    plu.replace(32, 28, std::string(28, 'B'));  // no zero byte: the whole field
    // The four bytes are read in two ways. As one number they are 0x350003E8. With protocol 1.4
    // the extended answer takes the low three, 0x0003E8, as the price 1000, and splits 0x35 into
    // barcode format 3 in the high half and label format 5 in the low half.
    plu.replace(60, 4, Bytes({0xE8, 0x03, 0x00, 0x35}));
    plu.replace(64, 2, Le(30, 2));
    plu.replace(66, 2, Le(15, 2));
    plu.replace(68, 2, Le(4, 2));
    plu.replace(70, 2, Le(9, 2));
    // Three values in one byte, 0xD3: the top bit is the goods type 1, the next three bits are the
    // prefix type 5 and the low bits are the picture number 3.
    plu[72] = static_cast<char>(0x80 | 0x50 | 0x03);
    plu.replace(73, 4, "RST1");
    std::string pluExpiry = plu;
    // Day, month and two-digit year. The copy in plu keeps three zeros there, so both a given date
    // and an empty one are covered.
    pluExpiry.replace(77, 3, Bytes({31, 12, 25}));

    // Returns a setup that makes the device speak protocol 1.minor. minor is captured by value
    // because the inner lambda runs long after this call has ended.
    auto protocol = [](int minor) { return [minor](TSkalor& s) { s.DeviceMetrics[2] = 1, s.DeviceMetrics[3] = uint8_t(minor); }; };
    auto firmware = [](uint16_t v) { return [v](TSkalor& s) { s.FirmwareVersion = v; }; };

    // Checks lean on the defaults, such as item code 1, price 0 and divisor 100, to show that a
    // field was left alone. Mirrored values are 8 minus the byte sent: print offset 1 gives 7 and
    // 3 gives 5, and hot key value 2 of type 71 gives 6. Free price has its lowest bit flipped, so
    // 1 gives 0 and 2 gives 3.
    const Case cases[] = {
        {"status", Answer(0x11, 0, status), nullptr,
         [](const TSkalor& s) {
             EXPECT_EQ(s.StatusRecord[1], '2');
             // The raw record is kept and the same bytes are also taken apart into fields, so a
             // change to the decoder has to keep both in step.
             EXPECT_EQ(s.Weight, 1500);
             EXPECT_EQ(s.Tare, -20);
             EXPECT_EQ(s.Price, 12345u);
             EXPECT_EQ(s.Cost, 67890u);
             EXPECT_EQ(s.PackagingON, 1);
             EXPECT_EQ(s.SoundON, 0);
             EXPECT_EQ(s.PriceDivisor, 10);
         },
         0},
        {"status of piece goods", Answer(0x11, 0, piece), [](TSkalor& s) { s.Weight = 99; },
         [](const TSkalor& s) {
             EXPECT_EQ(s.Quantity, 5);
             // The value given by the setup, which proves that piece goods do not overwrite the
             // weight.
             EXPECT_EQ(s.Weight, 99);
             EXPECT_EQ(s.StatusRecord[52], 1);
         },
         0},
        {"status with a clock failure", Answer(0x11, 165, status), nullptr,
         [](const TSkalor& s) { EXPECT_EQ(s.Price, 12345u); }, 165},
        {"status with a database error", Answer(0x11, 168, status), nullptr,
         [](const TSkalor& s) { EXPECT_EQ(s.PriceDivisor, 10); }, 168},
        {"status refused", Answer(0x11, 122, status), nullptr,
         [](const TSkalor& s) {
             // Error 122 stores nothing, so the default '0' and the default divisor remain. Errors
             // 165 and 168 in the rows above report a fault but still deliver a valid record.
             EXPECT_EQ(s.StatusRecord[0], '0');
             EXPECT_EQ(s.PriceDivisor, 100);
         },
         122},
        {"mode", Answer(0x12, 0, Bytes({0x34, 0x12, 0x07})), nullptr,
         [](const TSkalor& s) {
             // The three data bytes go into the status record at 17 to 19 unchanged, so a mode
             // answer refreshes part of an earlier status.
             EXPECT_EQ(s.StatusRecord[17], 0x34);
             EXPECT_EQ(s.StatusRecord[18], 0x12);
             EXPECT_EQ(s.StatusRecord[19], 0x07);
         },
         0},
        {"exchange params", Answer(0x15, 0, Bytes({4, 0})), nullptr,
         [](const TSkalor& s) {
             EXPECT_EQ(s.BaudRate, 4);
             // A time-out byte of 0 stands for 256, the value that one byte cannot hold; other
             // values, such as 50 in the next row, are taken as they are.
             EXPECT_EQ(s.TimeOut, 256);
         },
         0},
        {"speed index above the table kept", Answer(0x15, 0, Bytes({9, 50})), nullptr,
         [](const TSkalor& s) {
             EXPECT_EQ(s.BaudRate, 9);
             EXPECT_EQ(s.TimeOut, 50);
         },
         0},
        {"broadcast counters", Answer(0x0B, 0, Le(300, 2) + Le(299, 2)), nullptr,
         [](const TSkalor& s) {
             EXPECT_EQ(s.CommCount, 300);
             EXPECT_EQ(s.SuccessCommCount, 299);
         },
         0},
        {"serial number", Answer(0x1A, 0, Le(4242, 2)), nullptr,
         [](const TSkalor& s) { EXPECT_EQ(s.SerialNumberProp, 4242); }, 0},
        {"point position", Answer(0x20, 0), [](TSkalor& s) { s.StatusRecord[30] = 0; },
         [](const TSkalor& s) { EXPECT_EQ(s.PriceDivisor, 1); }, 0},
        {"point position 7 gives 100", Answer(0x20, 0), [](TSkalor& s) { s.StatusRecord[30] = 7, s.PriceDivisor = 1; },
         [](const TSkalor& s) { EXPECT_EQ(s.PriceDivisor, 100); }, 0},
        {"weight", Answer(0x38, 0, Le(static_cast<uint16_t>(-5), 2)), nullptr,
         [](const TSkalor& s) { EXPECT_EQ(s.Weight, -5); }, 0},
        {"display data with unstable weight", Answer(0x39, 152, Le(250, 2) + Le(1000, 4) + Le(2500, 4) + Bytes({0})),
         nullptr,
         [](const TSkalor& s) {
             // Error 152 comes with usable data, and the same holds for 153 in the next row. Error
             // 151 after them stores nothing.
             EXPECT_EQ(s.Weight, 250);
             EXPECT_EQ(s.Price, 1000u);
             EXPECT_EQ(s.Cost, 2500u);
             EXPECT_EQ(s.StatusRecord[52], 0);
         },
         152},
        {"display data of piece goods", Answer(0x39, 153, Le(3, 2) + Le(1, 4) + Le(3, 4) + Bytes({2})), nullptr,
         [](const TSkalor& s) {
             EXPECT_EQ(s.Quantity, 3);
             // Any non-zero type counts as piece goods here, not just 1: type 2 also sends the
             // number to Quantity.
             EXPECT_EQ(s.StatusRecord[52], 2);
         },
         153},
        {"display data refused", Answer(0x39, 151, Le(250, 2) + Le(1000, 4)), nullptr,
         [](const TSkalor& s) { EXPECT_EQ(s.Price, 0u); }, 151},
        {"weight device", Answer(0x3A, 0, Bytes({6}) + Le(700, 2) + Le(30, 2) + Bytes({0})), nullptr,
         [](const TSkalor& s) {
             EXPECT_EQ(s.StatusRecord[37], 6);
             EXPECT_EQ(s.Weight, 700);
             EXPECT_EQ(s.Tare, 30);
         },
         0},
        {"printed with an interruption", Answer(0x41, 9, Le(5000, 4) + Le(1234, 2) + Bytes({0})), nullptr,
         [](const TSkalor& s) {
             // The answer carries error 9, yet cost and weight are stored and the error is still
             // reported.
             EXPECT_EQ(s.Cost, 5000u);
             EXPECT_EQ(s.Weight, 1234);
         },
         9},
        {"print offset mirrored on newer firmware", Answer(0x46, 0, Bytes({1})), firmware(0x300),
         [](const TSkalor& s) { EXPECT_EQ(s.PrintOffset, 7); }, 0},
        {"print offset mirrored on model 2", Answer(0x46, 0, Bytes({3})), [](TSkalor& s) { s.DeviceMetrics[4] = 2; },
         [](const TSkalor& s) { EXPECT_EQ(s.PrintOffset, 5); }, 0},
        {"print offset as is on older firmware", Answer(0x46, 0, Bytes({1})), firmware(0x200),
         [](const TSkalor& s) { EXPECT_EQ(s.PrintOffset, 1); }, 0},
        {"print offset 0 and 8 not mirrored", Answer(0x46, 0, Bytes({8})), firmware(0x300),
         [](const TSkalor& s) { EXPECT_EQ(s.PrintOffset, 8); }, 0},
        {"PLU", Answer(0x51, 0, plu), protocol(4),
         [](const TSkalor& s) {
             EXPECT_EQ(s.ItemCode, 777u);
             EXPECT_EQ(s.NameFirst, u"Apple");
             EXPECT_EQ(s.NameSecond, std::u16string(28, u'B'));
             EXPECT_EQ(s.Price, 0x350003E8u) << "the plain command keeps four price bytes";
             EXPECT_EQ(s.ShelfLife, 30);
             EXPECT_EQ(s.Tare, 15);
             EXPECT_EQ(s.GroupCode, 4);
             EXPECT_EQ(s.MessageNumber, 9);
             EXPECT_EQ(s.PictureNumber, 3);
             EXPECT_EQ(s.ROSTEST, "RST1");
             // Byte 63 is 0x35 in this answer too, but the plain command treats it as part of the
             // price and leaves the label format at its default.
             EXPECT_EQ(s.LabelFormat, 0);
             EXPECT_EQ(s.StatusRecord[52], 0) << "only the extended answer carries the goods type";
         },
         0},
        {"PLU refused keeps the fields", Answer(0x51, 128, plu), nullptr,
         [](const TSkalor& s) {
             // The default code, not the 777 in the data.
             EXPECT_EQ(s.ItemCode, 1u);
             EXPECT_EQ(s.NameFirst, u"");
         },
         128},
        {"extended PLU of protocol 1.4", Answer(0x58, 0, plu), protocol(4),
         [](const TSkalor& s) {
             // 0x350003E8 without its top byte is 0x0003E8, which is 1000.
             EXPECT_EQ(s.Price, 1000u);
             EXPECT_EQ(s.LabelFormat, 5);
             EXPECT_EQ(s.BCFormat, 3);
             EXPECT_EQ(s.PrefixBCType, 5);
             EXPECT_EQ(s.StatusRecord[52], 1);
             EXPECT_EQ(s.PictureNumber, 3);
             EXPECT_EQ(s.ExpiryDate, (std::array<uint8_t, 3>{1, 1, 1})) << "0, 0, 0 is 1 January 2001";
         },
         0},
        {"extended PLU of protocol 1.3", Answer(0x58, 0, pluExpiry), protocol(3),
         [](const TSkalor& s) {
             // The same command with the older protocol reads the price over all four bytes, so
             // nothing is left over for the label format.
             EXPECT_EQ(s.Price, 0x350003E8u);
             EXPECT_EQ(s.LabelFormat, 0);
             EXPECT_EQ(s.PrefixBCType, 0);
             EXPECT_EQ(s.ExpiryDate, (std::array<uint8_t, 3>{31, 12, 25}));
         },
         0},
        {"message line", Answer(0x53, 0, std::string("Hello") + std::string(45, '\0')), nullptr,
         [](const TSkalor& s) { EXPECT_EQ(s.MessageString, u"Hello"); }, 0},
        {"refused PLU of a block", Answer(0x55, 128, Le(321, 2)), nullptr,
         [](const TSkalor& s) { EXPECT_EQ(s.PLUNumber, 321); }, 128},
        {"accepted block leaves the PLU number", Answer(0x55, 0, Le(321, 2)), [](TSkalor& s) { s.PLUNumber = 5; },
         [](const TSkalor& s) { EXPECT_EQ(s.PLUNumber, 5); }, 0},
        {"refused message of a block", Answer(0x59, 129, Le(12, 2) + Bytes({3})), nullptr,
         [](const TSkalor& s) {
             // A refused block names the message and the line that failed, so that the caller can
             // tell where to go on.
             EXPECT_EQ(s.MessageNumber, 12);
             EXPECT_EQ(s.StringNumber, 3);
         },
         129},
        {"PLU by code", Answer(0x5A, 0, Le(44, 2)), nullptr, [](const TSkalor& s) { EXPECT_EQ(s.PLUNumber, 44); }, 0},
        {"empty PLU", Answer(0x5B, 0, Le(45, 2)), nullptr, [](const TSkalor& s) { EXPECT_EQ(s.PLUNumber, 45); }, 0},
        {"PLU totals", Answer(0x60, 0, Le(100, 4) + Le(200, 4) + Le(7, 2)), nullptr,
         [](const TSkalor& s) {
             EXPECT_EQ(s.TotalSum, 100u);
             EXPECT_EQ(s.TotalWeight, 200u);
             EXPECT_EQ(s.TotalSalesCount, 7);
         },
         0},
        {"totals", Answer(0x61, 0, Le(1, 4) + Le(2, 4) + Le(3, 4)), nullptr,
         [](const TSkalor& s) {
             EXPECT_EQ(s.TotalSumWeightGoods, 1u);
             EXPECT_EQ(s.TotalSumPieceGoods, 2u);
             EXPECT_EQ(s.TotalSumAllPLU, 3u);
         },
         0},
        {"GS1 numbers", Answer(0x6C, 0, Le(0x01020304, 4)), nullptr,
         [](const TSkalor& s) { EXPECT_EQ(s.GS1PlantNumber, 0x01020304); }, 0},
        {"GS1 prefix", Answer(0x6E, 0, Le(290, 2)), nullptr, [](const TSkalor& s) { EXPECT_EQ(s.GS1BCPrefix, 290); }, 0},
        {"prefixes", Answer(0x76, 0, Bytes({21, 22, 23})), nullptr,
         [](const TSkalor& s) {
             EXPECT_EQ(s.PrefixBCWeightGoods, 21);
             EXPECT_EQ(s.PrefixBCPieceGoods, 22);
             EXPECT_EQ(s.PrefixBCTotalLabel, 23);
         },
         0},
        {"free price inverted", Answer(0x88, 0, Bytes({1})), nullptr,
         [](const TSkalor& s) { EXPECT_EQ(s.FreePriceON, 0); }, 0},
        {"free price inverted, other bits kept", Answer(0x88, 0, Bytes({2})), nullptr,
         [](const TSkalor& s) { EXPECT_EQ(s.FreePriceON, 3); }, 0},
        {"label title", Answer(0x90, 0, std::string(28, 'T')), nullptr,
         [](const TSkalor& s) { EXPECT_EQ(s.LabelTitle, std::u16string(28, u'T')); }, 0},
        {"shop name", Answer(0x94, 0, std::string("\0x", 2)), [](TSkalor& s) { s.ShopName = u"old"; },
         [](const TSkalor& s) { EXPECT_EQ(s.ShopName, u""); }, 0},
        {"advertisement cut to its width", Answer(0x96, 0, std::string(30, 'R')), nullptr,
         [](const TSkalor& s) { EXPECT_EQ(s.ReclameString, std::u16string(22, u'R')); }, 0},
        {"static text", Answer(0x99, 0, "Static"), nullptr,
         [](const TSkalor& s) { EXPECT_EQ(s.StaticTextProp, u"Static"); }, 0},
        {"short label layout", Answer(0xA0, 0, std::string(28, '\x01') + Bytes({100, 149}) + std::string(24, '\x02')),
         firmware(0x200),
         [](const TSkalor& s) {
             // The bytes at 28 and 29 are the first and last row of the barcode, both counted: 149
             // - 100 + 1 = 50.
             EXPECT_EQ(s.BCHeight, 50);
             EXPECT_EQ(s.LabelParams[47], 2);
             // The answer holds 28 + 2 + 24 = 54 bytes in both layout rows. Firmware 0x200 takes
             // the first 48, so index 47 is the last one filled, while 0x300 takes them up to
             // index 53.
             EXPECT_EQ(s.LabelParams[48], 0) << "48 bytes on older firmware";
         },
         0},
        {"long label layout", Answer(0xA0, 0, std::string(28, '\x01') + Bytes({100, 149}) + std::string(24, '\x02')),
         firmware(0x300), [](const TSkalor& s) { EXPECT_EQ(s.LabelParams[53], 2); }, 0},
        {"extended layout", Answer(0xA2, 0, std::string(40, '\x07')), nullptr,
         [](const TSkalor& s) { EXPECT_EQ(s.LabelParamsEx[39], 7); }, 0},
        {"fonts", Answer(0xA4, 0, std::string(39, '\x03')), nullptr,
         [](const TSkalor& s) { EXPECT_EQ(s.FontBlock[38], 3); }, 0},
        {"available fonts", Answer(0xA6, 0, Le(0x1234, 2)), nullptr,
         [](const TSkalor& s) { EXPECT_EQ(s.AvaibleFontsProp, 0x1234); }, 0},
        {"text lengths into the font block", Answer(0xA7, 0, std::string(9, '\x05') + std::string(26, '\x06')),
         [](TSkalor& s) { s.FontBlock.fill(9); },
         [](const TSkalor& s) {
             // The 35 bytes land in two runs: nine at 2 to 10 and 26 at 12 to 37. The block is
             // filled with 9 beforehand, so indexes 1, 11 and 38 show that the neighbours are not
             // touched.
             EXPECT_EQ(s.FontBlock[1], 9);
             EXPECT_EQ(s.FontBlock[2], 5);
             EXPECT_EQ(s.FontBlock[10], 5);
             EXPECT_EQ(s.FontBlock[11], 9);
             EXPECT_EQ(s.FontBlock[12], 6);
             EXPECT_EQ(s.FontBlock[37], 6);
             EXPECT_EQ(s.FontBlock[38], 9);
         },
         0},
        {"hot key of a price", Answer(0xB0, 0, Bytes({0}) + Le(999, 4)), nullptr,
         [](const TSkalor& s) { EXPECT_EQ(s.Price, 999u); }, 0},
        {"hot key of a PLU", Answer(0xB0, 0, Bytes({1}) + Le(12, 2)), nullptr,
         [](const TSkalor& s) { EXPECT_EQ(s.PLUNumber, 12); }, 0},
        {"hot key of type 71 mirrored", Answer(0xB0, 0, Bytes({71}) + Le(2, 4)), nullptr,
         [](const TSkalor& s) { EXPECT_EQ(s.HotkeyValue, 6); }, 0},
        {"hot key of another type", Answer(0xB0, 0, Bytes({5}) + Le(2, 4)), nullptr,
         [](const TSkalor& s) { EXPECT_EQ(s.HotkeyValue, 2); }, 0},
        {"function keys", Answer(0xB2, 0, Bytes({4})), nullptr, [](const TSkalor& s) { EXPECT_EQ(s.FuncKeyValue, 4); },
         0},
        {"picture 4 position", Answer(0xC4, 0, Bytes({10, 20})), [](TSkalor& s) { s.PictureNumber = 4; },
         [](const TSkalor& s) {
             // The position goes to a place that depends on the picture number already in the
             // object: picture 4 uses the extended layout at 2 and 3, picture 1 the plain layout
             // with its second byte at 41.
             EXPECT_EQ(s.LabelParamsEx[2], 10);
             EXPECT_EQ(s.LabelParamsEx[3], 20);
         },
         0},
        {"picture 1 position", Answer(0xC4, 0, Bytes({10, 20})), [](TSkalor& s) { s.PictureNumber = 1; },
         [](const TSkalor& s) { EXPECT_EQ(s.LabelParams[41], 20); }, 0},
        {"position of no picture", Answer(0xC4, 0, Bytes({10, 20})), [](TSkalor& s) { s.PictureNumber = 5; },
         [](const TSkalor& s) {
             // Picture 5 has no place in either layout, so the answer is accepted and nothing is
             // stored.
             EXPECT_EQ(s.LabelParams[40], 0);
             EXPECT_EQ(s.LabelParamsEx[0], 0);
         },
         0},
        {"picture 3 size", Answer(0xC5, 0, Bytes({0x40, 0x20})), [](TSkalor& s) { s.PictureNumber = 3; },
         [](const TSkalor& s) {
             EXPECT_EQ(s.Picture3Width, 64);
             EXPECT_EQ(s.Picture3Length, 32);
         },
         0},
        {"counts", Answer(0xD0, 0, Le(4000, 2)), nullptr,
         [](const TSkalor& s) {
             // 4000 is 0x0FA0: the low byte 0xA0 goes to 7 and the high byte 0x0F to 8, the same
             // order as in the answer.
             EXPECT_EQ(s.StatusRecord[7], 4000 & 0xFF);
             EXPECT_EQ(s.StatusRecord[8], 4000 >> 8);
         },
         0},
        {"message count", Answer(0xD1, 0, Le(1000, 2)), nullptr,
         [](const TSkalor& s) { EXPECT_EQ(s.StatusRecord[10], 1000 >> 8); }, 0},
        {"lines per message", Answer(0xD2, 0, Bytes({8})), nullptr,
         [](const TSkalor& s) { EXPECT_EQ(s.StatusRecord[11], 8); }, 0},
        {"lines per name", Answer(0xD3, 0, Bytes({2})), nullptr,
         [](const TSkalor& s) { EXPECT_EQ(s.StringsCountInName, 2); }, 0},
        {"summator", Answer(0xE0, 0, Le(5000, 4) + Le(300, 2) + Bytes({4})), nullptr,
         [](const TSkalor& s) {
             EXPECT_EQ(s.StatusRecord[62], 5000 & 0xFF);
             EXPECT_EQ(s.StatusRecord[66], 300 & 0xFF);
             EXPECT_EQ(s.StatusRecord[68], 4);
             // The count arrives as one byte but has two in the record, so the upper one has to be
             // 0.
             EXPECT_EQ(s.StatusRecord[69], 0);
         },
         0},
        {"transactions", Answer(0xEA, 0, Le(17, 2)), nullptr,
         [](const TSkalor& s) { EXPECT_EQ(s.TransactionsCount, 17); }, 0},
        {"transaction record", Answer(0xEB, 0, std::string(33, '\x09')), nullptr,
         [](const TSkalor& s) { EXPECT_EQ(s.TransactionRecord[32], 9); }, 0},
        {"short transaction record leaves zeros", Answer(0xEB, 0, std::string(3, '\x09')), nullptr,
         [](const TSkalor& s) { EXPECT_EQ(s.TransactionRecord[29], 0); }, 0},
        {"single bytes", Answer(0x2C, 0, Bytes({2})), nullptr, [](const TSkalor& s) { EXPECT_EQ(s.PLUAccess, 2); }, 0},
        {"a set command without a case", Answer(0x33, 0, Bytes({1, 2, 3})), nullptr,
         [](const TSkalor& s) { EXPECT_EQ(s.Price, 0u); }, 0},
        {"an unknown command", Answer(0xF0, 0, std::string(60, '\x01')), nullptr, [](const TSkalor&) {}, 0},
    };
    for (const Case& c : cases) {
        // Adds the row's name to a failure inside the loop or the lambdas, which would otherwise
        // not tell which row was at fault.
        SCOPED_TRACE(c.what);
        // All rows share one driver object, so it is reset before each. The setup has to come
        // after this, or its values would be wiped.
        object.SetDefaults();
        // The test is needed because calling an empty std::function throws.
        if (c.setup) c.setup(object);
        Decode(c.answer);
        EXPECT_EQ(object.ResultCode, c.result);
        c.check(object);
    }
}

TEST_F(DecodeTest, SingleByteFieldsByCommand) {
    struct Row {
        uint8_t command;
        // A pointer to member lets one loop check fields of the same type by name, without a
        // lambda for each command.
        const uint8_t TSkalor::*field;
    } rows[] = {
        {0x3C, &TSkalor::UseEAN5Prop},     {0x3E, &TSkalor::TurnPrintON},
        {0x48, &TSkalor::Brightness},      {0x4B, &TSkalor::UnderwinderMode},
        {0x70, &TSkalor::LabelFormat},     {0x72, &TSkalor::PrefixBCType},
        {0x74, &TSkalor::BCFormat},        {0x78, &TSkalor::PrintPPlusON},
        {0x7A, &TSkalor::PrintContinuousRibbonON}, {0x7C, &TSkalor::ControlLabelProp},
        {0x7E, &TSkalor::PrintableFields}, {0x80, &TSkalor::ChangePLUPriceON},
        {0x82, &TSkalor::WritingPLUON},    {0x84, &TSkalor::ResetPLUafterPrintON},
        {0x86, &TSkalor::RecordKeepingON}, {0x8A, &TSkalor::PrintONPLUSelectionProp},
        {0x8C, &TSkalor::UseGroupCodeAsProp}, {0x8E, &TSkalor::ResetPLUbyTimerProp},
        {0xB2, &TSkalor::FuncKeyValue},
    };
    for (const Row& r : rows) {
        Decode(Answer(r.command, 0, Bytes({0xA5})));
        // The byte is stored as it came, with no mask and no mapping: 0xA5 has bits set in both
        // halves.
        EXPECT_EQ(object.*r.field, 0xA5) << std::hex << int(r.command);
        Decode(Answer(r.command, 1, Bytes({0x11})));
        // The second answer carries other data, 0x11, so a decoder that ignored the error byte
        // would be seen here.
        EXPECT_EQ(object.*r.field, 0xA5) << "an error keeps the field " << std::hex << int(r.command);
    }
    Decode(Answer(0x4A, 0, Bytes({0x42})));
    // This command has no field of its own in the table; its byte goes into the status record at
    // 36.
    EXPECT_EQ(object.StatusRecord[36], 0x42);
}

TEST_F(DecodeTest, ShortAndFailedAnswersOnlyTakeTheTraces) {
    struct Case {
        std::string answer;
        // What the exchange had already reported when the decoder was called.
        int32_t exchange;
        // Equal to exchange in all rows: an answer without its three leading bytes has no error
        // byte to take over, and a failed exchange outweighs a complete answer.
        int32_t result;
    } cases[] = {
        {"", -1, -1},
        {"", -13, -13},
        {Bytes({0x02}), 0, 0},
        {Bytes({0x02, 0x11}), 5, 5},
        {Answer(0x11, 0, std::string(72, '\x01')), -1, -1},
    };
    for (const Case& c : cases) {
        object.SetDefaults();
        Decode(c.answer, c.exchange);
        EXPECT_EQ(object.ResultCode, c.result);
        // The default is still there. In the last row the data would have put the value 1 here if
        // it had been decoded.
        EXPECT_EQ(object.StatusRecord[0], '0');
    }
}

TEST_F(DecodeTest, AnswersOfAnyLengthStayInsideTheirBytes) {
    // L disagreeing with the length, and longer than the payload: the data read is the bytes that came.
    std::string longStatus = Bytes({0x05, 0x11, 0x00}) + std::string(300, '\x07');
    // L says 5, which would leave three data bytes, but 300 came. Index 71 is filled, so the
    // length of the string is the bound, and the bytes past the record are dropped.
    Decode(longStatus);
    EXPECT_EQ(object.StatusRecord[71], 7);
    // The opposite case: L claims 255 but only three data bytes follow. The metrics get those
    // three and the fourth stays 0.
    Decode(Bytes({0xFF, 0xFC, 0x00, 0x01, 0x01, 0x01}));
    EXPECT_EQ(object.DeviceMetrics[0], 1);
    EXPECT_EQ(object.DeviceMetrics[2], 1);
    EXPECT_EQ(object.DeviceMetrics[3], 0);
    // n is the length of the whole answer, from the three leading bytes alone up to 297. The loop
    // has no expectation of its own; it shows a read or write outside the bytes by a crash or
    // through a memory checker.
    for (size_t n = 3; n < 300; n += 7) {
        for (int command : {0x11, 0x51, 0x58, 0xA0, 0xA7, 0xB0, 0xEB, 0xFC}) {
            Decode(Bytes({static_cast<int>(n), command, 0}) + std::string(n - 3, '\x33'));
        }
    }
}

TEST_F(DecodeTest, MetricsSetTheDeviceTypeGate) {
    // Set beforehand, so that the false found below can only come from the decoder.
    object.Link->SetDeviceTypeAccepted(true);
    Decode(Answer(0xFC, 0, Bytes({1, 2})));
    // Both answers begin with 1. The one with 2 in second place closes the gate, and the one with
    // 1 there opens it again.
    EXPECT_FALSE(object.Link->DeviceTypeAccepted());
    EXPECT_EQ(object.DeviceMetrics[1], 2);
    Decode(Answer(0xFC, 0, Bytes({1, 1, 1, 4})));
    EXPECT_TRUE(object.Link->DeviceTypeAccepted());
    Decode(Answer(0xFC, 120));
    EXPECT_TRUE(object.Link->DeviceTypeAccepted()) << "a refused request changes nothing";
}

TEST_F(DecodeTest, ExchangeParamSetFollowsTheDeviceAndRemembersTheSpeed) {
    platform::FakeClock clock;
    // Put in place before the line and the driver are made, so that they run on fake time from the
    // start.
    platform::ScopedClock scopedClock(clock);
    test::FakeLine line(clock);
    // Has to come before the driver below is built, which is also why the fixture's own object,
    // built earlier, is not used here.
    auto installed = line.Install();
    TSkalor serial;  // its port object on the scripted line
    serial.Initialize();
    serial.Link->SetDeviceInterface(0);
    // An index into the speed table, not a speed: 6 stands for 115200.
    serial.BaudRate = 6;
    serial.TimeOut = 256;
    // The answer has no data. What is applied to the port comes from the two fields set above,
    // which hold what was asked of the device.
    serial.DecodeAnswer(Answer(0x14, 0));
    EXPECT_EQ(line.opens, 1);
    EXPECT_EQ(line.baud, 115200u);
    EXPECT_EQ(line.timeouts.readInterval, 256u);
    // The index is remembered, not the speed, as a 32-bit number in the fixture's store.
    EXPECT_EQ(std::get<uint32_t>(store.At(kParamKey).values.at(u"baudrate").second), 6u);
    serial.ResultCode = 0;
    serial.DecodeAnswer(Answer(0x14, 124));
    // Still the one opening from before: a refusal leaves the device at its old speed, so the port
    // must not move either.
    EXPECT_EQ(line.opens, 1);
    // Done by hand while the scripted line and the clock are still in place; they were declared
    // earlier and so go away later.
    serial.Destroy();
}

}  // namespace
}  // namespace skalor
