// The search dialog without a search: the groups in the settings store, the group editor's checks, what
// choosing a result writes, and what closing gives back to the driver.
#include <gtest/gtest.h>

#include "tests/support/ui_fixture.h"
#include "ui/find_device.h"

namespace skalor {
namespace {

using test::SetDword;
using test::SetString;
using ui::kGroupsKey;
using ui::TfrmFindDevice;

std::u16string GroupKey(const std::u16string& sub) { return std::u16string(kGroupsKey) + u"\\" + sub; }

class FindDialog : public test::FormTest {
protected:
    // The device has to be in the store before Begin(), or the driver would start without it.
    void SetUp() override {
        LoopbackDevice(u"0", 1, u"Касса", 2);
        Begin();
    }
    // The error sink is set before FormShow, so that errors raised while the groups are loaded are
    // collected too.
    std::unique_ptr<TfrmFindDevice> Open() {
        auto f = std::make_unique<TfrmFindDevice>(*rec);
        f->errorSink = [this](const std::u16string& t) { errors.push_back(t); };
        f->FormShow();
        return f;
    }
    // A complete group has all five values; a test for an incomplete one writes its values by hand
    // instead.
    void Group(const std::u16string& sub, const char16_t* name, const char16_t* start, const char16_t* end,
               uint32_t port, uint32_t checked) {
        SetString(store, GroupKey(sub), u"Name", name);
        SetString(store, GroupKey(sub), u"StartIP", start);
        SetString(store, GroupKey(sub), u"EndIP", end);
        SetDword(store, GroupKey(sub), u"UDPPort", port);
        SetDword(store, GroupKey(sub), u"Checked", checked);
    }
    std::vector<std::u16string> Names(TfrmFindDevice& f) {
        std::vector<std::u16string> out;
        // The first cell of a row is the group's name; the start address, the end address and the
        // port follow it.
        for (auto& r : f["ListView2"].rows) out.push_back(r.cells[0]);
        return out;
    }
    std::vector<std::u16string> errors;
};

TEST_F(FindDialog, NoGroupsGiveTheDefaultGroupWhichClosingSaves) {
    auto f = Open();
    ASSERT_EQ(f->caption, u"Поиск оборудования");
    ASSERT_EQ((*f)["ListView2"].rows.size(), 1u);
    const ui::Row& row = (*f)["ListView2"].rows[0];
    // The store holds no groups, so these values come from the dialog itself.
    EXPECT_EQ(row.cells, (std::vector<std::u16string>{u"Группа №1", u"192.168.0.1", u"192.168.0.254", u"1111"}));
    EXPECT_TRUE(row.checked);
    EXPECT_TRUE((*f)["Button2"].enabled);
    EXPECT_FALSE((*f)["Button1"].enabled);
    // Closing writes the rows under subkeys counted from zero, so the default group becomes an
    // ordinary stored group, "0", which the next opening will find.
    f->FormClose();
    EXPECT_EQ(test::Subkeys(store, kGroupsKey), std::vector<std::u16string>{u"0"});
    EXPECT_EQ(test::Text(store, GroupKey(u"0"), u"EndIP"), u"192.168.0.254");
    EXPECT_EQ(test::Dword(store, GroupKey(u"0"), u"UDPPort"), 1111u);
    EXPECT_EQ(test::Dword(store, GroupKey(u"0"), u"Checked"), 1u);
}

TEST_F(FindDialog, AGroupWithoutItsPortSpoilsTheWholeList) {
    Group(u"0", u"Офис", u"10.0.0.1", u"10.0.0.9", 1111, 0);
    // This group has a name and nothing else. Group 0 is complete, yet it is lost along with it:
    // the list falls back to the default group and does not show the part that could be read.
    SetString(store, GroupKey(u"1"), u"Name", u"Без порта");
    auto f = Open();
    EXPECT_EQ(Names(*f), std::vector<std::u16string>{u"Группа №1"});
}

TEST_F(FindDialog, GroupsComeInTheStoresOrderAndAreSavedFromZero) {
    // Eleven groups are the fewest that bring in a name of two digits. The store sorts subkeys as
    // text, so the order is 0, 1, 10, 2 and so on.
    for (int i = 0; i < 11; ++i) {
        const std::u16string n = ui::IntToStr(i);
        Group(n, (u"g" + n).c_str(), u"10.0.0.1", u"10.0.0.2", 1111, i % 2);
    }
    auto f = Open();
    auto names = Names(*f);
    ASSERT_EQ(names.size(), 11u);
    EXPECT_EQ(names[1], u"g1");
    EXPECT_EQ(names[2], u"g10");
    EXPECT_EQ(names[3], u"g2");
    f->FormClose();
    // Rows are saved by position, not under the key they came from: g10 stood in row 2 and now
    // takes the key that held g2. Its check mark goes with it, 10 % 2 = 0.
    EXPECT_EQ(test::Text(store, GroupKey(u"2"), u"Name"), u"g10");
    EXPECT_EQ(test::Dword(store, GroupKey(u"2"), u"Checked"), 0u);
}

TEST(GroupEditor, AddressRule) {
    // The refused texts are, in order: too few parts, too many, an empty part, a part above 255, a
    // negative part, nothing at all, and letters.
    for (const char16_t* bad : {u"192.168.0", u"1.2.3.4.5", u"1..2.3", u"256.0.0.1", u"1.2.3.-1", u"", u"a.b.c.d"}) {
        EXPECT_FALSE(ui::ParseGroupAddress(bad)) << platform::ToUtf8(bad);
    }
    EXPECT_EQ(ui::ParseGroupAddress(u"0.0.0.0"), 0u);
    EXPECT_EQ(ui::ParseGroupAddress(u"255.255.255.255"), 0xFFFFFFFFu);
    // The first part becomes the highest byte: 192, 168, 0 and 10 are C0, A8, 00 and 0A. Addresses
    // can thus be compared and counted up as plain numbers.
    EXPECT_EQ(ui::ParseGroupAddress(u"192.168.0.10"), 0xC0A8000Au);
}

TEST(GroupEditor, AcceptsOnlyValidAddressesAndPort) {
    ui::TfrmInsertGroup e;
    std::vector<std::u16string> boxes;
    e.errorBox = [&](const std::u16string& t, const std::u16string& c) {
        EXPECT_EQ(c, u"Ошибка");
        boxes.push_back(t);
    };
    // The public fields carry data both ways: the caller fills them before FormShow, which copies
    // them into the controls, and reads them back after a successful OK.
    e.GroupPort = 1111;
    e.FormShow();
    e.SetText("Edit1", u"Склад");
    e.SetText("Edit2", u"10.0.0.1");
    e.SetText("Edit3", u"10.0.0");
    // The end address has only three parts, so OK is refused: one message appears, the dialog
    // stays open with modalResult 0, and the public fields keep their old content even though the
    // name and the start address were good.
    e.Fire("Button1", ui::Event::Click);
    EXPECT_EQ(boxes, std::vector<std::u16string>{u"IP адрес задан неверно"});
    EXPECT_EQ(e.modalResult, 0);
    EXPECT_TRUE(e.GroupName.empty());
    // The dialog can be used again after the refusal; correcting the one bad field is enough.
    e.SetText("Edit3", u"10.0.0.20");
    e.Fire("Button1", ui::Event::Click);
    EXPECT_EQ(e.modalResult, 1);
    EXPECT_EQ(e.GroupName, u"Склад");
    EXPECT_EQ(e.EndIPText, u"10.0.0.20");
    EXPECT_EQ(e.GroupPort, 1111);
}

TEST_F(FindDialog, AddAndChangeGroupsThroughTheEditor) {
    auto f = Open();
    // Cancelled: nothing added.
    f->runGroupEditor = [](ui::TfrmInsertGroup& e) { e.Fire("Button2", ui::Event::Click); };
    f->Fire("Button4", ui::Event::Click);
    EXPECT_EQ((*f)["ListView2"].rows.size(), 1u);
    // The hook stands for the modal run of the editor: it receives the editor after it has been
    // filled, works its controls, and the dialog looks at the outcome once the hook returns.
    f->runGroupEditor = [](ui::TfrmInsertGroup& e) {
        EXPECT_EQ(e.caption, u"Добавление группы");
        EXPECT_EQ(e["SpinEdit1"].value, 1111);
        e.SetText("Edit1", u"Склад");
        e.SetText("Edit2", u"127.0.0.1");
        e.SetText("Edit3", u"127.0.0.9");
        e.Fire("Button1", ui::Event::Click);
    };
    f->Fire("Button4", ui::Event::Click);
    ASSERT_EQ((*f)["ListView2"].rows.size(), 2u);
    // A new group starts without its check mark, so it is not searched until the user ticks it.
    EXPECT_FALSE((*f)["ListView2"].rows[1].checked);
    // Change before any selection edits the first row and keeps its check box.
    f->runGroupEditor = [](ui::TfrmInsertGroup& e) {
        EXPECT_EQ(e.caption, u"Изменение группы");
        EXPECT_EQ(e["Edit1"].text, u"Группа №1");
        e.SetText("Edit1", u"Первая");
        e.Fire("Button1", ui::Event::Click);
    };
    f->Fire("Button7", ui::Event::Click);
    EXPECT_EQ(Names(*f), (std::vector<std::u16string>{u"Первая", u"Склад"}));
    EXPECT_TRUE((*f)["ListView2"].rows[0].checked);
    // The selected last row deleted: the kept index names no row and Change edits nothing.
    f->SelectRow("ListView2", 1);
    // Index 1 is still remembered after the deletion while only row 0 is left, so Change has to
    // check the index against the number of rows before using it.
    f->Fire("Button5", ui::Event::Click);
    bool opened = false;
    f->runGroupEditor = [&](ui::TfrmInsertGroup&) { opened = true; };
    f->Fire("Button7", ui::Event::Click);
    EXPECT_FALSE(opened);
    f->Fire("Button6", ui::Event::Click);
    EXPECT_TRUE((*f)["ListView2"].rows.empty());
}

TEST_F(FindDialog, ChoosingASerialRow) {
    struct Case {
        const char16_t* speed;
        int32_t index;
    };
    // The driver takes an index, not a speed: 2400 is 0, 9600 is 2 and 115200 is 6. The rows are
    // added by hand in place of search results, with the port, the speed and the device name as
    // cells.
    for (const Case& c : {Case{u"9600", 2}, Case{u"115200", 6}, Case{u"2400", 0}}) {
        auto f = Open();
        (*f)["ListView1"].rows.push_back({{u"COM7", c.speed, u"ВЕСЫ"}});
        (*f)["ListView1"].item = 0;
        const size_t from = rec->log.size();
        f->Fire("ListView1", ui::Event::DblClick);
        EXPECT_EQ(f->modalResult, 1);
        // A serial row is written at the double click, and these three puts are all that is
        // logged; the checks after FormClose show that closing does not undo them.
        EXPECT_EQ(rec->Changes(from), (std::vector<std::string>{"put DeviceInterface=0", "put ComNumber=7",
                                                                "put BaudRate=" + std::to_string(c.index)}));
        f->FormClose();
        EXPECT_EQ(object->ComNumber, 7);
        EXPECT_EQ(object->BaudRate, c.index);
    }
}

TEST_F(FindDialog, ChoosingANetworkRowTakesItsAddressAndPortAtClose) {
    auto f = Open();
    (*f)["ListView3"].rows.push_back({{u"127.0.0.5", u"Склад", u"ВЕСЫ", u"1200"}});
    (*f)["ListView3"].item = 0;
    f->Fire("ListView3", ui::Event::DblClick);
    EXPECT_EQ(f->modalResult, 1);
    // The address comes from the first cell and the port from the fourth; closing hands them to
    // the driver.
    f->FormClose();
    EXPECT_EQ(object->RemoteHost, u"127.0.0.5");
    EXPECT_EQ(object->RemotePort, 1200);
    EXPECT_EQ(object->DeviceInterface, 1);
    EXPECT_EQ(object->TimeoutUDP, 500);
    // A status row: an empty address that the driver refuses, the port as saved.
    auto g = Open();
    (*g)["ListView3"].rows.push_back({{u"", u"Склад", u"устройство не найдено", u""}});
    (*g)["ListView3"].item = 0;
    g->Fire("ListView3", ui::Event::DblClick);
    g->FormClose();
    // The address and the port are those left by the first half of the test, so this part only
    // makes sense after it. The empty address did reach the driver, which raised ParamOutOfRange
    // and kept its old host.
    EXPECT_EQ(object->RemoteHost, u"127.0.0.5");
    EXPECT_EQ(object->RemotePort, 1200);
    EXPECT_EQ(object->ParamOutOfRange, 1);
}

TEST_F(FindDialog, ABadRangeFromTheStoreStartsNoSweep) {
    // 300 does not fit into one part of an address. Loading accepts the group as it is; the range
    // is checked only when the search starts.
    Group(u"0", u"Плохая", u"10.0.0.300", u"10.0.0.1", 1111, 1);
    auto f = Open();
    f->SetItem("PageControl", 1);
    f->Fire("Button2", ui::Event::Click);
    EXPECT_EQ(errors, std::vector<std::u16string>{u"IP адрес задан неверно"});
    // The check comes before the worker is created and before the button is turned off, so after
    // the message the dialog is ready for another try.
    EXPECT_FALSE(f->NetworkWorker);
    EXPECT_TRUE((*f)["Button2"].enabled);
}

}  // namespace
}  // namespace skalor
