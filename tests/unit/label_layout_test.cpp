// The label members on the scripted serial line: the layout and font blocks with their byte properties, the
// barcode height check, the static texts in the device's code page, and the Get/Set pairs of the label
// format, barcode and print settings.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "driver/member_table.h"
#include "driver/result_codes.h"
#include "platform/codepage.h"
#include "tests/support/driver_line.h"
#include "tests/support/member_calls.h"

namespace skalor {
namespace {

using test::Bytes;

enum class Block { Base, Extended, Fonts };

// The offset counts from the start of the block, without the format byte that precedes it on the
// wire. Base offset 29 has no entry because that byte is computed when sending, and the bytes past
// the last listed offsets of the other two blocks are covered by tests of their own.
struct ByteView {
    const char16_t* name;
    Block block;
    size_t at;
};

// Every property over a byte of a block, by the offset it must address.
const ByteView kViews[] = {
    {u"LabelLength", Block::Base, 0},
    {u"GoodsNameXPos", Block::Base, 1},          {u"GoodsNameYPos", Block::Base, 2},
    {u"ShopNameXPos", Block::Base, 3},           {u"ShopNameYPos", Block::Base, 4},
    {u"DateXPos", Block::Base, 5},               {u"DateYPos", Block::Base, 6},
    {u"TimeXPos", Block::Base, 7},               {u"TimeYPos", Block::Base, 8},
    {u"ShelfLifeXPos", Block::Base, 9},          {u"ShelfLifeYPos", Block::Base, 10},
    {u"WeightXPos", Block::Base, 11},            {u"WeightYPos", Block::Base, 12},
    {u"TareXPos", Block::Base, 13},              {u"TareYPos", Block::Base, 14},
    {u"PriceXPos", Block::Base, 15},             {u"PriceYPos", Block::Base, 16},
    {u"LabelNumberXPos", Block::Base, 17},       {u"LabelNumberYPos", Block::Base, 18},
    {u"ScalesNumberXPos", Block::Base, 19},      {u"ScalesNumberYPos", Block::Base, 20},
    {u"GroupCodeXPos", Block::Base, 21},         {u"GroupCodeYPos", Block::Base, 22},
    {u"MessageXPos", Block::Base, 23},           {u"MessageYPos", Block::Base, 24},
    {u"CostXPos", Block::Base, 25},              {u"CostYPos", Block::Base, 26},
    {u"BCXPos", Block::Base, 27},                {u"BCYPos", Block::Base, 28},
    {u"InscrPackageXPos", Block::Base, 30},      {u"InscrPackageYPos", Block::Base, 31},
    {u"InscrShelfLifeXPos", Block::Base, 32},    {u"InscrShelfLifeYPos", Block::Base, 33},
    {u"InscrWeightXPos", Block::Base, 34},       {u"InscrWeightYPos", Block::Base, 35},
    {u"InscrPriceXPos", Block::Base, 36},        {u"InscrPriceYPos", Block::Base, 37},
    {u"InscrCostXPos", Block::Base, 38},         {u"InscrCostYPos", Block::Base, 39},
    {u"Picture1XPos", Block::Base, 40},          {u"Picture1YPos", Block::Base, 41},
    {u"Picture2XPos", Block::Base, 42},          {u"Picture2YPos", Block::Base, 43},
    {u"RectLeftPos", Block::Base, 44},           {u"RectUpPos", Block::Base, 45},
    {u"RectRightPos", Block::Base, 46},          {u"RectBottomPos", Block::Base, 47},
    {u"ItemCodeXPos", Block::Base, 48},          {u"ItemCodeYPos", Block::Base, 49},
    {u"PLUNumberXPos", Block::Base, 50},         {u"PLUNumberYPos", Block::Base, 51},
    {u"SumCountXPos", Block::Base, 52},          {u"SumCountYPos", Block::Base, 53},
    {u"Picture3XPos", Block::Extended, 0},       {u"Picture3YPos", Block::Extended, 1},
    {u"Picture4XPos", Block::Extended, 2},       {u"Picture4YPos", Block::Extended, 3},
    {u"ExpiryDateXPos", Block::Extended, 4},     {u"ExpiryDateYPos", Block::Extended, 5},
    {u"ManufacturedDateXPos", Block::Extended, 6}, {u"ManufacturedDateYPos", Block::Extended, 7},
    {u"BruttoXPos", Block::Extended, 8},         {u"BruttoYPos", Block::Extended, 9},
    {u"NettoXPos", Block::Extended, 10},         {u"NettoYPos", Block::Extended, 11},
    {u"CurrEquivXPos", Block::Extended, 12},     {u"CurrEquivYPos", Block::Extended, 13},
    {u"InscrExpiryXPos", Block::Extended, 14},   {u"InscrExpiryYPos", Block::Extended, 15},
    {u"InscrManufacturedXPos", Block::Extended, 16}, {u"InscrManufacturedYPos", Block::Extended, 17},
    {u"InscrBruttoXPos", Block::Extended, 18},   {u"InscrBruttoYPos", Block::Extended, 19},
    {u"StaticText1XPos", Block::Extended, 20},   {u"StaticText1YPos", Block::Extended, 21},
    {u"StaticText2XPos", Block::Extended, 22},   {u"StaticText2YPos", Block::Extended, 23},
    {u"StaticText3XPos", Block::Extended, 24},   {u"StaticText3YPos", Block::Extended, 25},
    {u"StaticText4XPos", Block::Extended, 26},   {u"StaticText4YPos", Block::Extended, 27},
    {u"StaticText5XPos", Block::Extended, 28},   {u"StaticText5YPos", Block::Extended, 29},
    {u"FontGoodsName", Block::Fonts, 0},         {u"FontShopName", Block::Fonts, 1},
    {u"FontDate", Block::Fonts, 2},              {u"FontTime", Block::Fonts, 3},
    {u"FontShelflife", Block::Fonts, 4},         {u"FontWeight", Block::Fonts, 5},
    {u"FontTare", Block::Fonts, 6},              {u"FontPrice", Block::Fonts, 7},
    {u"FontLabelNumber", Block::Fonts, 8},       {u"FontScalesNumber", Block::Fonts, 9},
    {u"FontGroupCode", Block::Fonts, 10},        {u"FontMessage", Block::Fonts, 11},
    {u"FontCost", Block::Fonts, 12},             {u"FontInscrPackage", Block::Fonts, 13},
    {u"FontInscrShelfLife", Block::Fonts, 14},   {u"FontInscrWeight", Block::Fonts, 15},
    {u"FontInscrPrice", Block::Fonts, 16},       {u"FontInscrCost", Block::Fonts, 17},
    {u"FontPLUNumber", Block::Fonts, 18},        {u"FontItemCode", Block::Fonts, 19},
    {u"FontSumCount", Block::Fonts, 20},         {u"FontExpiryDate", Block::Fonts, 21},
    {u"FontManufacturedDate", Block::Fonts, 22}, {u"FontBrutto", Block::Fonts, 23},
    {u"FontNetto", Block::Fonts, 24},            {u"FontCurrEquiv", Block::Fonts, 25},
    {u"FontInscrExpiry", Block::Fonts, 26},      {u"FontInscrManufactured", Block::Fonts, 27},
    {u"FontInscrBrutto", Block::Fonts, 28},      {u"FontStaticText1", Block::Fonts, 29},
    {u"FontStaticText2", Block::Fonts, 30},      {u"FontStaticText3", Block::Fonts, 31},
    {u"FontStaticText4", Block::Fonts, 32},      {u"FontStaticText5", Block::Fonts, 33},
};

// The commands that read and write each block, and its length on the wire of a newer device.
struct BlockCommands {
    const char16_t* get;
    const char16_t* set;
    uint8_t getCode, setCode;
    size_t size;
};
// Fonts is handled by the return after the switch, so a block added to the enum needs its own case
// or it would be tested with the font commands.
BlockCommands CommandsOf(Block b) {
    switch (b) {
    case Block::Base:
        return {u"GetLabelParams", u"SetLabelParams", 0xA0, 0xA1, 54};
    case Block::Extended:
        return {u"GetLabelParamsEx", u"SetLabelParamsEx", 0xA2, 0xA3, 40};
    case Block::Fonts:
        break;
    }
    return {u"GetFonts", u"SetFonts", 0xA4, 0xA5, 39};
}

std::string Fill(size_t n, int first) {
    std::string s;
    // Consecutive values make neighbouring bytes differ, so a byte moved by one place is noticed.
    // Past 255 the cast wraps round.
    for (size_t i = 0; i < n; ++i) s += static_cast<char>(first + i);
    return s;
}

// The bytes of a text in Windows-1251 where that is the system's page, else in the system's page.
std::string Cp1251OrAnsi(const std::string& cp1251, const std::u16string& text) {
    // On a 1251 system the expected bytes are literals, independent of the conversion under test;
    // elsewhere they come from ToAnsi, which keeps the test usable on other machines.
    return platform::AnsiCodePage() == 1251 ? cp1251 : platform::ToAnsi(text);
}

// Unlike the goods fixture this one does not connect by itself, so a test can look at the
// unconnected driver first. Expect queues one exchange, the test makes the call, and
// ExpectScriptDone confirms that what was queued took place as written.
class LabelLayoutTest : public ::testing::Test, protected test::DriverOnLine {
protected:
    // The two characters are the digits of the version the scripted device reports; the length of
    // the base block depends on them.
    void Connect(char major = '3', char minor = '1') {
        ServeConnect(major, minor);
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(test::Call(object, u"Connect"), 0);
        // Drops the writes of the connection, so that tests can count their own or require that
        // there are none.
        line.writes.clear();
    }
    // The device takes the command with the administrator password and data, and answers with error and reply.
    void Expect(uint8_t command, const std::string& data, const std::string& reply = {}, uint8_t error = 0) {
        // L is 5 + data because the command byte and the four password characters are counted too.
        // In the answer it is 2 + reply, for the command and the error code.
        Serve(Bytes({0x02, static_cast<int>(5 + data.size()), command}) + "0061" + data,
              Bytes({static_cast<int>(2 + reply.size()), command, error}) + reply);
    }
    void ExpectScriptDone() {
        EXPECT_TRUE(line.mismatches.empty()) << line.mismatches.front();
        // Catches a command that was refused inside the driver although the test expected it to
        // reach the device.
        EXPECT_TRUE(line.script.empty()) << "a scripted exchange did not happen";
    }
    // The byte a base block sends in place of byte 29: the bottom line of the barcode.
    std::string WithBottom(std::string block) const {
        // The bottom line is top + height - 1, cut to a byte: 200 + 56 - 1 = 255, and 0 + 0 - 1
        // gives 0xFF. Top and height are taken from the object at the time of the call, so use
        // this after the reads and puts the frame should reflect. The parameter is a copy; the
        // caller's block stays as it was.
        block[29] = static_cast<char>((object.LabelParams[28] + object.BCHeight - 1) & 0xFF);
        return block;
    }
    // The layout and font commands begin their data with this byte. Building it with a count of 1
    // keeps format 0 as a real byte.
    std::string Fmt() const { return std::string(1, static_cast<char>(object.LabelFormat)); }
};

// Read a block, put one property, write it back: the block sent is the block read with exactly that byte
// changed, and the property reads the answer's byte before.
TEST_F(LabelLayoutTest, APutChangesExactlyItsOwnByteOfTheBlockWrittenBack) {
    Connect();
    // A format other than 0 shows that the byte really comes from the property.
    test::Put(object, u"LabelFormat", int32_t{7});
    for (const ByteView& v : kViews) {
        SCOPED_TRACE(platform::ToUtf8(v.name));
        const BlockCommands c = CommandsOf(v.block);
        // The start value varies with the offset, so a property reading a fixed or a stale byte is
        // found out. The values stay far below 0xEE, which makes the put below a real change for
        // each property.
        const std::string read = Fill(c.size, 1 + static_cast<int>(v.at) % 3);
        Expect(c.getCode, Fmt(), read);
        ASSERT_EQ(test::Call(object, c.get), 0);
        EXPECT_EQ(test::GetLong(object, v.name), static_cast<uint8_t>(read[v.at]));
        test::Put(object, v.name, int32_t{0xEE});
        EXPECT_EQ(test::GetLong(object, v.name), 0xEE);
        std::string written = read;
        written[v.at] = static_cast<char>(0xEE);
        // Byte 29 follows the top line even though no property addresses it. The block read has
        // byte 29 one above byte 28, so the height is 2; after BCYPos is put to 0xEE the bottom
        // sent is 0xEE + 2 - 1 = 0xEF.
        Expect(c.setCode, Fmt() + (v.block == Block::Base ? WithBottom(written) : written));
        EXPECT_EQ(test::Call(object, c.set), 0);
        ExpectScriptDone();
        // Out of range: not stored, reported by the next command.
        for (int32_t bad : {256, -1}) {
            test::Put(object, v.name, bad);
            EXPECT_EQ(test::GetLong(object, v.name), 0xEE);
            // The refusal is used up by this call, so the second bad value has to raise it anew.
            // Nothing is queued, since the read must not reach the device.
            EXPECT_EQ(test::Call(object, c.get), -9);
        }
        EXPECT_TRUE(line.script.empty());
    }
}

// Version 2.x with a model other than 2 uses 48 bytes; version 3.0 or model 2 uses 54. The last
// case shows that the model alone is enough.
TEST_F(LabelLayoutTest, TheBaseBlockLengthGoesByTheDevice) {
    const struct {
        char major, minor;
        uint8_t model;
        size_t size;
    } cases[] = {{'2', '5', 1, 48}, {'2', '9', 0, 48}, {'3', '0', 1, 54}, {'2', '5', 2, 54}};
    for (const auto& c : cases) {
        SCOPED_TRACE((std::string{c.major, c.minor, ' '} + std::to_string(c.model)));
        // A case that failed may leave exchanges behind, and they would upset the connection of
        // the next one.
        line.script.clear();
        Connect(c.major, c.minor);
        // Set after Connect, so that the model of this case stands whatever the connection stored.
        object.DeviceMetrics[4] = c.model;
        // 0x77 marks the six bytes the short form must not touch, even when the device sends them.
        for (int32_t i = 48; i < 54; ++i) object.LabelParams[i] = 0x77;
        // The device's 54 bytes: only the length in force is taken.
        Expect(0xA0, Fmt(), Fill(54, 1));
        ASSERT_EQ(test::Call(object, u"GetLabelParams"), 0);
        // SumCountYPos is byte 53, the last of the long form: Fill puts 54 there, while the short
        // form leaves the marker. RectBottomPos, byte 47, is the last one both forms share.
        EXPECT_EQ(test::GetLong(object, u"SumCountYPos"), c.size == 54 ? 54 : 0x77);
        EXPECT_EQ(test::GetLong(object, u"RectBottomPos"), 48);
        Expect(0xA1, Fmt() + WithBottom(Fill(c.size, 1)));
        EXPECT_EQ(test::Call(object, u"SetLabelParams"), 0);
        ASSERT_EQ(line.writes.size(), 6u);  // ENQ, frame, ACK twice over
        // Index 4 is the frame of the second command. Its L is 5 + 1 format byte + 54 = 60, or 5 +
        // 1 + 48 = 54 for the short form.
        EXPECT_EQ(static_cast<uint8_t>(line.writes[4][1]), c.size == 54 ? 0x3C : 0x36);
        ExpectScriptDone();
    }
}

TEST_F(LabelLayoutTest, BarcodeHeightIsTheBottomLineSent) {
    Connect();
    // All zero: 0 + 0 - 1 passes and goes out as 0xFF.
    Expect(0xA1, Fmt() + std::string(29, '\0') + "\xFF" + std::string(24, '\0'));
    EXPECT_EQ(test::Call(object, u"SetLabelParams"), 0);
    ExpectScriptDone();

    // A bottom line above the top: a negative height, sent back as it came.
    std::string read(54, '\0');
    // Reading derives the height as bottom - top + 1, here 90 - 100 + 1 = -9. Sending reverses it,
    // 100 - 9 - 1 = 90, so the odd layout survives a read and a write.
    read[28] = 100;
    read[29] = 90;
    Expect(0xA0, Fmt(), read);
    ASSERT_EQ(test::Call(object, u"GetLabelParams"), 0);
    EXPECT_EQ(test::GetLong(object, u"BCHeight"), -9);
    Expect(0xA1, Fmt() + read);
    EXPECT_EQ(test::Call(object, u"SetLabelParams"), 0);
    ExpectScriptDone();

    // The object's byte 29 changes only with the next read.
    test::Put(object, u"BCHeight", int32_t{20});
    // 100 + 20 - 1 = 119 goes out, while the object still holds the 90 it read. The height
    // property is kept apart from the block and is what counts for sending.
    read[29] = 119;
    Expect(0xA1, Fmt() + read);
    EXPECT_EQ(test::Call(object, u"SetLabelParams"), 0);
    EXPECT_EQ(object.LabelParams[29], 90);
    EXPECT_EQ(test::GetLong(object, u"BCHeight"), 20);
    ExpectScriptDone();

    // A device error keeps the block and the height.
    Expect(0xA0, Fmt(), {}, 130);
    EXPECT_EQ(test::Call(object, u"GetLabelParams"), 130);
    EXPECT_EQ(test::GetLong(object, u"BCHeight"), 20);
    EXPECT_EQ(test::GetLong(object, u"BCYPos"), 100);
    // A short answer: the missing bytes become zero.
    Expect(0xA0, Fmt(), "\x05");
    EXPECT_EQ(test::Call(object, u"GetLabelParams"), 0);
    EXPECT_EQ(test::GetLong(object, u"LabelLength"), 5);
    EXPECT_EQ(test::GetLong(object, u"BCYPos"), 0);
    // Top and bottom are both zero after the short answer, so the height is 0 - 0 + 1 = 1.
    EXPECT_EQ(test::GetLong(object, u"BCHeight"), 1);
    ExpectScriptDone();
}

TEST_F(LabelLayoutTest, ATooTallBarcodeIsRefusedBeforeAnything) {
    test::Put(object, u"BCYPos", int32_t{200});
    // 200 + 57 - 1 = 256, one line more than a byte can hold.
    test::Put(object, u"BCHeight", int32_t{57});
    // The extended setter makes the same check although its block carries neither the top line nor
    // the height.
    for (const char16_t* set : {u"SetLabelParams", u"SetLabelParamsEx"}) {
        // Even unconnected, and with an out-of-range put pending, which stays pending.
        EXPECT_EQ(test::Call(object, set), -17);
        // The height check comes ahead of the connection and range checks, so the flag must still
        // be 1 afterwards for a later command to report.
        object.ParamOutOfRange = 1;
        EXPECT_EQ(test::Call(object, set), -17);
        EXPECT_EQ(object.ParamOutOfRange, 1);
        EXPECT_EQ(test::GetLong(object, u"ResultCode"), -17);
        EXPECT_EQ(test::GetText(object, u"ResultCodeDescription"), u"Неверная высота штрих-кода");
        object.ParamOutOfRange = 0;
    }
    Connect();
    object.ParamOutOfRange = 1;
    EXPECT_EQ(test::Call(object, u"SetLabelParams"), -17);
    // GetLabelParams makes no height check, so it is the first call to meet the pending refusal
    // and uses it up.
    EXPECT_EQ(test::Call(object, u"GetLabelParams"), -9);
    EXPECT_EQ(object.ParamOutOfRange, 0);
    EXPECT_TRUE(line.writes.empty());

    // 200 + 56 - 1 = 255 still fits.
    test::Put(object, u"BCHeight", int32_t{56});
    std::string block(54, '\0');
    block[28] = static_cast<char>(200);
    block[29] = static_cast<char>(255);
    Expect(0xA1, Fmt() + block);
    EXPECT_EQ(test::Call(object, u"SetLabelParams"), 0);
    // With the height back in range the extended setter goes through too; nothing was read before,
    // so its 40 bytes are still zero.
    Expect(0xA3, Fmt() + std::string(40, '\0'));
    EXPECT_EQ(test::Call(object, u"SetLabelParamsEx"), 0);
    ExpectScriptDone();

    for (int32_t bad : {256, -1}) {
        test::Put(object, u"BCHeight", bad);
        // The put refuses the value and keeps 56, so the next command reports -9, the range code,
        // and not the -17 of a barcode that is too tall.
        EXPECT_EQ(test::GetLong(object, u"BCHeight"), 56);
        EXPECT_EQ(test::Call(object, u"SetLabelParamsEx"), -9);
    }
}

TEST_F(LabelLayoutTest, TheExtendedBlockCarriesItsTestLineAndTheBytesAfter) {
    Connect();
    // The bytes run from 0x40 to 0x67. Those after byte 30 have no property in this test and must
    // come back in the frame exactly as read.
    std::string read = Fill(40, 0x40);
    // 7 reads as true but is not 0 or 1, which shows whether the raw byte or the boolean is sent
    // back.
    read[30] = 7;
    Expect(0xA2, Fmt(), read);
    ASSERT_EQ(test::Call(object, u"GetLabelParamsEx"), 0);
    EXPECT_EQ(test::GetBool(object, u"BCTestLine"), true);
    // The device's own value goes back unchanged; a put sends 1 or 0.
    Expect(0xA3, Fmt() + read);
    EXPECT_EQ(test::Call(object, u"SetLabelParamsEx"), 0);
    test::Put(object, u"BCTestLine", false);
    EXPECT_EQ(test::GetBool(object, u"BCTestLine"), false);
    read[30] = 0;
    Expect(0xA3, Fmt() + read);
    EXPECT_EQ(test::Call(object, u"SetLabelParamsEx"), 0);
    test::Put(object, u"BCTestLine", true);
    read[30] = 1;
    Expect(0xA3, Fmt() + read);
    EXPECT_EQ(test::Call(object, u"SetLabelParamsEx"), 0);
    // Boolean puts have no range to violate, so no refusal may be pending.
    EXPECT_EQ(object.ParamOutOfRange, 0);
    ExpectScriptDone();
}

// The block in the object is not tied to the format it was read for: the format current at the
// moment of the set decides where it goes. This lets a caller copy a layout by changing
// LabelFormat between the two calls.
TEST_F(LabelLayoutTest, OneFormatsLayoutWrittenIntoAnother) {
    Connect();
    test::Put(object, u"LabelFormat", int32_t{1});
    Expect(0xA0, "\x01", Fill(54, 9));
    ASSERT_EQ(test::Call(object, u"GetLabelParams"), 0);
    test::Put(object, u"LabelFormat", int32_t{2});
    Expect(0xA1, "\x02" + WithBottom(Fill(54, 9)));
    EXPECT_EQ(test::Call(object, u"SetLabelParams"), 0);
    ExpectScriptDone();
    test::Put(object, u"LabelFormat", int32_t{256});
    // The refused put keeps format 2, and the next command, whichever block it concerns, reports
    // the refusal.
    EXPECT_EQ(test::GetLong(object, u"LabelFormat"), 2);
    EXPECT_EQ(test::Call(object, u"GetFonts"), -9);
}

TEST_F(LabelLayoutTest, PictureSizesAreBytesOfTheirOwn) {
    const char16_t* sizes[] = {u"Picture1Length", u"Picture1Width", u"Picture2Length", u"Picture2Width",
                               u"Picture3Length", u"Picture3Width", u"Picture4Length", u"Picture4Width"};
    int32_t value = 10;
    // The values run from 11 to 18, one per property, so two names that shared a field would not
    // both keep their own number unnoticed at the end.
    for (const char16_t* name : sizes) {
        SCOPED_TRACE(platform::ToUtf8(name));
        test::Put(object, name, ++value);
        EXPECT_EQ(test::GetLong(object, name), value);
        test::Put(object, name, int32_t{256});
        EXPECT_EQ(test::GetLong(object, name), value);
        EXPECT_EQ(object.ParamOutOfRange, 1);
        object.ParamOutOfRange = 0;
    }
    // The eighth value, 10 + 8.
    EXPECT_EQ(object.Picture4Width, 18);
    // The sizes live outside the base block, so putting them must not disturb the layout to be
    // sent.
    EXPECT_EQ(object.LabelParams, (std::array<uint8_t, 54>{}));
}

// Fonts, text lengths and static texts.

TEST_F(LabelLayoutTest, StringsLengthOverwritesTheFontsOfTheOneLineTexts) {
    Connect();
    // Fonts start at 0x41 and lengths at 1, so the value of a byte tells which of the two answers
    // it came from.
    const std::string fonts = Fill(39, 0x41);
    Expect(0xA4, Fmt(), fonts);
    ASSERT_EQ(test::Call(object, u"GetFonts"), 0);
    // The 35 lengths go over bytes 2 to 10 and 12 to 37 of the font block: nine before the message
    // font at byte 11 and 26 after it.
    const std::string lengths = Fill(35, 1);
    Expect(0xA7, "", lengths);
    ASSERT_EQ(test::Call(object, u"GetStringsLength"), 0);
    // Goods name, shop name, message and byte 38 keep their fonts.
    EXPECT_EQ(test::GetLong(object, u"FontGoodsName"), 0x41);
    EXPECT_EQ(test::GetLong(object, u"FontShopName"), 0x42);
    EXPECT_EQ(test::GetLong(object, u"FontMessage"), 0x4C);
    EXPECT_EQ(test::GetLong(object, u"FontDate"), 1);
    EXPECT_EQ(test::GetLong(object, u"FontGroupCode"), 9);
    EXPECT_EQ(test::GetLong(object, u"FontCost"), 10);
    // Byte 33 is the 22nd after the message font, so it gets 9 + 22 = 31.
    EXPECT_EQ(test::GetLong(object, u"FontStaticText5"), 31);
    // The same merge built by hand: 2 + 9 + 1 + 26 + 1 = 39 bytes. SetFonts sends the mixture, so
    // a caller who wants the fonts back has to read them again first.
    const std::string sent = fonts.substr(0, 2) + lengths.substr(0, 9) + fonts[11] + lengths.substr(9) + fonts[38];
    Expect(0xA5, Fmt() + sent);
    EXPECT_EQ(test::Call(object, u"SetFonts"), 0);
    ExpectScriptDone();

    // A device error keeps them.
    Expect(0xA4, Fmt(), {}, 131);
    EXPECT_EQ(test::Call(object, u"GetFonts"), 131);
    // The length stored over this font is still there, so the failed read neither restored nor
    // cleared the block.
    EXPECT_EQ(test::GetLong(object, u"FontDate"), 1);
    ExpectScriptDone();
}

TEST_F(LabelLayoutTest, AvailableFontsAreAWord) {
    Connect();
    Expect(0xA6, "", "\x34\x12");
    EXPECT_EQ(test::Call(object, u"GetAvaibleFonts"), 0);
    // Two bytes, low one first: 0x34 0x12 is 0x1234.
    EXPECT_EQ(test::GetLong(object, u"AvaibleFontsProp"), 0x1234);
    Expect(0xA6, "", "", 120);
    EXPECT_EQ(test::Call(object, u"GetAvaibleFonts"), 120);
    // The failed read carries no data, yet the value is not cleared.
    EXPECT_EQ(test::GetLong(object, u"AvaibleFontsProp"), 0x1234);
    ExpectScriptDone();
}

TEST_F(LabelLayoutTest, StaticTextsTravelInTheDevicePageCutOrFilledTo30Bytes) {
    Connect();
    // The line number is the first data byte of both static text commands, hence the \x03 in front
    // of the frames below.
    object.StringNumber = 3;
    const struct {
        int32_t codePage;
        std::u16string text;
        std::string sent;
    } cases[] = {
        // The device's page 0 is the system's: Windows-1251 unless the machine has another.
        {-1, u"Сыр", Cp1251OrAnsi("\xD1\xFB\xF0", u"Сыр") + std::string(27, '\0')},
        {-1, std::u16string(40, u'x'), std::string(30, 'x')},
        {-1, u"", std::string(30, '\0')},
        {13, u"ΑΒΓ", "\xC1\xC2\xC3" + std::string(27, '\0')},  // a national page by the CodePage setting
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.text));
        object.CodePage = c.codePage;
        test::Put(object, u"StaticTextProp", c.text);
        // The property returns the text uncut, even the one of 40 characters; cutting to 30 bytes
        // and filling with zeros happen only in the frame.
        EXPECT_EQ(test::GetText(object, u"StaticTextProp"), c.text);
        Expect(0x9A, "\x03" + c.sent);
        EXPECT_EQ(test::Call(object, u"SetStaticText"), 0);
        ExpectScriptDone();
    }

