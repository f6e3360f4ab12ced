// The goods-table upload over scripted driver members: the members it calls in order, per package and per
// series, and what it reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/addin8_class_fixture.h"

namespace skalor::addin8 {
namespace {

// The strings go in as raw attribute text without escaping, so a caller writes its own quotes and
// can pass a bad value as it stands.
std::u16string Table(std::initializer_list<const char16_t*> records) {
    std::u16string t = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><Goods>";
    for (const char16_t* r : records) t += u"<record " + std::u16string(r) + u"/>";
    return t + u"</Goods>";
}

// n rows without descriptions, PLU 1 to n.
std::u16string Rows(int n) {
    // Unlike Table, this writes no XML declaration, so documents with and without one both reach
    // the upload. A row without a description puts MessageNumber=0 and sends no message.
    std::u16string t = u"<Goods>";
    for (int i = 1; i <= n; ++i) t += u"<record plu=\"" + platform::FromUtf8(std::to_string(i)) + u"\" price=\"1\"/>";
    return t + u"</Goods>";
}

// Members.Only compares each log line with these names and keeps the log's order, so the order of
// this list has no effect. Puts and the calls that fill or clear a buffer are left out.
const std::initializer_list<const char*> kSends = {"SetLoadMode", "SetDate", "SetTime", "SetPLUBlockData",
                                                   "SetPLUData", "SetMessageBlockData", "SetMessageData"};

class Upload : public Class1C {
protected:
    // An opened device with the host's parameters.
    std::u16string OpenWith(bool quickLoad, bool syncTime) {
        EXPECT_TRUE(driver->SetParameter(u"QuickLoad", quickLoad));
        EXPECT_TRUE(driver->SetParameter(u"SyncTime", syncTime));
        const std::u16string id = OpenDevice();
        // What opening the device logged is dropped, from the members' log and from the driver's
        // own, so a test sees just what its upload adds. LogLines hands out the lines written
        // since its last call, which is why calling it and ignoring the result empties it.
        members.log.clear();
        LogLines();
        return id;
    }
    std::vector<std::string> Sends() const { return members.Only(kSends); }
};

TEST_F(Upload, OneRowInBlockModeWithItsMessage) {
    const std::u16string id = OpenWith(false, false);
    ASSERT_TRUE(driver->UploadGoods(
        id,
        Table({u"plu=\"1\" code=\"101\" name=\"Молоко пастеризованное 3,2% жирности 1 литр\" price=\"12,50\" "
               u"description=\"Хранить при +4 градусах\" shelflife=\"5\""}),
        u"last"));
    // The texts pass the ANSI page on their way.
    auto ansi = [](const char16_t* text) { return platform::ToUtf8(test::ThroughAnsi(text)); };
    // The order matters: the properties of a record are put before AddPLUToBlock takes them, and
    // the goods go out before the messages. The name's first 28 characters go to NameFirst and the
    // rest to NameSecond. The price "12,50" is read with its decimal comma and logged with four
    // decimals. The message takes the number of the PLU, 1, not the item code 101. It fills one
    // line of the four in StringsCountInMessage, and the other three are put as empty strings.
    // Each block is cleared before it is filled and again after it is sent.
    EXPECT_EQ(members.log, (std::vector<std::string>{
                               "ClearBlock", "PLUNumber=1", "ItemCode=101", "NameFirst=" + ansi(u"Молоко пастеризованное 3,2% "),
                               "NameSecond=" + ansi(u"жирности 1 литр"), "Price=12.5000", "MessageNumber=1", "ShelfLife=5",
                               "AddPLUToBlock", "SetPLUBlockData", "ClearBlock", "ClearMessageBlock",
                               "MessageNumber=1", "StringNumber=1", "MessageString=" + ansi(u"Хранить при +4 градусах"),
                               "AddMessageToBlock", "MessageNumber=1", "StringNumber=2", "MessageString=",
                               "AddMessageToBlock", "MessageNumber=1", "StringNumber=3", "MessageString=",
                               "AddMessageToBlock", "MessageNumber=1", "StringNumber=4", "MessageString=",
                               "AddMessageToBlock", "SetMessageBlockData", "ClearMessageBlock"}));
    EXPECT_EQ(LogLines(), std::vector<std::string>{"  UploadGoods(" + platform::ToUtf8(id) + ", 1 товаров, last) = 0"});
}

TEST_F(Upload, BlocksOfSixRecordsAndEightLines) {
    const std::u16string id = OpenWith(false, false);
    // Seven rows make one full block of six and a second block of one, hence two sends for seven
    // AddPLUToBlock calls.
    ASSERT_TRUE(driver->UploadGoods(id, Rows(7), u""));
    EXPECT_EQ(members.Count("AddPLUToBlock"), 7u);
    EXPECT_EQ(Sends(), (std::vector<std::string>{"SetPLUBlockData", "SetPLUBlockData"}));
    EXPECT_EQ(members.Only({"MessageNumber"}), std::vector<std::string>(7, "MessageNumber=0"));

    // Three descriptions of five lines each after the wrap at 50: a block of eight lines and one of four.
    members.log.clear();
    // Two words with their space take 91 characters, more than the 50 of a line, so each line
    // holds one word and five words make five lines.
    const std::u16string word(45, u'w');
    const std::u16string description = word + u" " + word + u" " + word + u" " + word + u" " + word;
    std::vector<std::u16string> rows;
    for (const char16_t* plu : {u"1", u"2", u"3"}) {
        // The vector owns the row texts because Table takes bare pointers; they must live until
        // Table has copied them.
        rows.push_back(u"plu=\"" + std::u16string(plu) + u"\" description=\"" + description + u"\"");
    }
    ASSERT_TRUE(driver->UploadGoods(id, Table({rows[0].c_str(), rows[1].c_str(), rows[2].c_str()}), u""));
    EXPECT_EQ(members.Count("AddMessageToBlock"), 12u);
    // The wrap leaves the space after the word at the end of its line. The fourth line has one
    // too, as the dropped fifth word follows it.
    const std::string line = "MessageString=" + platform::ToUtf8(word) + " ";
    std::vector<std::string> lines(4, line);
    // Each of the three messages gives four lines, twelve in all: the first two messages fill a
    // block of eight, and the third goes out in a block of four.
    std::vector<std::string> want = lines;
    want.insert(want.end(), lines.begin(), lines.end());
    want.push_back("SetMessageBlockData");
    want.insert(want.end(), lines.begin(), lines.end());
    want.push_back("SetMessageBlockData");
    EXPECT_EQ(members.Only({"SetMessageBlockData", "MessageString"}), want) << "a fifth line is dropped";

    // Below protocol 1.4 each line is its own command.
    members.values[u"UMinorProtocolVersion"] = int32_t{3};
    members.log.clear();
    ASSERT_TRUE(driver->UploadGoods(id, Table({rows[0].c_str()}), u""));
    // The protocol version changes just the messages here: the one row still goes as a block,
    // followed by one SetMessageData for each of the four lines kept.
    EXPECT_EQ(Sends(), (std::vector<std::string>{"SetPLUBlockData", "SetMessageData", "SetMessageData",
                                                 "SetMessageData", "SetMessageData"}));
}

TEST_F(Upload, AMessageTheDeviceDoesNotHave) {
    const std::u16string id = OpenWith(false, false);
    members.values[u"MessagesCount"] = int32_t{5};
    // The message number is the PLU number, and the count is the highest one allowed: with
    // MessagesCount 5, PLU 5 passes and PLU 6 gives -22.
    EXPECT_FALSE(driver->UploadGoods(id, Table({u"plu=\"5\" description=\"x\"", u"plu=\"6\" description=\"y\""}), u""));
    EXPECT_EQ(driver->LastResult, -22);
    EXPECT_EQ(driver->LastErrorText, u"Неверный номер сообщения");
    // PLU 5 has put its four lines into the buffer before PLU 6 is refused. Four lines do not fill
    // a block of eight, so none has gone out by then.
    EXPECT_EQ(members.Count("AddMessageToBlock"), 4u);
    EXPECT_EQ(members.Count("SetMessageBlockData"), 0u) << "the lines collected are not sent";
}

TEST_F(Upload, OlderDevicesOneRecordAtATimeAndNoQuickLoad) {
    const std::u16string id = OpenWith(true, true);
    // The version is changed after the device was opened, so the upload has to work from the value
    // the member gives now.
    members.values[u"VersionSk"] = std::u16string(u"2.0");
    ASSERT_TRUE(driver->UploadGoods(id, Rows(3), u"last"));
    // One package named "last" is the start and the end of its series. The clock is set before the
    // goods, and SetLoadMode is absent although QuickLoad is on.
    EXPECT_EQ(Sends(), (std::vector<std::string>{"SetDate", "SetTime", "SetPLUData", "SetPLUData", "SetPLUData"}));
    EXPECT_EQ(members.Count("AddPLUToBlock"), 0u);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"  SetDateTime(1)", "  UploadGoods(" + platform::ToUtf8(id) +
                                                                            ", 3 товаров, last) = 0"}));
}

