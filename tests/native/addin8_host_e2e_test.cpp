// A host that plays 1C:Enterprise 8 over the portable class, against the simulated scale over UDP on loopback:
// every contract member, the documents, the actions and uploads of small and large tables, read back from the
// scale through the driver. Members of the driver that are not built yet skip what needs them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addin8/documents.h"
#include "addin8/skalor1c21.h"
#include "driver/member_table.h"
#include "platform/codepage.h"
#include "sim/udp_sim.h"
#include "tests/support/driver_fixture.h"
#include "tests/support/loopback_port.h"

namespace skalor::addin8 {
namespace {

using test::FreePort;

// Whether the driver has these members' behaviour.
bool Built(std::initializer_list<const char16_t*> names) {
    // An unknown name and a name without a binding count alike, and one of them is enough for
    // false, so a test that asks here skips unless its whole list is ready.
    for (const char16_t* n : names) {
        const Member* m = FindMember(n);
        if (!m || !m->binding) return false;
    }
    return true;
}

// The array behind a namespace-scope initializer_list lives as long as the list itself, so Built
// can still walk it when the test runs.
const std::initializer_list<const char16_t*> kUploadMembers = {
    u"Mode",        u"Price",          u"PLUNumber",     u"ItemCode",         u"NameFirst",       u"NameSecond",
    u"MessageNumber", u"ShelfLife",    u"StringNumber",  u"MessageString",    u"MessagesCount",   u"StringsCountInMessage",
    u"SetPLUData",  u"SetMessageData", u"QuickLoadON",   u"SetLoadMode",      u"ClearBlock",      u"AddPLUToBlock",
    u"SetPLUBlockData", u"ClearMessageBlock", u"AddMessageToBlock", u"SetMessageBlockData", u"Date", u"Time",
    u"SetDate",     u"SetTime",        u"GetPLUData",    u"GetMessageData"};

// Parameters come first. After that a test either opens the scale and works by the id it gets, or
// calls DeviceTest and DoAdditionalAction, which take no id and leave the settings object
// disconnected.
class Host1C : public test::DriverTest {
protected:
    // With the default options the simulator binds a free loopback port, so its number is known
    // only from Bound() once sim is constructed.
    Host1C() : sim(model) {
        sim.Start();
        LegacyPlatform = true;  // no ARP purge of the machine's table
        driver.Initialize();
    }

    // The parameters as the host sets them on the settings object.
    void SetScaleParameters(bool quickLoad, bool syncTime) {
        // The scale's port goes in as text and the host's own port as a number, so both forms of
        // the value are covered here.
        const std::pair<const char16_t*, Value> parameters[] = {
            {u"DeviceInterface", int32_t{1}},
            {u"RemoteHost", std::u16string(u"127.0.0.1")},
            {u"RemotePort", std::u16string(platform::FromUtf8(std::to_string(sim.Bound().port)))},
            {u"LocalPort", int32_t{FreePort()}},
            {u"TimeoutUDP", int32_t{200}},
            {u"Password", int32_t{61}},
            {u"QuickLoad", quickLoad},
            {u"SyncTime", syncTime},
        };
        for (const auto& [name, value] : parameters) EXPECT_TRUE(driver.SetParameter(name, value)) << platform::ToUtf8(name);
    }
    // The checks are EXPECT because a fatal gtest assertion needs a function returning void. After
    // a failed open the test goes on with whatever id Open left.
    std::u16string OpenScale(bool quickLoad = true, bool syncTime = true) {
        SetScaleParameters(quickLoad, syncTime);
        std::u16string id;
        EXPECT_TRUE(driver.Open(id)) << platform::ToUtf8(driver.LastErrorText);
        return id;
    }

