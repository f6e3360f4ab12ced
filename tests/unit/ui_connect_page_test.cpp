// The property page against the driver: loading and its snapshot, the layout rule, the code page caption,
// the port text, the logical-device choice, Apply with its comparison and its failures, the test operations
// that give the driver its settings back, the password field and the doors to the other dialogs.
#include <gtest/gtest.h>

#include "link/registry_keys.h"
#include "tests/support/test_env.h"
#include "tests/support/ui_fixture.h"
#include "ui/connect_page.h"

namespace skalor {
namespace {

using test::Call;
using test::Put;
using ui::TfrmConnect;

class ConnectPage : public test::FormTest {
protected:
    // The two devices must be stored before Begin(), and the error sink must be set before
    // SetObject and PropertyPageShow, so that an error raised while the page loads ends up in the
    // list that the tests compare.
    void SetUp() override {
        LoopbackDevice(u"0", 1, u"Касса", 2);
        LoopbackDevice(u"1", 2, u"Склад", 4);
        Begin();
        // CurrentDevice is an index into the driver's list, while LDNumber is the device's own
        // number: index 1 is the device numbered 2, on COM4. SetActiveLD acts on the number put
        // just before it, so the two lines below belong together in this order.
        object->CurrentDevice = 1;
        Put(*object, u"LDNumber", int32_t{2});
        Call(*object, u"SetActiveLD");
        page.errorSink = [this](const std::u16string& t) { errors.push_back(t); };
        page.SetObject(rec.get());
        page.PropertyPageShow();
    }
    // The link settings of the driver in one line, to compare before and after.
    std::string Link() {
        // Each value is followed by a blank and the active device's index comes last, so a test
        // can cut the index off at the last blank and compare the link settings alone.
        std::string s;
        for (const char16_t* n : {u"DeviceInterface", u"ComNumber", u"BaudRate", u"TimeOut", u"RemoteHost",
                                  u"RemotePort", u"LocalPort", u"Synchronize", u"Broadcast", u"BroadcastPause",
                                  u"TimeoutUDP"}) {
            s += test::ShowValue(calls->Get(n)) + " ";
        }
        return s + std::to_string(object->CurrentDevice);
    }
    // The from argument is a log length taken earlier by the test. Without it, a call made during
    // SetUp, such as SetActiveLD, would count as one made by the step under test.
    bool Logged(const std::string& line, size_t from = 0) {
        auto c = rec->Changes(from);
        return std::find(c.begin(), c.end(), line) != c.end();
    }

