/*
 * Searches serial ports or ranges of IP addresses for devices and hands the one double-clicked to
 * the driver. FormShow copies the driver's link settings into SavedSettings, a double-click
 * overwrites the parts that identify the found device, and FormClose writes the whole copy back.
 * Closing without a choice thus returns the driver to its earlier settings. One worker at a time
 * fills the list of its tab and reports the end through onDone. The address groups are read from
 * the settings store on showing and written back on closing.
 */
#include "ui/find_device.h"

#include "platform/codepage.h"
#include "platform/settings_store.h"

namespace skalor::ui {

namespace {

// A list's text gives its columns, one per line, as title and width. The last field ties a control
// to a page of the tabs: "PageControl:1" belongs to the Ethernet page.
const ControlSpec kLayout[] = {
    {"PageControl", Kind::Tabs, 8, 8, 539, 384, u"RS-232\nEthernet"},
    {"ListView1", Kind::List, 16, 36, 523, 348, u"Номер Сом-порта|107\nCкорость|80\nНазвание устройства|320", 0, 0,
     0, false, "PageControl:0"},
    {"GroupBox1", Kind::Frame, 16, 32, 523, 161, u"Группы адресов поиска", 0, 0, 0, false, "PageControl:1"},
    {"ListView2", Kind::CheckList, 24, 48, 385, 137,
     u"Название группы|120\nНачальный  IP|90\nКонечный IP|90\nUDP-порт получателя|80", 0, 0, 0, false,
     "PageControl:1"},
    {"Button4", Kind::Button, 416, 48, 115, 25, u"Добавить группу", 0, 0, 0, false, "PageControl:1"},
    {"Button7", Kind::Button, 416, 76, 115, 25, u"Изменить группу", 0, 0, 0, false, "PageControl:1"},
    {"Button5", Kind::Button, 416, 104, 115, 25, u"Удалить группу", 0, 0, 0, false, "PageControl:1"},
    {"Button6", Kind::Button, 416, 132, 115, 25, u"Удалить все группы", 0, 0, 0, false, "PageControl:1"},
    {"CheckBox1", Kind::Check, 416, 164, 115, 17, u"Отображать все", 0, 0, 0, false, "PageControl:1"},
    {"GroupBox2", Kind::Frame, 16, 196, 523, 188, u"Результаты поиска", 0, 0, 0, false, "PageControl:1"},
    {"ListView3", Kind::List, 24, 212, 507, 164,
     u"IP адрес устройства|140\nГруппа|110\nОписание устройства|160\nUDP-порт устройства|90", 0, 0, 0, false,
     "PageControl:1"},
    {"Animate1", Kind::Animation, 8, 400, 80, 50, u"", 0, 0, 0, true},
    {"Button2", Kind::Button, 232, 412, 99, 25, u"Начать поиск"},
    {"Button1", Kind::Button, 340, 412, 99, 25, u"Прервать"},
    {"Button3", Kind::Button, 448, 412, 99, 25, u"Закрыть"},
};

// The controls that shape a network search; SetIdle locks them while one runs.
const char* const kGroupButtons[] = {"Button4", "Button5", "Button6", "Button7", "CheckBox1"};

// Fixes the order of a group's cells for the whole dialog: name, first address, last address, UDP
// port.
Row DefaultGroup() { return {{u"Группа №1", u"192.168.0.1", u"192.168.0.254", u"1111"}, true}; }

// Index 2 is the answer for a text that matches no name, empty text included, so the loop has no
// need to compare it.
int32_t BaudIndexOf(const std::u16string& text) {
    for (int i = 0; i < 7; ++i) {
        if (i != 2 && text == kBaudRateNames[i]) return i;
    }
    return 2;
}

// The group rows of the store; an error anywhere gives none.
std::vector<Row> ReadGroups() {
    std::vector<Row> rows;
    auto& store = platform::CurrentSettingsStore();
    auto root = store.Open(kGroupsKey, false);
    if (!root) return rows;
    for (const std::u16string& name : root->SubkeyNames()) {
        auto key = store.Open(std::u16string(kGroupsKey) + u"\\" + name, false);
        // A subkey that cannot be opened is passed over and the other groups still count.
        if (!key) continue;
        Row row;
        row.cells.resize(4);
        for (int i = 0; i < 3; ++i) {
            static const char16_t* const kTexts[] = {u"Name", u"StartIP", u"EndIP"};
            std::u16string text;
            const auto st = key->ReadString(kTexts[i], text);
            // A missing text leaves its cell empty, while a value that is there but cannot be read
            // discards the whole list.
            if (st == platform::ReadStatus::Ok) {
                row.cells[i] = text;
            } else if (st != platform::ReadStatus::Missing) {
                return {};
            }
        }
        uint32_t port = 0, checked = 0;
        // Both numbers are required: one that is missing also discards the list, and FormShow then
        // offers the default group. FormClose therefore writes both for each group.
        if (key->ReadDword(u"UDPPort", port) != platform::ReadStatus::Ok ||
            key->ReadDword(u"Checked", checked) != platform::ReadStatus::Ok) {
            return {};
        }
        row.cells[3] = IntToStr(static_cast<int32_t>(port));
        row.checked = checked != 0;
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

TfrmFindDevice::TfrmFindDevice(LateBound& driver) : Form(kLayout), Driver(driver) {
    caption = u"Поиск оборудования";
    // Leaves the dialog's own buttons and the double-clicks to end it; those paths stop the
    // workers and set modalResult, 1 for a chosen device and 2 for none.
    closeBox = false;
    On("Button2", Event::Click, [this] { StartSearch(); });
    On("Button1", Event::Click, [this] { StopWorkers(); });
    On("Button3", Event::Click, [this] {
        StopWorkers();
        modalResult = 2;
    });
    On("ListView1", Event::DblClick, [this] {
        const Control& list = (*this)["ListView1"];
        if (list.item < 0 || list.item >= static_cast<int>(list.rows.size())) return;
        const Row& row = list.rows[list.item];
        const std::u16string& cap = row.cells.at(0);
        // "COM5" gives 5. A caption of three characters or fewer passes an empty text on to the
        // conversion.
        SavedSettings.ComNumber = StrToInt(cap.size() > 3 ? cap.substr(3) : std::u16string());
        SavedSettings.BaudRate = BaudIndexOf(row.cells.size() > 1 ? row.cells[1] : std::u16string());
        SavedSettings.DeviceInterface = 0;
        // The worker uses the same driver object, so it is stopped before the driver gets the
        // chosen port.
        StopWorkers();
        Driver.Put(u"DeviceInterface", int32_t{SavedSettings.DeviceInterface});
        Driver.Put(u"ComNumber", SavedSettings.ComNumber);
        Driver.Put(u"BaudRate", SavedSettings.BaudRate);
        modalResult = 1;
    });
    On("ListView3", Event::DblClick, [this] {
        const Control& list = (*this)["ListView3"];
        if (list.item < 0 || list.item >= static_cast<int>(list.rows.size())) return;
        const Row& row = list.rows[list.item];
        // Unlike the serial choice, this one goes only into SavedSettings; FormClose carries it to
        // the driver.
        SavedSettings.RemoteHost = row.cells.at(0);
        SavedSettings.DeviceInterface = 1;
        SavedSettings.TimeoutUDP = 500;
        // A row without a port keeps the RemotePort that the driver had when the dialog opened.
        if (row.cells.size() > 3 && !row.cells[3].empty()) {
            SavedSettings.RemotePort = static_cast<uint16_t>(StrToInt(row.cells[3]));
        }
        StopWorkers();
        modalResult = 1;
    });
    On("ListView2", Event::Select, [this] { SelectedGroupIndex = (*this)["ListView2"].item; });
    On("Button4", Event::Click, [this] { EditGroup(true); });
    On("Button7", Event::Click, [this] { EditGroup(false); });
    On("Button5", Event::Click, [this] {
        Control& list = (*this)["ListView2"];
        if (list.item < 0 || list.item >= static_cast<int>(list.rows.size())) return;
        list.rows.erase(list.rows.begin() + list.item);
        // The row after the erased one moves into its place, so the selection is dropped rather
        // than left on a different group.
        list.item = -1;
    });
    On("Button6", Event::Click, [this] {
        (*this)["ListView2"].rows.clear();
        (*this)["ListView2"].item = -1;
    });
}

TfrmFindDevice::~TfrmFindDevice() {
    // No worker may outlive the dialog whose lists it fills.
    SerialWorker.reset();
    NetworkWorker.reset();
}

void TfrmFindDevice::FormShow() {
    Guarded([this] {
        Control& groups = (*this)["ListView2"];
        groups.rows = ReadGroups();
        groups.item = -1;
        // Leaves the user at least one group to search or edit when the store has none.
        if (groups.rows.empty()) groups.rows.push_back(DefaultGroup());
        SetItem("PageControl", 0);
        // Together with FormClose this makes the search undoable: the workers may change these
        // settings, and what is copied here goes back on closing.
        SavedSettings.ComNumber = Driver.GetLong(u"ComNumber");
        SavedSettings.BaudRate = Driver.GetLong(u"BaudRate");
        SavedSettings.RemotePort = static_cast<uint16_t>(Driver.GetLong(u"RemotePort"));
        SavedSettings.RemoteHost = Driver.GetText(u"RemoteHost");
        SavedSettings.TimeoutUDP = Driver.GetLong(u"TimeoutUDP");
        SavedSettings.DeviceInterface = static_cast<uint8_t>(Driver.GetLong(u"DeviceInterface"));
        SavedSettings.TimeOut = Driver.GetLong(u"TimeOut");
        SavedSettings.Broadcast = Driver.GetBool(u"Broadcast");
        Enable("Button2", true);
        Enable("Button3", true);
        Enable("Button1", false);
    });
}

void TfrmFindDevice::FormClose() {
    // First, so that no worker is still using the driver while its settings are written back.
    StopWorkers();
    auto& store = platform::CurrentSettingsStore();
    Guarded([&] {
        // The old tree goes as a whole, since a shorter list would otherwise leave the
        // higher-numbered groups behind. The rows are then stored under "0", "1" and so on.
        store.DeleteTree(kGroupsKey);
        if (store.Open(kGroupsKey, true)) {
            const auto& rows = (*this)["ListView2"].rows;
            for (size_t i = 0; i < rows.size(); ++i) {
                auto key = store.Open(std::u16string(kGroupsKey) + u"\\" + IntToStr(static_cast<int64_t>(i)), true);
                if (!key) continue;
                const auto& cells = rows[i].cells;
                // A row with fewer than four cells is stored with empty texts in place of the
                // absent ones.
                auto cell = [&](size_t n) { return n < cells.size() ? cells[n] : std::u16string(); };
                key->WriteString(u"Name", cell(0));
                key->WriteString(u"StartIP", cell(1));
                key->WriteString(u"EndIP", cell(2));
                int32_t port = 0;
                TryStrToInt(cell(3), port);
                key->WriteDword(u"UDPPort", static_cast<uint32_t>(port));
                key->WriteDword(u"Checked", rows[i].checked ? 1 : 0);
            }
        }
    });
    // Guarded apart from the store, so that a failed write of the groups does not keep the driver
    // from getting its settings back.
    Guarded([this] {
        const Saved& s = SavedSettings;
        Driver.Put(u"ComNumber", s.ComNumber);
        Driver.Put(u"BaudRate", s.BaudRate);
        Driver.Put(u"RemotePort", int32_t{s.RemotePort});
        Driver.Put(u"RemoteHost", s.RemoteHost);
        Driver.Put(u"DeviceInterface", int32_t{s.DeviceInterface});
        Driver.Put(u"TimeoutUDP", s.TimeoutUDP);
        Driver.Put(u"TimeOut", s.TimeOut);
        Driver.Put(u"Broadcast", s.Broadcast);
    });
}

// Works with no worker present, so buttons, double-clicks and closing can all call it freely.
void TfrmFindDevice::StopWorkers() {
    if (SerialWorker) {
        SerialWorker->Stop();
        SerialWorker.reset();
    }
    if (NetworkWorker) {
        NetworkWorker->Stop();
        NetworkWorker.reset();
    }
}

// Switches the dialog between waiting and searching. network matters only at the start of a
// search: a serial one leaves the group buttons usable, since it does not read the groups, while
// going idle enables them in either case.
void TfrmFindDevice::SetIdle(bool idle, bool network) {
    Enable("Button2", idle);
    Enable("Button3", idle);
    Enable("Button1", !idle);
    if (idle || network) {
        for (const char* n : kGroupButtons) Enable(n, idle);
    }
    Show("Animate1", !idle);
    busy = !idle;
}

void TfrmFindDevice::SearchThreadDone() { SetIdle(true, true); }

void TfrmFindDevice::StartSearch() {
    if ((*this)["PageControl"].item == 0) {
        (*this)["ListView1"].rows.clear();
        (*this)["ListView1"].item = -1;
        // The old worker is destroyed before the new one is built; assignment alone would build
        // the new one first and have two on the same list for a moment.
        SerialWorker.reset();
        SerialWorker = std::make_unique<TFindDevice>(ui, Driver, (*this)["ListView1"]);
        SerialWorker->onDone = [this] { SearchThreadDone(); };
        // The callback and the busy state are in place before Start, so a search that ends at once
        // still finds its handler and its idle state is not overwritten.
        SetIdle(false, false);
        SerialWorker->Start();
        return;
    }
    // The groups are collected before the old results are cleared and the buttons switched. An
    // error in one of them thus leaves the dialog idle with its last results.
    std::vector<TIPRange> groups;
    for (const Row& row : (*this)["ListView2"].rows) {
        // Only ticked groups take part.
        if (!row.checked) continue;
        auto cell = [&](size_t n) { return n < row.cells.size() ? row.cells[n] : std::u16string(); };
        TIPRange g;
        g.Name = cell(0);
        g.UDPPort = static_cast<uint16_t>(StrToInt(cell(3)));
        // Checked as the group editor checks, so that a bad text from the store never starts a sweep.
        const auto start = ParseGroupAddress(cell(1));
        const auto end = ParseGroupAddress(cell(2));
        if (!start || !end) throw AutomationError("IP адрес задан неверно");
        g.StartIP = *start;
        g.EndIP = *end;
        groups.push_back(std::move(g));
    }
    (*this)["ListView3"].rows.clear();
    (*this)["ListView3"].item = -1;
    NetworkWorker.reset();
    // Takes over the groups as a snapshot of the list at the start. Without a makeNet callback the
    // worker gets a null network object.
    NetworkWorker = std::make_unique<TFindUDP>(ui, Driver, (*this)["ListView3"], std::move(groups),
                                               (*this)["CheckBox1"].checked, makeNet ? makeNet() : nullptr);
    NetworkWorker->onDone = [this] { SearchThreadDone(); };
    SetIdle(false, true);
    NetworkWorker->Start();
}

// Adds a group or edits the selected one through the same editor, which is filled beforehand and
// read back afterwards. The list changes only after the editor has run.
void TfrmFindDevice::EditGroup(bool add) {
    Control& list = (*this)["ListView2"];
    TfrmInsertGroup editor;
    if (add) {
        editor.GroupPort = 1111;
        editor.caption = u"Добавление группы";
        editor.SetText("Button1", u"Добавить группу");
    } else {
        // The index is kept across deletions: one that names no row any more edits nothing.
        if (SelectedGroupIndex < 0 || SelectedGroupIndex >= static_cast<int>(list.rows.size())) return;
        const auto& cells = list.rows[SelectedGroupIndex].cells;
        auto cell = [&](size_t n) { return n < cells.size() ? cells[n] : std::u16string(); };
        editor.GroupName = cell(0);
        editor.StartIPText = cell(1);
        editor.EndIPText = cell(2);
        editor.GroupPort = StrToInt(cell(3));
        editor.caption = u"Изменение группы";
        editor.SetText("Button1", u"Изменить группу");
    }
    editor.FormShow();
    if (runGroupEditor) runGroupEditor(editor);
    // An empty name means that nothing is to be taken over, and the list stays as it was.
    if (editor.GroupName.empty()) return;
    Row row{{editor.GroupName, editor.StartIPText, editor.EndIPText, IntToStr(editor.GroupPort)}};
    if (add) {
        list.rows.push_back(std::move(row));
    } else {
        // The editor does not handle the tick, so the replacement row takes it from the old one;
        // otherwise an edit could change whether the group is searched.
        row.checked = list.rows[SelectedGroupIndex].checked;
        list.rows[SelectedGroupIndex] = std::move(row);
    }
}

}  // namespace skalor::ui