    // The order of these members matters: sim keeps a reference to model and serves it from its
    // own thread. Destruction runs backwards, so the driver goes first, then sim stops its thread,
    // and model goes last.
    sim::DeviceModel model;
    sim::UdpSim sim;
    TSkalor1C21 driver;
};

TEST_F(Host1C, DescriptionDocumentsAndTheDeviceList) {
    EXPECT_EQ(driver.GetVersion().substr(0, 2), u"A.");
    DriverDescription d;
    EXPECT_TRUE(driver.GetDescription(d));
    std::u16string text;
    ASSERT_TRUE(driver.GetParameters(text));
    EXPECT_EQ(platform::ToAnsi(text), LoadResourceText("SETTINGS"));
    ASSERT_TRUE(driver.GetAdditionalActions(text));
    EXPECT_EQ(platform::ToAnsi(text), LoadResourceText("ACTIONS"));

    const std::u16string id = OpenScale();
    EXPECT_EQ(id.size(), 8u);
    EXPECT_EQ(driver.GetLastError(text), 0);
    EXPECT_EQ(text, u"Ошибок нет");
    // The first Close ends the id. The second must fail on it, and the last error then changes
    // from 0 to -20.
    EXPECT_TRUE(driver.Close(id));
    EXPECT_FALSE(driver.Close(id));
    EXPECT_EQ(driver.GetLastError(text), -20);

    // Nothing answers where the fresh settings object points; its own port is a free one, not the default
    // that another program on the machine may hold.
    EXPECT_TRUE(driver.SetParameter(u"LocalPort", int32_t{FreePort()}));
    EXPECT_TRUE(driver.SetParameter(u"RemotePort", int32_t{FreePort()}));
    EXPECT_TRUE(driver.SetParameter(u"RemoteHost", std::u16string(u"127.0.0.1")));
    // With no reply to come the open runs into its timeout, so a short one keeps the test quick.
    EXPECT_TRUE(driver.SetParameter(u"TimeoutUDP", int32_t{50}));
    // The id starts non-empty so that the check below shows a failed Open clearing it, not merely
    // leaving it alone.
    std::u16string none = u"x";
    EXPECT_FALSE(driver.Open(none));
    EXPECT_EQ(none, u"");
    EXPECT_EQ(driver.LastResult, -1);
}

TEST_F(Host1C, DeviceTestAndActions) {
    if (!Built({u"PLUCount", u"MessagesCount", u"ClearGoodsDB", u"ClearCash", u"SetDBStruct", u"DBStructProp"})) {
        GTEST_SKIP() << "the goods and status members are not built yet";
    }
    // There is no OpenScale in this test: the device test and the actions have to connect by the
    // settings alone and disconnect again, which the Connected checks confirm.
    SetScaleParameters(false, false);
    std::u16string description, demo;
    EXPECT_TRUE(driver.DeviceTest(description, demo)) << platform::ToUtf8(driver.LastErrorText);
    EXPECT_EQ(description.substr(0, 11), u"SKALOR-SIM ");
    EXPECT_FALSE(driver.SettingsDevice()->Connected);
    // SetDBStruct6 has to stay last, since the description checked after the loop shows the sizes
    // of that structure, 1200 goods and 1200 messages.
    for (const char16_t* action : {u"ClearDB", u"ClearSum", u"SetDBStruct1", u"SetDBStruct2", u"SetDBStruct3",
                                   u"SetDBStruct4", u"SetDBStruct5", u"SetDBStruct6"}) {
        EXPECT_TRUE(driver.DoAdditionalAction(action)) << platform::ToUtf8(action) << ": "
                                                       << platform::ToUtf8(driver.LastErrorText);
        EXPECT_FALSE(driver.SettingsDevice()->Connected);
    }
    // The structure chosen last shows in the next test of the device.
    EXPECT_TRUE(driver.DeviceTest(description, demo));
    EXPECT_NE(description.find(u"(1200 товаров, 1200 сообщений)"), std::u16string::npos) << platform::ToUtf8(description);
    // Structures end at 6 here, so the name with a 7 is refused with -9.
    EXPECT_FALSE(driver.DoAdditionalAction(u"SetDBStruct7"));
    EXPECT_EQ(driver.LastResult, -9);
}

// Uploads a table of n rows in packages of size rows and reads every record back from the scale.
void UploadAndReadBack(TSkalor1C21& driver, const std::u16string& id, int n, int size) {
    // For n = 2000 and size = 500 the packages begin at 1, 501, 1001 and 1501. The last is known
    // by first + size > n: 1501 + 500 = 2001, while 1001 + 500 = 1501 still sends "more".
    for (int first = 1; first <= n; first += size) {
        std::u16string table = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><Goods>";
        for (int plu = first; plu < first + size && plu <= n; ++plu) {
            const std::u16string p = platform::FromUtf8(std::to_string(plu));
            // The values follow from the number, so the read-back can work them out again: record
            // 41 has code 4100 and price 41,25 with a decimal comma. Numbers divisible by 3 also
            // get a description.
            table += u"<record plu=\"" + p + u"\" code=\"" + p + u"00\" name=\"Товар номер " + p +
                     u" с длинным названием\" price=\"" + p + u",25\" shelflife=\"7\"" +
                     (plu % 3 == 0 ? u" description=\"Описание товара " + p + u"\"" : u"") + u"/>";
        }
        table += u"</Goods>";
        ASSERT_TRUE(driver.UploadGoods(id, table, first + size > n ? u"last" : u"more"))
            << first << ": " << platform::ToUtf8(driver.LastErrorText);
    }
    // The read-back goes through the object that belongs to the same id as the upload, so it uses
    // the connection already open.
    TSkalor& d = *driver.FindDeviceById(id)->object;
    // The step keeps large tables quick: 7 rows give a step of 1 and are read in full, 2000 rows
    // give 40, so records 1, 41, 81 up to 1961 are read, 50 in number.
    for (int plu = 1; plu <= n; plu += std::max(1, n / 50)) {
        test::Put(d, u"PLUNumber", int32_t{plu});
        ASSERT_EQ(test::Call(d, u"GetPLUData"), 0) << plu;
        const std::u16string p = platform::FromUtf8(std::to_string(plu));
        EXPECT_EQ(test::GetLong(d, u"ItemCode"), plu * 100);
        // The long name is split after a space, which stays at the end of the first part, so the
        // two parts joined give the name back.
        EXPECT_EQ(test::GetText(d, u"NameFirst"), u"Товар номер " + p + u" с длинным ");
        EXPECT_EQ(test::GetText(d, u"NameSecond"), u"названием");
        // The currency value is held in ten-thousandths: 41.25 is 412500, that is 41 * 10000 +
        // 2500.
        EXPECT_EQ(std::get<Currency>(test::Get(d, u"Price")).scaled, plu * 10000 + 2500);
        // A description is stored as the message with the record's own number, 81 for record 81. A
        // record without one must read 0.
        EXPECT_EQ(test::GetLong(d, u"MessageNumber"), plu % 3 == 0 ? plu : 0);
        if (plu % 3 == 0) {
            test::Put(d, u"MessageNumber", int32_t{plu});
            test::Put(d, u"StringNumber", int32_t{1});
            ASSERT_EQ(test::Call(d, u"GetMessageData"), 0);
            EXPECT_EQ(test::GetText(d, u"MessageString"), u"Описание товара " + p);
        }
    }
}

TEST_F(Host1C, UploadsSmallAndLargeTables) {
    if (!Built(kUploadMembers)) GTEST_SKIP() << "the goods, block and clock members are not built yet";
    const std::u16string id = OpenScale();
    // A fatal failure inside the helper returns from the helper alone, so the large table is still
    // tried after the small one fails.
    UploadAndReadBack(driver, id, 7, 7);
    UploadAndReadBack(driver, id, 2000, 500);
    EXPECT_EQ(model.RequestCount(0x11) > 0, true);
}

TEST_F(Host1C, BadTablesSendNothing) {
    const std::u16string id = OpenScale();
    // The count is taken after the open, so whatever the open itself sends is left out of the
    // comparison at the end.
    const size_t before = sim.Record().Datagrams().size();
    const std::u16string huge(100000, u'x');
    // In the table with plu="two" the first record is good. With no datagram allowed, the whole
    // table has to be checked before the first record is sent.
    const std::u16string tables[] = {
        u"<Goods><record plu=\"1\"",
        u"<Goods>not a table</Goods>",
        u"<!DOCTYPE Goods [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
        u"<Goods><record plu=\"1\" name=\"&b;\"/></Goods>",
        u"<!DOCTYPE Goods SYSTEM \"file:///etc/passwd\"><Goods><record plu=\"1\"/></Goods>",
        u"<Goods><record plu=\"1\" name=\"" + huge + u"\"/></Goods>",
        std::u16string(500, u'<') + u"Goods/>",
        u"<Goods><record plu=\"1\"/><record plu=\"two\"/></Goods>",
        u"<Goods><record plu=\"1\" price=\"-5\"/></Goods>",
    };
    // A thousand open tags with no closing one test the nesting depth.
    std::u16string nested;
    for (int i = 0; i < 1000; ++i) nested += u"<g>";
    for (const std::u16string& t : {tables[0], tables[1], tables[2], tables[3], tables[4], tables[5], tables[6],
                                    tables[7], nested}) {
        // The failure text is cut to 60 characters because one of the tables holds a name of
        // 100000.
        EXPECT_FALSE(driver.UploadGoods(id, t, u"last")) << platform::ToUtf8(t.substr(0, 60));
        EXPECT_TRUE(driver.LastResult == -23 || driver.LastResult == -24) << driver.LastResult;
        EXPECT_FALSE(driver.LastErrorText.empty());
    }
    EXPECT_EQ(sim.Record().Datagrams().size(), before) << "nothing reached the scale";
}

}  // namespace
}  // namespace skalor::addin8