    // Back to the device's own page, since the last case above left the national one set and the
    // answers below are not in it.
    object.CodePage = -1;
    const struct {
        std::string answer;
        std::u16string text;
    } answers[] = {
        {std::string(30, 'a'), std::u16string(30, u'a')},
        {"\xD1\xFB\xF0\xEE\xEA" + std::string(1, '\0') + "tail", platform::FromAnsi("\xD1\xFB\xF0\xEE\xEA")},
        {"", u""},
    };
    // Three ways a text can end: at the full 30 bytes with no terminator, at a zero byte with the
    // rest ignored, and at once when the answer carries no data.
    for (const auto& a : answers) {
        Expect(0x99, "\x03", a.answer);
        EXPECT_EQ(test::Call(object, u"GetStaticText"), 0);
        EXPECT_EQ(test::GetText(object, u"StaticTextProp"), a.text);
    }
    Expect(0x99, "\x03", "", 124);
    EXPECT_EQ(test::Call(object, u"GetStaticText"), 124);
    EXPECT_EQ(test::GetText(object, u"StaticTextProp"), u"");
    ExpectScriptDone();
}

// The single-value settings.

TEST_F(LabelLayoutTest, AGetStoresTheDevicesBytesAndTheSetSendsThemBack) {
    // The answer doubles as the data expected from the setter, so a row describes a full round
    // trip. For PrintPPlusON the device sends 2: the property reads true, and the 2 must go back,
    // not 1. The GS1 number uses the top bit of its four bytes to show that it is read as signed.
    const struct {
        const char16_t* get;
        const char16_t* set;
        uint8_t getCode, setCode;
        const char16_t* property;
        std::string answer;
        Value value;
    } cases[] = {
        {u"GetLabelFormat", u"SetLabelFormat", 0x70, 0x71, u"LabelFormat", "\x09", int32_t{9}},
        {u"GetPrefixBCType", u"SetPrefixBCType", 0x72, 0x73, u"PrefixBCType", "\x03", int32_t{3}},
        {u"GetBCFormat", u"SetBCFormat", 0x74, 0x75, u"BCFormat", "\xF5", int32_t{0xF5}},
        {u"GetPrintPPlusMode", u"SetPrintPPlusMode", 0x78, 0x79, u"PrintPPlusON", "\x02", true},
        {u"GetPrintContinuousRibbonMode", u"SetPrintContinuousRibbonMode", 0x7A, 0x7B, u"PrintContinuousRibbonON",
         "\x01", true},
        {u"GetControlLabelMode", u"SetControlLabelMode", 0x7C, 0x7D, u"ControlLabelProp", "\x07", int32_t{7}},
        {u"GetPrintableFields", u"SetPrintableFields", 0x7E, 0x7F, u"PrintableFields", "\xA5", int32_t{0xA5}},
        {u"GetGS1Number", u"SetGS1Number", 0x6C, 0x6D, u"GS1PlantNumber", Bytes({0, 0, 0, 0x80}), int32_t{INT_MIN}},
        {u"GetGS1Prefix", u"SetGS1Prefix", 0x6E, 0x6F, u"GS1BCPrefix", "\x34\x12", int32_t{0x1234}},
        {u"GetUseEAN5", u"SetUseEAN5", 0x3C, 0x3D, u"UseEAN5Prop", "\x01", int32_t{1}},
    };
    Connect();
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.get));
        // These reads send no data at all, not even the label format.
        Expect(c.getCode, "", c.answer);
        EXPECT_EQ(test::Call(object, c.get), 0);
        EXPECT_EQ(test::Get(object, c.property), c.value);
        Expect(c.setCode, c.answer);
        EXPECT_EQ(test::Call(object, c.set), 0);
        // A device error leaves the value; a short answer reads as zeros.
        Expect(c.getCode, "", "", 125);
        EXPECT_EQ(test::Call(object, c.get), 125);
        // The value compared is the one stored by the successful read above, so a failed answer
        // must not have cleared it.
        EXPECT_EQ(test::Get(object, c.property), c.value);
        Expect(c.getCode, "", "");
        EXPECT_EQ(test::Call(object, c.get), 0);
        // The expected zero has to be of the same kind as the property, because Value also
        // compares which type it holds.
        EXPECT_EQ(test::Get(object, c.property), std::holds_alternative<bool>(c.value) ? Value{false} : Value{0});
        ExpectScriptDone();
    }
}