TEST_F(Upload, QuickLoadAndClockAtTheEndsOfEverySeries) {
    const std::u16string id = OpenWith(true, true);
    // The second round shows that "last" really ends a series: the next package switches the mode
    // and sets the clock again.
    for (int series = 0; series < 2; ++series) {
        members.log.clear();
        ASSERT_TRUE(driver->UploadGoods(id, Rows(1), u"first"));
        EXPECT_EQ(members.Only({"QuickLoadON", "SetLoadMode", "SetDate", "SetTime"}),
                  (std::vector<std::string>{"QuickLoadON=true", "SetLoadMode", "SetDate", "SetTime"}))
            << "series " << series;
        members.log.clear();
        // A package in the middle of a series sends its goods and repeats neither the load mode
        // nor the clock.
        ASSERT_TRUE(driver->UploadGoods(id, Rows(1), u"more"));
        EXPECT_EQ(Sends(), std::vector<std::string>{"SetPLUBlockData"});
        members.log.clear();
        ASSERT_TRUE(driver->UploadGoods(id, Rows(1), u"last"));
        EXPECT_EQ(members.Only({"QuickLoadON", "SetLoadMode", "SetDate", "SetTime"}),
                  (std::vector<std::string>{"QuickLoadON=false", "SetLoadMode"}));
    }
    const auto lines = LogLines();
    EXPECT_EQ(lines[0], "  SetLoadMode(1)");
    EXPECT_EQ(lines[1], "  SetDateTime(1)");
    EXPECT_EQ(lines[4], "  SetLoadMode(0)");

    // A device already in the quick load mode is not switched again; the last package still switches it off.
    members.values[u"Mode"] = int32_t{0x4000};
    members.log.clear();
    ASSERT_TRUE(driver->UploadGoods(id, Rows(1), u"last"));
    EXPECT_EQ(members.Only({"QuickLoadON", "SetLoadMode"}), (std::vector<std::string>{"QuickLoadON=false", "SetLoadMode"}));
}