    TfrmConnect page;
    std::vector<std::u16string> errors;
};

TEST_F(ConnectPage, LoadsTheDriversSettingsAndTakesItsSnapshot) {
    // The expected names go through the same ANSI round trip as the driver's stored names, so the
    // comparison does not depend on the code page in use.
    EXPECT_EQ(page["cbLD"].items, (std::vector<std::u16string>{test::ThroughAnsi(u"Касса"), test::ThroughAnsi(u"Склад")}));
    EXPECT_EQ(page["cbLD"].item, 1);
    // The item index is the port number minus one: item 0 is COM1 and item 254 is COM255.
    EXPECT_EQ(page["cbComNumber"].items.size(), 255u);
    EXPECT_EQ(page["cbComNumber"].items[254], u"COM255");
    EXPECT_EQ(page["cbComNumber"].text, u"COM4");
    EXPECT_EQ(page["rgInterface"].item, 1);
    EXPECT_EQ(page["seRemotePort"].value, 9);
    EXPECT_EQ(page["edtRemoteHost"].text, u"127.0.0.1");
    EXPECT_EQ(page["Edit1"].text, u"61");
    EXPECT_EQ(page.LinkSnapshot().LDNumber, 2);
    EXPECT_EQ(page.LinkSnapshot().ComNumber, 4);
    EXPECT_EQ(page.caption, u"Tikova");
    EXPECT_TRUE(errors.empty());
    // Loading changes nothing in the driver.
    for (auto& line : rec->Changes()) EXPECT_TRUE(line.rfind("call ", 0) == 0 || line.rfind("put LDIndex", 0) == 0) << line;
}

TEST_F(ConnectPage, LayoutRule) {
    struct Case {
        int iface;
        bool broadcast;
        bool serialShown, udpTimeout, broadcastTimeout, setBaud, connect, host;
        const char16_t *label1, *label7;
    };
    // The first two rows differ only in the broadcast flag and expect the same layout: on RS-232
    // the flag moves none of the columns. On the network it swaps the two timeout fields and turns
    // off Connect and the host field.
    const Case cases[] = {
        {0, false, true, false, false, true, true, false, u"Номер", u"Таймаут"},
        {0, true, true, false, false, true, true, false, u"Номер", u"Таймаут"},
        {1, false, false, true, false, false, true, true, u"UDP-порт получателя", u"Таймаут UDP"},
        {1, true, false, false, true, false, false, false, u"UDP-порт получателя", u"Таймаут широковещания"},
    };
    for (const Case& c : cases) {
        // A failure is labelled with the interface and the flag, so the last row reads "1true".
        SCOPED_TRACE(testing::Message() << c.iface << c.broadcast);
        // Both controls are set in each round, so a row does not depend on the state left by the
        // row before it.
        page.SetRadio("rgInterface", c.iface);
        page.SetChecked("cbBroadcast", c.broadcast);
        EXPECT_EQ(page["cbComNumber"].visible, c.serialShown);
        EXPECT_EQ(page["seTimeOut"].visible, c.serialShown);
        EXPECT_EQ(page["seRemotePort"].visible, !c.serialShown);
        EXPECT_EQ(page["cbBroadcast"].visible, !c.serialShown);
        EXPECT_EQ(page["seTimeoutUDP"].visible, c.udpTimeout);
        EXPECT_EQ(page["seTimeoutUDPbr"].visible, c.broadcastTimeout);
        EXPECT_EQ(page["btnSetBaudRate"].enabled, c.setBaud);
        EXPECT_EQ(page["btnConnect"].enabled, c.connect);
        EXPECT_EQ(page["edtRemoteHost"].enabled, c.host);
        // This control follows the broadcast flag alone. In the second row it is off although the
        // interface is RS-232 and the rest of the layout equals that of the first row.
        EXPECT_EQ(page["cbSynchronize"].enabled, !c.broadcast);
        EXPECT_EQ(page["Label1"].text, c.label1);
        EXPECT_EQ(page["Label7"].text, c.label7);
        EXPECT_EQ(page["Label3"].text, c.iface == 0 ? u"Параметры RS-232" : u"Параметры Ethernet");
        EXPECT_EQ(page["Label6"].text, c.iface == 0 ? u"" : u"IP-адрес получателя");
    }
}

TEST_F(ConnectPage, CodePageCaption) {
    struct Case {
        std::optional<uint32_t> id;
        const char16_t* caption;
    };
    // 12 and 0xFFFFFFFF are values without a caption, and the last row has no value at all; all
    // three must end with an empty caption and both labels hidden.
    const Case cases[] = {{4, u"Грузинская, Юникод"}, {5, u"Армянская, Юникод"},   {8, u"Балтийская, Юникод"},
                          {13, u"Greek"},             {101, u"Aрмянская, ArmSCII-8"}, {103, u"Azerbaijan, Unicode"},
                          {12, u""},                  {0xFFFFFFFF, u""},           {std::nullopt, u""}};
    for (const Case& c : cases) {
        auto key = store.Open(kParamKey, true);
        if (c.id) {
            key->WriteDword(u"CodePage", *c.id);
        } else {
            // The rows before this one have left a CodePage value, so it has to be erased to test
            // its absence. The store's map is addressed without the first character of the key,
            // and value names are held folded, so the name is folded here too; otherwise erase
            // would find nothing and the old value would stay.
            store.At(std::u16string(kParamKey).substr(1)).values.erase(test::MemorySettingsStore::Fold(u"CodePage"));
        }
        // The page is shown again in each round because the caption is worked out while it is
        // being shown.
        page.PropertyPageShow();
        EXPECT_EQ(page["Label8"].text, c.caption);
        // A caption whose first character is the terminator is empty, so this expects the labels
        // to be visible exactly when there is text to show.
        EXPECT_EQ(page["Label8"].visible, *c.caption != 0);
        EXPECT_EQ(page["Label9"].visible, *c.caption != 0);
    }
}

TEST_F(ConnectPage, PortTextGivesTheNumberFromItsFourthCharacter) {
    struct Case {
        const char16_t* text;
        int32_t com;  // 0: the conversion error
        const char16_t* error = nullptr;
    };
    // The first three characters are skipped without being checked, so XYZ7 raises no error.
    // Nothing after them is no error either, but COM7a fails, and the message quotes only the part
    // that was converted, '7a'.
    const Case cases[] = {{u"", 1}, {u"COM", 1}, {u"XYZ7", 7}, {u"COM12", 12}, {u"COM7a", 0, u"'7a' is not a valid integer value"}};
    for (const Case& c : cases) {
        // The list is shared by all rounds and is compared as a whole, so an error from one row
        // would spoil the next.
        errors.clear();
        page.SetRadio("rgInterface", 0);
        page.SetText("cbComNumber", c.text);
        page.Fire("btnEditLD", ui::Event::Click);  // the editor gets the number
        if (c.com) {
            EXPECT_TRUE(errors.empty()) << platform::ToUtf8(c.text);
        } else {
            EXPECT_EQ(errors, std::vector<std::u16string>{c.error});
        }
    }
    ui::PageValues given;
    // The hook takes the place of the real editor and copies the values out, because the reference
    // it receives is only good during the call.
    page.dialogs.editLD = [&](LateBound&, const ui::PageValues& v) { given = v; };
    page.SetText("cbComNumber", u"COM9");
    page.Fire("btnEditLD", ui::Event::Click);
    EXPECT_EQ(given.ComNumber, 9);
    EXPECT_EQ(given.RemoteHost, u"127.0.0.1");
}

TEST_F(ConnectPage, ChoosingADeviceShowsItAndGivesTheDriverItsSnapshotBack) {
    object->CurrentDevice = -1;
    // The snapshot is taken while the page is being shown, so it has to be shown again after the
    // active device was removed; LDNumber 0 in the snapshot then means that there was none.
    page.PropertyPageShow();  // a snapshot without an active device
    EXPECT_EQ(page.LinkSnapshot().LDNumber, 0);
    const std::string before = Link();
    page.SetItem("cbLD", 0);
    page.Fire("cbLD", ui::Event::Change);
    // COM2 belongs to the device at index 0. To show it, the page has to go through the driver,
    // which is why the driver's link settings need to be put back afterwards.
    EXPECT_EQ(page["cbComNumber"].text, u"COM2");
    // The link settings are the snapshot's again; the chosen device stays active.
    EXPECT_EQ(Link().substr(0, Link().rfind(' ')), before.substr(0, before.rfind(' ')));
    EXPECT_EQ(object->CurrentDevice, 0);
}

TEST_F(ConnectPage, ApplyActivatesTheChosenDeviceOnlyWhenAllElevenValuesMatch) {
    page.SetItem("cbLD", 0);
    page.Fire("cbLD", ui::Event::Change);  // shows device 1; the driver keeps device 2 active
    // The choice in the list has only changed what the page shows: index 1, the device numbered 2,
    // is still active. This is what makes the change to index 0 below the work of UpdateObject.
    ASSERT_EQ(object->CurrentDevice, 1);
    // SetActiveLD has already been called in SetUp, so only the log from here on can tell what
    // Apply did.
    size_t from = rec->log.size();
    ASSERT_TRUE(page.UpdateObject());
    EXPECT_TRUE(Logged("call SetActiveLD", from));
    EXPECT_TRUE(Logged("call Connect", from));
    EXPECT_EQ(object->CurrentDevice, 0);
    page.SetItem("cbLD", 0);
    // One value that differs from the chosen device is enough: the page no longer describes that
    // device, so Apply puts the values into the driver without activating it, and port 2001
    // arrives there.
    page.SetSpin("seLocalPort", 2001);
    from = rec->log.size();
    ASSERT_TRUE(page.UpdateObject());
    EXPECT_FALSE(Logged("call SetActiveLD", from));
    EXPECT_EQ(object->LocalPort, 2001);
}

TEST_F(ConnectPage, AFailedApplySaysSoAndLeavesTheDriverAsItWas) {
    const std::string before = Link();
    page.SetText("cbComNumber", u"COM3");
    page.SetSpin("seRemotePort", 4000);
    // The empty password is the value that fails. The page converts it only after it has put other
    // settings, so the driver is already half changed when the error comes.
    page.SetText("Edit1", u"");
    const size_t from = rec->log.size();
    EXPECT_FALSE(page.UpdateObject());
    EXPECT_EQ(errors, std::vector<std::u16string>{u"'' is not a valid integer value"});
    EXPECT_FALSE(Logged("call Connect", from));
    // This put shows that the driver really was changed before the failure. Without it, the
    // comparison below would also hold for a page that had never touched the driver and would say
    // nothing about the restore.
    EXPECT_TRUE(Logged("put RemotePort=4000", from));
    EXPECT_EQ(Link(), before);
    // A port text that fails puts nothing at all.
    errors.clear();
    page.SetText("cbComNumber", u"COMx");
    const size_t second = rec->log.size();
    // The port is converted before the first put, so here there is nothing to take back, unlike
    // the failure above.
    EXPECT_FALSE(page.UpdateObject());
    EXPECT_TRUE(rec->Changes(second).empty());
}

TEST_F(ConnectPage, ExchangeRateShowsNoLinkFor167AndKeepsTheDriversRate) {
    page.SetItem("cbBaudRate", 6);
    page.SetSpin("seTimeOut", 99);
    struct Case {
        int32_t code;
        const char16_t* line;
    };
    // Code 167 gets the page's own line, with -1 in front, and the driver's description, here "?",
    // must not appear. With code 0 the line is made of the driver's code and description.
    for (const Case& c : {Case{167, u"-1: Нет связи"}, Case{0, u"0: Ошибок нет"}}) {
        rec->stubs["ResultCode"] = c.code;
        rec->stubs["ResultCodeDescription"] = std::u16string(c.code == 0 ? u"Ошибок нет" : u"?");
        const size_t from = rec->log.size();
        page.Fire("btnSetBaudRate", ui::Event::Click);
        EXPECT_EQ(page["edError"].text, c.line);
        // Rate 6 and timeout 99 are the page's values, put for the call only. After
        // SetExchangeParam the driver gets its own rate 2 and timeout 250 back, in the second
        // round as well, so neither round leaves anything behind for the next.
        const std::vector<std::string> tail = {"put BaudRate=6", "put PortNumber=0", "put TimeOut=99",
                                               "call SetExchangeParam", "put BaudRate=2", "put TimeOut=250"};
        auto changes = rec->Changes(from);
        // Only the last six entries are compared; without this check a shorter log would make
        // end() minus the size point before the beginning.
        ASSERT_GE(changes.size(), tail.size());
        EXPECT_EQ(std::vector<std::string>(changes.end() - tail.size(), changes.end()), tail);
    }
    EXPECT_EQ(object->BaudRate, 2);
}

TEST_F(ConnectPage, ConnectionCheckLinesAndTheSnapshotAfterwards) {
    // A port that is no device: the driver's result line.
    test::ScopedEnv port("SKALOR_COM9", test::TempPath("no-port"));
    const std::string before = Link();
    page.SetRadio("rgInterface", 0);
    page.SetText("cbComNumber", u"COM9");
    // Some old text is put in first, so that the result line is seen to replace it.
    page.SetText("edError", u"старое");
    page.Fire("btnConnect", ui::Event::Click);
    // Only the code is compared, since the rest of the line is the driver's own description.
    EXPECT_EQ(page["edError"].text.substr(0, 3), u"-3:");
    EXPECT_EQ(Link(), before);
    // A device found: its description without trailing blanks, then the counts.
    rec->stubs["Connect"] = int32_t{0};
    // The stubs are set only now, because the check above needs the driver's real answer. From
    // here on the recorder answers for the driver, and no device has to be there.
    rec->stubs["ResultCode"] = int32_t{0};
    rec->stubs["UDescription"] = std::u16string(u"ВЕСЫ-1   ");
    rec->stubs["PLUCount"] = int32_t{12};
    rec->stubs["MessagesCount"] = int32_t{3};
    page.Fire("btnConnect", ui::Event::Click);
    EXPECT_EQ(page["edError"].text, u"ВЕСЫ-1 (12 товаров, 3 сообщений)");
}

TEST_F(ConnectPage, BeepReportsItsResultOrThatItIsMissing) {
    page.SetText("edError", u"старое");
    page.Fire("Button1", ui::Event::Click);
    // The driver may be built with or without Beep, and the test accepts both: a bound member
    // gives a result line starting with -20, an unbound one reports an error and leaves the old
    // text alone.
    const bool built = FindMember(u"Beep")->binding != nullptr;
    if (built) {
        EXPECT_EQ(page["edError"].text.substr(0, 4), u"-20:");
    } else {
        EXPECT_EQ(errors, std::vector<std::u16string>{u"Not implemented: Beep"});
        EXPECT_EQ(page["edError"].text, u"старое");
    }
    // The stub answers whether or not the member is bound, so the last part runs the same way in
    // both builds.
    rec->stubs["Beep"] = int32_t{0};
    rec->stubs["ResultCode"] = int32_t{0};
    rec->stubs["ResultCodeDescription"] = std::u16string(u"Ошибок нет");
    page.Fire("Button1", ui::Event::Click);
    EXPECT_EQ(page["edError"].text, u"0: Ошибок нет");
}

TEST_F(ConnectPage, PasswordField) {
    EXPECT_TRUE(TfrmConnect::Edit1KeyPress(u'7'));
    // 8 is the backspace character; if it were refused, the user could not correct the field. The
    // minus sign is refused, so no negative password can be typed.
    EXPECT_TRUE(TfrmConnect::Edit1KeyPress(8));
    EXPECT_FALSE(TfrmConnect::Edit1KeyPress(u'a'));
    EXPECT_FALSE(TfrmConnect::Edit1KeyPress(u'-'));
    // Leaving the field empty is quietly accepted and puts nothing, while Apply with the same
    // empty text fails with a conversion error.
    page.SetText("Edit1", u"");
    size_t from = rec->log.size();
    page.Fire("Edit1", ui::Event::Exit);
    EXPECT_TRUE(rec->Changes(from).empty());
    EXPECT_TRUE(errors.empty());
    page.SetText("Edit1", u"1234");
    // A number goes to the driver as soon as the field is left, without waiting for Apply.
    page.Fire("Edit1", ui::Event::Exit);
    EXPECT_EQ(object->Password, 1234);
}

TEST_F(ConnectPage, SearchResultIsTakenAndTheSnapshotsDeviceComesBack) {
    page.dialogs.runDeviceSearch = [](LateBound& d) {
        d.Put(u"DeviceInterface", int32_t{0});
        d.Put(u"ComNumber", int32_t{7});
        d.Put(u"BaudRate", int32_t{6});
        return true;
    };
    page.Fire("btnFind", ui::Event::Click);
    EXPECT_EQ(page["cbComNumber"].text, u"COM7");
    EXPECT_EQ(page["cbBaudRate"].item, 6);
    EXPECT_EQ(page["rgInterface"].item, 0);
    // SetUp left the page on the network layout, so this also shows that taking the result
    // switches the layout to the interface found.
    EXPECT_TRUE(page["cbComNumber"].visible);
    EXPECT_EQ(object->ComNumber, 4);  // device 2 active again, with its settings
    page.dialogs.runDeviceSearch = [](LateBound&) { return false; };
    const size_t from = rec->log.size();
    page.Fire("btnFind", ui::Event::Click);
    // When the search returns false, the log holds no put at all: the page reads nothing back and
    // restores nothing, and only the two disconnections remain.
    EXPECT_EQ(rec->Changes(from), (std::vector<std::string>{"call Disconnect", "call Disconnect"}));
}

}  // namespace
}  // namespace skalor