// One read fills all three prefixes, but writing takes one call per prefix. The setters share
// command 0x77 and differ in its first data byte: 0 for weight, 1 for piece goods and 2 for the
// total label.
TEST_F(LabelLayoutTest, ThreePrefixesOneReadOneCommandToSet) {
    Connect();
    Expect(0x76, "", "\x14\x15\x16");
    ASSERT_EQ(test::Call(object, u"GetPrefixBC"), 0);
    EXPECT_EQ(test::GetLong(object, u"PrefixBCWeightGoods"), 0x14);
    EXPECT_EQ(test::GetLong(object, u"PrefixBCPieceGoods"), 0x15);
    EXPECT_EQ(test::GetLong(object, u"PrefixBCTotalLabel"), 0x16);
    // Only the total is changed, so the other two setters show that they send what was read.
    test::Put(object, u"PrefixBCTotalLabel", int32_t{29});
    // Bytes is needed for the leading zero: a string literal that starts with \x00 would turn into
    // an empty string.
    Expect(0x77, Bytes({0x00, 0x14}));
    EXPECT_EQ(test::Call(object, u"SetWeightPrefixBC"), 0);
    Expect(0x77, "\x01\x15");
    EXPECT_EQ(test::Call(object, u"SetPiecePrefixBC"), 0);
    Expect(0x77, Bytes({0x02, 29}));
    EXPECT_EQ(test::Call(object, u"SetTotalPrefixBC"), 0);
    ExpectScriptDone();
    // One byte only: the other two are zero.
    Expect(0x76, "", "\x2A");
    ASSERT_EQ(test::Call(object, u"GetPrefixBC"), 0);
    EXPECT_EQ(test::GetLong(object, u"PrefixBCWeightGoods"), 0x2A);
    EXPECT_EQ(test::GetLong(object, u"PrefixBCPieceGoods"), 0);
    EXPECT_EQ(test::GetLong(object, u"PrefixBCTotalLabel"), 0);
    ExpectScriptDone();
}

