// The logical-device editor against the driver's logical devices: the list and the row it opens on, the
// editor's fill with its rules, add, change, delete and activation with their status lines, the page's
// values, and the order of the calls.
#include <gtest/gtest.h>

#include "tests/support/ui_fixture.h"
#include "ui/ld_editor.h"

namespace skalor {
namespace {

using test::Call;
using test::DeviceKeyPath;
using test::Put;
using test::SetDword;
using test::ThroughAnsi;
using ui::TfrmLD;

class LdEditor : public test::FormTest {
protected:
    // Devices numbered 1 ("Первые", COM2) and 3 ("Третьи", COM5 at 19200), the second one active.
    void TwoDevices(int32_t current = 1, bool fourth = false) {
        // The device numbered 4 is stored as the third one. Number 2 stays free in both variants,
        // and the test that adds a device relies on this gap.
        if (fourth) WriteDevice(u"2", 4, u"Четвёртые");
        WriteDevice(u"0", 1, u"Первые", 2);
        WriteDevice(u"1", 3, u"Третьи", 5);
        SetDword(store, DeviceKeyPath(u"1"), u"Baudrate", 3);
        Begin();
        // This is an index, not a number: 1 stands for the device numbered 3, and -1 for no active
        // device.
        object->CurrentDevice = current;
    }
    std::vector<std::u16string> Numbers(TfrmLD& f) {
        std::vector<std::u16string> out;
        for (auto& r : f["lwLD"].rows) out.push_back(r.cells.at(0));
        return out;
    }
    // The page's values are fixed when the editor is created; without an argument they are the
    // defaults of PageValues.
    std::unique_ptr<TfrmLD> Open(ui::PageValues v = {}) {
        auto f = std::make_unique<TfrmLD>(*rec, v);
        f->errorSink = [this](const std::u16string& t) { errors.push_back(t); };
        f->FormShow();
        return f;
    }
    std::vector<std::u16string> errors;
};

TEST_F(LdEditor, OpensOnTheActiveDeviceElseOnTheFirst) {
    TwoDevices(1);
    auto f = Open();
    EXPECT_EQ(Numbers(*f), (std::vector<std::u16string>{u"1", u"3"}));
    EXPECT_EQ((*f)["lwLD"].rows[1].cells[1], ThroughAnsi(u"Третьи"));
    EXPECT_EQ((*f)["lwLD"].item, 1);
    EXPECT_EQ((*f)["edName"].text, ThroughAnsi(u"Третьи"));
    // The item is the port number minus one, so COM5 is item 4. The rate is already an index, and
    // 3 is 19200.
    EXPECT_EQ((*f)["cbCNLD"].item, 4);
    EXPECT_EQ((*f)["cbBDLD"].item, 3);
    // The fill's broadcast pause goes to the selected device at once, through its change handler.
    const std::vector<std::string> start = {"call GetActiveLD", "call GetCountLD", "put LDIndex=0", "call EnumLD",
                                            "put LDIndex=1",    "call EnumLD",     "put LDNumber=3", "call GetParamLD",
                                            "put LDNumber=3",   "call GetParamLD", "put LDBroadcastPause=100",
                                            "call SetParamLD",  "call GetActiveLD", "call EnumLD"};
    // The order matters because the driver's calls work on what was put before them: LDIndex
    // before each EnumLD, LDNumber before GetParamLD and SetParamLD. Only the first 14 entries are
    // compared, and the size check keeps the range inside the log.
    auto changes = rec->Changes();
    ASSERT_GE(changes.size(), start.size());
    EXPECT_EQ(std::vector<std::string>(changes.begin(), changes.begin() + start.size()), start);
    EXPECT_TRUE(errors.empty());
}

TEST_F(LdEditor, WithoutAnActiveDeviceTheFirstRowIsShown) {
    TwoDevices(-1);
    auto f = Open();
    // The driver has no active device here, so the editor selects row 0 to have something to show.
    EXPECT_EQ((*f)["lwLD"].item, 0);
    EXPECT_EQ((*f)["edName"].text, ThroughAnsi(u"Первые"));
}

TEST_F(LdEditor, AddsThePageValuesUnderTheSmallestFreeNumberAtTheEnd) {
    TwoDevices();
    ui::PageValues page;
    page.ComNumber = 7;
    page.BaudRate = 6;
    page.Interface = 0;
    page.Timeout = 90;
    page.RemoteHost = u"10.0.0.5";
    page.RemotePort = 1200;
    page.LocalPort = 2100;
    page.BroadcastPause = 300;
    page.TimeoutUDP = 700;
    auto f = Open(page);
    // Button2 fills the editor from the page's values in place of those of the selected device.
    // The selection itself stays, which is why a change handler can still write to that device
    // during the fill.
    f->Fire("Button2", ui::Event::Click);
    // The page's broadcast pause reached the selected device through its change handler.
    EXPECT_EQ(object->LogicalDevices[1].TimeoutBroadcast, 300);
    EXPECT_EQ((*f)["cbCNLD"].item, 6);
    EXPECT_FALSE((*f)["seTimeoutUDP"].enabled);  // RS-232: the UDP controls are off
    EXPECT_TRUE((*f)["cbCNLD"].enabled);
    f->SetText("edName", u"Новые");
    f->Fire("btnAddLD", ui::Event::Click);
    // 1 and 3 are taken, so the new device gets 2. The row is added at the end all the same; the
    // editor does not sort its list.
    EXPECT_EQ(Numbers(*f), (std::vector<std::u16string>{u"1", u"3", u"2"}));
    EXPECT_EQ((*f)["lwLD"].item, 2);
    EXPECT_EQ((*f)["edError"].text, u"0: Ошибок нет");
    ASSERT_EQ(object->LogicalDevices.size(), 3u);
    // Row positions and driver indexes differ from now on: the new device is row 2 here but index
    // 1 in the driver, where the device numbered 3 was before. Code that goes from a row to a
    // device has to use the number in the first cell.
    const TLDRec& added = object->LogicalDevices[1];  // the driver keeps its list sorted
    EXPECT_EQ(added.Number, 2);
    EXPECT_EQ(added.ComNumber, 7);
    EXPECT_EQ(added.Baudrate, 6);
    EXPECT_EQ(added.Interface, 0);
    EXPECT_EQ(added.Timeout, 90);
    EXPECT_EQ(added.RemoteHost, "10.0.0.5");
    EXPECT_EQ(added.TimeoutUDP, 700);
}

TEST_F(LdEditor, APortAbove32SelectsNothingAndItsAddIsRefused) {
    TwoDevices();
    ui::PageValues page;
    page.ComNumber = 40;
    auto f = Open(page);
    f->Fire("Button2", ui::Event::Click);
    // Port 40 would need item 39, which the list does not have, so nothing is selected and the add
    // below has no valid port to give; the driver answers with ParamOutOfRange.
    EXPECT_EQ((*f)["cbCNLD"].item, -1);
    f->Fire("btnAddLD", ui::Event::Click);
    EXPECT_EQ(object->ParamOutOfRange, 1);
}

TEST_F(LdEditor, DeletingTellsTheDriversAnswer) {
    // Index 0 is active, so the first row is the one that the driver refuses to delete, and the
    // other two can go.
    TwoDevices(0, true);
    auto f = Open();
    ASSERT_EQ(Numbers(*f).size(), 3u);
    // The active device stays, and says why.
    f->SelectRow("lwLD", 0);
    f->Fire("btnDelLD", ui::Event::Click);
    EXPECT_EQ((*f)["edError"].text, u"-14: Удаление логического устройства невозможно");
    // The row is removed only after the driver has agreed, so the list still matches the driver
    // after a refusal.
    EXPECT_EQ(Numbers(*f).size(), 3u);
    // A middle row goes and the one after it is shown.
    f->SelectRow("lwLD", 1);
    f->Fire("btnDelLD", ui::Event::Click);
    EXPECT_EQ(Numbers(*f), (std::vector<std::u16string>{u"1", u"4"}));
    // The selection keeps its index: with row 1 gone, the device numbered 4 has moved up into its
    // place and is the one shown.
    EXPECT_EQ((*f)["lwLD"].item, 1);
    EXPECT_EQ((*f)["edName"].text, ThroughAnsi(u"Четвёртые"));
    EXPECT_EQ((*f)["edError"].text, u"0: Ошибок нет");
    // The last row goes and the editor is cleared, not filled from the row before.
    f->Fire("btnDelLD", ui::Event::Click);
    EXPECT_EQ(Numbers(*f), (std::vector<std::u16string>{u"1"}));
    // Row 1 was the last one, so the kept index has no row any more. The editor selects nothing
    // rather than moving up to the device numbered 1.
    EXPECT_EQ((*f)["lwLD"].item, -1);
    EXPECT_EQ((*f)["edName"].text, u"");
    EXPECT_EQ((*f)["cbInterfaceLD"].item, -1);
    EXPECT_FALSE((*f)["cbBroadcast"].checked);
    // The cleared number fields show 1, not 0.
    EXPECT_EQ((*f)["seTimeoutUDP"].value, 1);
    EXPECT_EQ((*f)["seTimeout"].value, 1);
}

TEST_F(LdEditor, AChangeSaysOnlyWhenItFailed) {
    TwoDevices(0);
    auto f = Open();
    f->SelectRow("lwLD", 1);
    // This text is a marker: a successful change must leave the status line alone, so it still has
    // to be there afterwards.
    f->SetText("edError", u"как было");
    f->SetText("edName", u"Другие");
    f->Fire("Button1", ui::Event::Click);
    EXPECT_EQ((*f)["edError"].text, u"как было");
    // The driver stores the name as ANSI bytes, while the row takes the text as it was typed.
    EXPECT_EQ(object->LogicalDevices[1].Name, platform::ToAnsi(u"Другие"));
    EXPECT_EQ((*f)["lwLD"].rows[1].cells[1], u"Другие");
    // The device went behind the editor's back: the row's name changes, the driver says -10.
    Put(*object, u"LDNumber", int32_t{3});
    // The device is deleted directly in the driver, so the editor still shows its row. The driver
    // allows this because the active device is the other one, at index 0.
    ASSERT_EQ(Call(*object, u"DeleteLD"), 0);
    f->SetText("edName", u"Снова");
    f->Fire("Button1", ui::Event::Click);
    // The row is renamed without regard to the driver's answer, so after a failure only the status
    // line tells that the new name was not stored.
    EXPECT_EQ((*f)["lwLD"].rows[1].cells[1], u"Снова");
    EXPECT_EQ((*f)["edError"].text.substr(0, 4), u"-10:");
}

TEST_F(LdEditor, ADoubleClickActivatesAndCloses) {
    TwoDevices(0);
    auto f = Open();
    f->SelectRow("lwLD", 1);
    f->Fire("lwLD", ui::Event::DblClick);
    EXPECT_EQ(f->modalResult, 1);
    EXPECT_EQ(object->CurrentDevice, 1);
    // COM5 and rate 3 are the stored settings of the device numbered 3: activating it also loads
    // them into the driver's current link settings.
    EXPECT_EQ(object->ComNumber, 5);
    EXPECT_EQ(object->BaudRate, 3);
}

TEST_F(LdEditor, InterfaceAndBroadcastRules) {
    TwoDevices();
    auto f = Open();
    struct Case {
        int iface;
        bool broadcast;
        bool udp, host, serial, udpTimeoutShown;
        const char16_t* label;
    };
    // In the third row the network is chosen with broadcast: the port and the broadcast box stay
    // usable, but the host and cbSynchronize go off, since there is no single receiver.
    const Case cases[] = {
        {0, false, false, false, true, true, u"Таймаут UDP"},
        {1, false, true, true, false, true, u"Таймаут UDP"},
        {1, true, true, false, false, false, u"Таймаут широковещания"},
    };
    for (const Case& c : cases) {
        // Both controls are set before the event is fired, so one run of the handler has to apply
        // the rule for the two together.
        f->SetChecked("cbBroadcast", c.broadcast);
        f->SetItem("cbInterfaceLD", c.iface);
        f->Fire("cbInterfaceLD", ui::Event::Change);
        SCOPED_TRACE(testing::Message() << c.iface << c.broadcast);
        EXPECT_EQ((*f)["cbBroadcast"].enabled, c.udp);
        EXPECT_EQ((*f)["seRPLD"].enabled, c.udp);
        EXPECT_EQ((*f)["edtRHLD"].enabled, c.host);
        EXPECT_EQ((*f)["cbSynchronize"].enabled, c.host);
        EXPECT_EQ((*f)["cbCNLD"].enabled, c.serial);
        EXPECT_EQ((*f)["seTimeoutUDP"].visible, c.udpTimeoutShown);
        // Exactly one of the two timeout fields is visible. With RS-232 it is the plain one, which
        // stays in view but disabled, whereas the property page hides it.
        EXPECT_EQ((*f)["seTimeoutUDPbr"].visible, !c.udpTimeoutShown);
        EXPECT_EQ((*f)["Label9"].text, c.label);
    }
}

}  // namespace
}  // namespace skalor