TEST_F(Upload, ABadRowSendsNothingAndNamesItsRecord) {
    const std::u16string id = OpenWith(true, true);
    // Rows 1 and 2 are good, yet the log stays empty: the whole table is read and checked before
    // the first command. Records are counted from 1 in the error text.
    EXPECT_FALSE(driver->UploadGoods(id, Table({u"plu=\"1\"", u"plu=\"2\"", u"plu=\"3\" shelflife=\"5 days\""}), u"last"));
    EXPECT_EQ(driver->LastResult, -24);
    EXPECT_EQ(driver->LastErrorText, u"Неверное значение shelflife='5 days' в записи 3 таблицы товаров");
    EXPECT_EQ(members.log, std::vector<std::string>{}) << "nothing sent, not even the load mode";
    EXPECT_TRUE(driver->GoodsList.empty());

    // A table that cannot be read as XML gives -23, whether a tag is left open, a DOCTYPE is
    // present or there is no markup; a readable table with a bad value gives -24.
    const char16_t* bad[] = {u"<Goods><record plu=\"1\"></Goods>", u"<!DOCTYPE G SYSTEM \"x.dtd\"><G/>", u"just text"};
    for (const char16_t* table : bad) {
        EXPECT_FALSE(driver->UploadGoods(id, table, u"last"));
        EXPECT_EQ(driver->LastResult, -23);
        EXPECT_EQ(members.log, std::vector<std::string>{});
    }
    // Too large a price for a protocol 1.4 device at two decimals.
    TSkalor& d = Opened(id);
    d.DeviceMetrics[2] = 1;
    d.DeviceMetrics[3] = 4;
    // With the divisor 100 the price 167772.16 becomes 16777216, which is 2^24 and one more than
    // three bytes hold. The good price in row 1 is not sent either.
    d.PriceDivisor = 100;
    EXPECT_FALSE(driver->UploadGoods(id, Table({u"plu=\"1\" price=\"100\"", u"plu=\"2\" price=\"167772.16\""}), u""));
    EXPECT_EQ(driver->LastErrorText, u"Цена 167772.16 товара PLU 2 больше, чем допускают весы");
    EXPECT_EQ(members.log, std::vector<std::string>{});
    // The series starts again with the next package.
    ASSERT_TRUE(driver->UploadGoods(id, Rows(1), u""));
    // The refused packages did not use up the start of the series, so this one still switches the
    // mode and sets the clock.
    EXPECT_EQ(members.Only({"QuickLoadON", "SetDate"}), (std::vector<std::string>{"QuickLoadON=true", "SetDate"}));
}