TEST_F(LabelLayoutTest, PutsOfTheSettingsByKind) {
    // One label check byte, two views.
    test::Put(object, u"ControlLabelProp", int32_t{7});
    // Any value other than 0 counts as on, but switching it on writes 1, so the 7 is lost; the
    // numeric property is the one to use for keeping it.
    EXPECT_EQ(test::GetBool(object, u"ControlLabelON"), true);
    test::Put(object, u"ControlLabelON", true);
    EXPECT_EQ(test::GetLong(object, u"ControlLabelProp"), 1);
    test::Put(object, u"ControlLabelON", false);
    EXPECT_EQ(test::GetLong(object, u"ControlLabelProp"), 0);
    for (const char16_t* flag : {u"PrintPPlusON", u"PrintContinuousRibbonON"}) {
        test::Put(object, flag, true);
        EXPECT_EQ(test::GetBool(object, flag), true);
    }
    // The fields behind these booleans are numbers, and a put of true stores 1.
    EXPECT_EQ(object.PrintPPlusON, 1);
    EXPECT_EQ(object.PrintContinuousRibbonON, 1);

    // Any plant number, the whole 32 bits.
    for (int32_t n : {-1, INT_MIN, INT_MAX}) {
        // There is no range check here: negative numbers are stored as they are and raise no
        // refusal, as the flag test below confirms.
        test::Put(object, u"GS1PlantNumber", n);
        EXPECT_EQ(test::GetLong(object, u"GS1PlantNumber"), n);
    }
    test::Put(object, u"GS1BCPrefix", int32_t{65535});
    EXPECT_EQ(object.ParamOutOfRange, 0);

    const struct {
        const char16_t* name;
        int32_t limit;
    } ranges[] = {
        {u"PrefixBCType", 255},       {u"BCFormat", 255},         {u"PrefixBCWeightGoods", 255},
        {u"PrefixBCPieceGoods", 255}, {u"PrefixBCTotalLabel", 255}, {u"ControlLabelProp", 255},
        {u"PrintableFields", 255},    {u"UseEAN5Prop", 255},      {u"LabelFormat", 255},
        {u"GS1BCPrefix", 65535},
    };
    // For each property the limit itself is taken, while limit + 1 and -1 are refused and leave
    // the limit in place.
    for (const auto& r : ranges) {
        SCOPED_TRACE(platform::ToUtf8(r.name));
        test::Put(object, r.name, r.limit);
        EXPECT_EQ(test::GetLong(object, r.name), r.limit);
        EXPECT_EQ(object.ParamOutOfRange, 0);
        for (int32_t bad : {r.limit + 1, -1}) {
            test::Put(object, r.name, bad);
            EXPECT_EQ(test::GetLong(object, r.name), r.limit);
            EXPECT_EQ(object.ParamOutOfRange, 1);
            // Reset by hand, since no command is called here that would use up the refusal.
            object.ParamOutOfRange = 0;
        }
    }
}

// The counterpart of the round trips above: the values come from puts alone, with no read before
// the set.
TEST_F(LabelLayoutTest, SetsAfterPutsSendThePutValues) {
    Connect();
    test::Put(object, u"ControlLabelProp", int32_t{7});
    Expect(0x7D, "\x07");
    EXPECT_EQ(test::Call(object, u"SetControlLabelMode"), 0);
    // -1 goes out as four bytes of 0xFF, the full 32-bit pattern.
    test::Put(object, u"GS1PlantNumber", int32_t{-1});
    Expect(0x6D, "\xFF\xFF\xFF\xFF");
    EXPECT_EQ(test::Call(object, u"SetGS1Number"), 0);
    test::Put(object, u"PrintPPlusON", true);
    Expect(0x79, "\x01");
    EXPECT_EQ(test::Call(object, u"SetPrintPPlusMode"), 0);
    ExpectScriptDone();
    // Forgets the frames of the accepted sets, so that the last check speaks only of the refused
    // one.
    line.writes.clear();
    test::Put(object, u"GS1BCPrefix", int32_t{65536});
    EXPECT_EQ(test::GetLong(object, u"GS1BCPrefix"), 0);
    EXPECT_EQ(test::Call(object, u"SetGS1Prefix"), -9);
    EXPECT_TRUE(line.writes.empty());
}