TEST_F(Upload, AnEarlierFailureIsNotTheUploads) {
    const std::u16string id = OpenWith(false, false);
    // This leaves an error behind in the driver; the upload has to start from a clear result, or
    // it would report a failure that is not its own.
    EXPECT_FALSE(driver->Close(u"IDSTALE"));
    EXPECT_TRUE(driver->UploadGoods(id, Rows(2), u"last"));
    EXPECT_EQ(driver->LastResult, 0);
    EXPECT_EQ(Sends(), std::vector<std::string>{"SetPLUBlockData"});
    // An ID not in the list parses nothing: the log counts the rows of the package before.
    LogLines();
    EXPECT_FALSE(driver->UploadGoods(u"IDSTALE", Rows(5), u"last"));
    EXPECT_EQ(driver->LastResult, -20);
    EXPECT_EQ(LogLines(), std::vector<std::string>{"  UploadGoods(IDSTALE, 2 товаров, last) = -20"});
}

TEST_F(Upload, AFailedSeriesLeavesNoQuickLoadBehind) {
    // After the first three codes the upload still switches the quick load off. After -1 and -20
    // it sends nothing more; -20 is also the result for an ID that is not in the list.
    const struct {
        int32_t code;
        bool switchedOff;
    } cases[] = {{5, true}, {-15, true}, {-9, true}, {-1, false}, {-20, false}};
    for (const auto& c : cases) {
        const std::u16string id = OpenWith(true, false);
        // The first block answers 0 and the second one the error. Twelve rows make exactly these
        // two blocks, so the failure comes in the middle of the series.
        members.results[u"SetPLUBlockData"] = {0, c.code};
        EXPECT_FALSE(driver->UploadGoods(id, Rows(12), u""));
        // The two calls that switch the mode off answer 0, and that must not replace the code of
        // the failure.
        EXPECT_EQ(driver->LastResult, c.code);
        EXPECT_EQ(members.Count("SetPLUBlockData"), 2u) << "the series stops at its first error";
        std::vector<std::string> want = {"QuickLoadON=true", "SetLoadMode"};
        if (c.switchedOff) want.insert(want.end(), {"QuickLoadON=false", "SetLoadMode"});
        EXPECT_EQ(members.Only({"QuickLoadON", "SetLoadMode"}), want) << c.code;
        // The last code of a script repeats, so without this the good package after the loop would
        // fail too.
        members.results.clear();
    }
    // An error in a package after the first one too.
    const std::u16string id = OpenWith(true, false);
    ASSERT_TRUE(driver->UploadGoods(id, Rows(1), u""));
    members.log.clear();
    members.results[u"SetPLUBlockData"] = {160};
    EXPECT_FALSE(driver->UploadGoods(id, Rows(1), u""));
    // The package before switched the mode on, and its log was cleared. The error alone causes the
    // switch back, as neither package is named "last".
    EXPECT_EQ(members.Only({"QuickLoadON", "SetLoadMode"}), (std::vector<std::string>{"QuickLoadON=false", "SetLoadMode"}));
}

TEST_F(Upload, AnErrorInsideAMemberIsReported) {
    const std::u16string id = OpenWith(true, false);
    // QuickLoad is on so that the upload reads Mode. The exception must not leave UploadGoods: it
    // becomes -25, with its text appended to the message.
    members.raising.insert(u"Mode");
    EXPECT_FALSE(driver->UploadGoods(id, Rows(1), u"last"));
    EXPECT_EQ(driver->LastResult, -25);
    EXPECT_EQ(driver->LastErrorText, u"Ошибка при выгрузке товаров: a member failed");
}

}  // namespace
}  // namespace skalor::addin8