// Every command of these groups: -20 unconnected, -9 once for a pending put, nothing sent either way.
TEST_F(LabelLayoutTest, EveryCommandKeepsTheConnectionAndRangeGates) {
    const char16_t* commands[] = {
        u"GetLabelParams",   u"SetLabelParams",    u"GetLabelParamsEx",   u"SetLabelParamsEx",
        u"GetFonts",         u"SetFonts",          u"GetAvaibleFonts",    u"GetStringsLength",
        u"GetStaticText",    u"SetStaticText",     u"GetLabelFormat",     u"SetLabelFormat",
        u"GetPrefixBCType",  u"SetPrefixBCType",   u"GetBCFormat",        u"SetBCFormat",
        u"GetPrefixBC",      u"SetWeightPrefixBC", u"SetPiecePrefixBC",   u"SetTotalPrefixBC",
        u"GetPrintPPlusMode", u"SetPrintPPlusMode", u"GetPrintContinuousRibbonMode",
        u"SetPrintContinuousRibbonMode", u"GetControlLabelMode", u"SetControlLabelMode",
        u"GetPrintableFields", u"SetPrintableFields", u"GetGS1Number",   u"SetGS1Number",
        u"GetGS1Prefix",     u"SetGS1Prefix",      u"GetUseEAN5",         u"SetUseEAN5",
    };
    // This loop has to run before Connect, while the driver is still in its initial state.
    for (const char16_t* name : commands) {
        SCOPED_TRACE(platform::ToUtf8(name));
        EXPECT_EQ(test::Call(object, name), -20);
    }
    Connect();
    for (const char16_t* name : commands) {
        SCOPED_TRACE(platform::ToUtf8(name));
        // The refused property has nothing to do with most of the commands: the pending refusal
        // belongs to the object, and whichever command comes next reports it. That call also
        // clears it, so the put is repeated for each name.
        test::Put(object, u"FontPrice", int32_t{256});
        EXPECT_EQ(test::Call(object, name), -9);
        EXPECT_EQ(object.ParamOutOfRange, 0);
    }
    EXPECT_TRUE(line.writes.empty());
}

}  // namespace
}  // namespace skalor
