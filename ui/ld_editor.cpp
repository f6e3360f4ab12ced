/*
 * Edits the driver's logical devices through its LD properties, which act as one shared buffer
 * between the controls and the driver's methods. To load a device, its number is put, GetParamLD
 * is called and Fill copies the properties into the controls. To store one, PutEditor copies the
 * controls into the properties and AddLD or SetParamLD follows. Because the buffer is shared, a
 * property must be put before the call that uses it, and a later call may replace what was there.
 */
#include "ui/ld_editor.h"

namespace skalor::ui {

namespace {

// Combo positions carry meaning: cbCNLD item 0 is port number 1, while the positions in cbBDLD and
// cbInterfaceLD are the driver's own values. seTimeoutUDP and seTimeoutUDPbr occupy the same
// rectangle, so one must be hidden whenever the other is shown.
const ControlSpec kLayout[] = {
    {"lwLD", Kind::List, 8, 8, 200, 281, u"Номер|60\nНазвание|136"},
    {"btnAddLD", Kind::Button, 8, 296, 64, 25, u"Добавить"},
    {"Button1", Kind::Button, 76, 296, 64, 25, u"Изменить"},
    {"btnDelLD", Kind::Button, 144, 296, 64, 25, u"Удалить"},
    {"GroupBox1", Kind::Frame, 216, 8, 313, 281, u"Параметры"},
    {"Label1", Kind::Label, 224, 28, 120, 13, u"Название"},
    {"edName", Kind::Edit, 360, 24, 161, 21},
    {"Label2", Kind::Label, 224, 52, 120, 13, u"Интерфейс"},
    {"cbInterfaceLD", Kind::ComboList, 360, 48, 161, 21, u"RS-232\nEthernet"},
    {"Label3", Kind::Label, 224, 76, 120, 13, u"Сом-порт"},
    {"cbCNLD", Kind::ComboList, 360, 72, 161, 21,
     u"Сом1\nСом2\nСом3\nСом4\nСом5\nСом6\nСом7\nСом8\nСом9\nСом10\nСом11\nСом12\nСом13\nСом14\nСом15\nСом16\n"
     u"Сом17\nСом18\nСом19\nСом20\nСом21\nСом22\nСом23\nСом24\nСом25\nСом26\nСом27\nСом28\nСом29\nСом30\nСом31\n"
     u"Сом32"},
    {"Label4", Kind::Label, 224, 100, 120, 13, u"Скорость"},
    {"cbBDLD", Kind::ComboList, 360, 96, 161, 21, u"2400\n4800\n9600\n19200\n38400\n57600\n115200"},
    {"Label5", Kind::Label, 224, 124, 120, 13, u"Таймаут"},
    {"seTimeout", Kind::Spin, 360, 120, 161, 21, u"", 1, 255, 3},
    {"cbSynchronize", Kind::Check, 224, 148, 140, 17, u"Синхронизация"},
    {"cbBroadcast", Kind::Check, 360, 148, 161, 17, u"Широковещательный режим"},
    {"Label6", Kind::Label, 224, 172, 130, 13, u"IP-адрес получателя"},
    {"edtRHLD", Kind::Edit, 360, 168, 161, 21},
    {"Label7", Kind::Label, 224, 196, 130, 13, u"UDP-порт отправителя"},
    {"seLocalPortLD", Kind::Spin, 360, 192, 161, 21, u"", 1, 65535, 5},
    {"Label8", Kind::Label, 224, 220, 130, 13, u"UDP-порт получателя"},
    {"seRPLD", Kind::Spin, 360, 216, 161, 21, u"", 1, 65535, 5},
    {"Label9", Kind::Label, 224, 244, 130, 13, u"Таймаут UDP"},
    {"seTimeoutUDP", Kind::Spin, 360, 240, 161, 21, u"", 1, 65535, 5},
    {"seTimeoutUDPbr", Kind::Spin, 360, 240, 161, 21, u"", 1, 65535, 5},
    {"Button2", Kind::Button, 224, 264, 297, 21, u"Получить текущие параметры"},
    {"edError", Kind::ReadOnly, 8, 328, 441, 21},
    {"btnClose", Kind::Button, 456, 326, 73, 25, u"Закрыть"},
};

}  // namespace

TfrmLD::TfrmLD(LateBound& driver, PageValues values) : Form(kLayout), Driver(driver), Values(std::move(values)) {
    caption = u"Работа с логическими устройствами";
    On("lwLD", Event::Select, [this] {
        Driver.Put(u"LDNumber", SelectedNumber());
        Driver.Call(u"GetParamLD");
        Fill();
    });
    On("cbInterfaceLD", Event::Change, [this] { InterfaceRule(); });
    On("cbBroadcast", Event::Click, [this] { BroadcastRule(); });
    On("btnAddLD", Event::Click, [this] {
        // The device number is not put here; it is read back from the driver once AddLD has
        // returned 0.
        PutEditor();
        if (Driver.Call(u"AddLD") == 0) {
            Control& list = (*this)["lwLD"];
            list.rows.push_back({{IntToStr(Driver.GetLong(u"LDNumber")), Driver.GetText(u"LDName")}});
            // Selecting the new row runs the Select handler, which loads the device back from the
            // driver into the editor.
            SelectRow("lwLD", static_cast<int>(list.rows.size()) - 1);
        }
        StatusLine();
    });
    On("Button1", Event::Click, [this] {
        if (!HasSelection()) return;
        Control& list = (*this)["lwLD"];
        Driver.Put(u"LDName", (*this)["edName"].text);
        // Makes sure the name cell exists before it is written, even if the row held just a
        // number.
        list.rows[list.item].cells.resize(2);
        list.rows[list.item].cells[1] = (*this)["edName"].text;
        PutEditor();
        // PutEditor leaves LDNumber alone, so the target device has to be named before SetParamLD.
        Driver.Put(u"LDNumber", SelectedNumber());
        if (Driver.Call(u"SetParamLD") != 0) StatusLine();
    });
    On("btnDelLD", Event::Click, [this] {
        if (!HasSelection()) return;
        Driver.Put(u"LDNumber", SelectedNumber());
        if (Driver.Call(u"DeleteLD") == 0) {
            Control& list = (*this)["lwLD"];
            const int row = list.item;
            // The next row moves into the deleted row's index. With item still at that index,
            // SelectRow would see no change and skip loading it: after deleting row 1 of three,
            // the old row 2 is the new row 1.
            list.item = -1;
            list.rows.erase(list.rows.begin() + row);
            if (row < static_cast<int>(list.rows.size())) {
                SelectRow("lwLD", row);
            } else {
                // The deleted row was the last in the list, so nothing is selected and the editor
                // is emptied.
                SetText("edName", u"");
                SetItem("cbInterfaceLD", -1);
                SetItem("cbCNLD", -1);
                SetItem("cbBDLD", -1);
                SetChecked("cbSynchronize", false);
                SetChecked("cbBroadcast", false);
                for (const char* spin : {"seTimeout", "seTimeoutUDPbr", "seTimeoutUDP", "seRPLD", "seLocalPortLD"}) {
                    // SetSpin clamps 0 to the lowest value of the range, so these spins show 1.
                    SetSpin(spin, 0);
                }
            }
        }
        StatusLine();
    });
    On("lwLD", Event::DblClick, [this] {
        if (!HasSelection()) return;
        Driver.Put(u"LDNumber", SelectedNumber());
        Driver.Call(u"SetActiveLD");
        modalResult = 1;
    });
    On("seTimeoutUDPbr", Event::Change, [this] {
        if (!HasSelection()) return;
        // The selected device's parameters are read first, so that SetParamLD stores them back
        // with just the pause replaced. SetSpin also leads here when it changes the value, as in
        // Fill.
        Driver.Put(u"LDNumber", SelectedNumber());
        Driver.Call(u"GetParamLD");
        Driver.Put(u"LDBroadcastPause", int32_t{(*this)["seTimeoutUDPbr"].value});
        Driver.Call(u"SetParamLD");
    });
    On("Button2", Event::Click, [this] {
        // ComNumber counts from 1 and items from 0, so 3 selects item 2; 0 gives -1, which selects
        // none.
        SetItem("cbCNLD", Values.ComNumber - 1);
        SetItem("cbBDLD", Values.BaudRate);
        SetItem("cbInterfaceLD", Values.Interface);
        SetChecked("cbBroadcast", Values.Broadcast);
        SetChecked("cbSynchronize", Values.Synchronize);
        SetSpin("seRPLD", Values.RemotePort);
        SetSpin("seLocalPortLD", Values.LocalPort);
        SetSpin("seTimeout", Values.Timeout);
        // With a row selected, a changed pause goes to the driver at once through the Change
        // handler. The other values set here stay in the controls until the device is added or
        // changed.
        SetSpin("seTimeoutUDPbr", Values.BroadcastPause);
        SetSpin("seTimeoutUDP", Values.TimeoutUDP);
        SetText("edtRHLD", Values.RemoteHost);
        // SetItem fires nothing, and BroadcastRule, run by SetChecked, ignores the interface, so
        // the final enabled state is worked out here.
        InterfaceRule();
    });
    On("btnClose", Event::Click, [this] { modalResult = 1; });
}

void TfrmLD::FormShow() {
    // FormShow is not run by Fire, so it needs its own guard for driver errors to reach the error
    // sink.
    Guarded([this] {
        int toSelect = 0;
        // The active index is saved now because the loop below overwrites LDIndex.
        if (Driver.Call(u"GetActiveLD") >= 0) toSelect = Driver.GetLong(u"LDIndex");
        Driver.Call(u"GetCountLD");
        const int32_t count = Driver.GetLong(u"LDCount");
        Control& list = (*this)["lwLD"];
        list.rows.clear();
        // Clearing the selection makes SelectRow see a change even when the form is shown again
        // with the same active row.
        list.item = -1;
        for (int32_t i = 0; i < count; ++i) {
            Driver.Put(u"LDIndex", i);
            Driver.Call(u"EnumLD");
            list.rows.push_back({{IntToStr(Driver.GetLong(u"LDNumber")), Driver.GetText(u"LDName")}});
            // The row must already be in the list, or SelectRow would treat the index as none. The
            // Select handler it runs changes LDNumber, which does not disturb the loop, since
            // LDIndex is put anew on each pass.
            if (i == toSelect) SelectRow("lwLD", i);
        }
        // The loop leaves LDIndex at the last device, so the active one is asked for again before
        // the editor is filled; index 0 stands in when the call does not return 0.
        if (Driver.Call(u"GetActiveLD") != 0) Driver.Put(u"LDIndex", int32_t{0});
        Driver.Call(u"EnumLD");
        Fill();
    });
}

void TfrmLD::Fill() {
    SetText("edName", Driver.GetText(u"LDName"));
    const int32_t com = Driver.GetLong(u"LDComNumber");
    // Ports 1 to 32 map to items 0 to 31, and anything else selects none.
    SetItem("cbCNLD", com >= 1 && com <= 32 ? com - 1 : -1);
    const int32_t baud = Driver.GetLong(u"LDBaudRate");
    SetItem("cbBDLD", baud >= 0 && baud <= 6 ? baud : -1);
    const int32_t iface = Driver.GetLong(u"LDInterface");
    SetItem("cbInterfaceLD", iface == 0 || iface == 1 ? iface : -1);
    SetChecked("cbBroadcast", Driver.GetBool(u"LDBroadcast"));
    SetChecked("cbSynchronize", Driver.GetBool(u"LDSynchronize"));
    // The spins clamp what the driver returns, so the editor can show a different number: an
    // LDTimeout of 300 appears as 255.
    SetSpin("seRPLD", Driver.GetLong(u"LDRemotePort"));
    SetSpin("seLocalPortLD", Driver.GetLong(u"LDLocalPort"));
    SetSpin("seTimeout", Driver.GetLong(u"LDTimeout"));
    SetSpin("seTimeoutUDPbr", Driver.GetLong(u"LDBroadcastPause"));
    SetSpin("seTimeoutUDP", Driver.GetLong(u"LDTimeoutUDP"));
    SetText("edtRHLD", Driver.GetText(u"LDRemoteHost"));
    // Must come last, because SetChecked above may have run BroadcastRule, which enables the host
    // field whatever the interface.
    InterfaceRule();
}

// Fills the properties without calling a driver method; the caller puts LDNumber where needed and
// makes the call.
void TfrmLD::PutEditor() {
    const auto& c = *this;
    Driver.Put(u"LDName", c["edName"].text);
    Driver.Put(u"LDInterface", int32_t{c["cbInterfaceLD"].item});
    // With no port selected, item -1 becomes port number 0, whereas the interface and speed are
    // put as -1.
    Driver.Put(u"LDComNumber", int32_t{c["cbCNLD"].item + 1});
    Driver.Put(u"LDBaudRate", int32_t{c["cbBDLD"].item});
    Driver.Put(u"LDTimeout", int32_t{c["seTimeout"].value});
    Driver.Put(u"LDBroadcastPause", int32_t{c["seTimeoutUDPbr"].value});
    Driver.Put(u"LDTimeoutUDP", int32_t{c["seTimeoutUDP"].value});
    Driver.Put(u"LDRemoteHost", c["edtRHLD"].text);
    Driver.Put(u"LDRemotePort", int32_t{c["seRPLD"].value});
    Driver.Put(u"LDLocalPort", int32_t{c["seLocalPortLD"].value});
    Driver.Put(u"LDBroadcast", c["cbBroadcast"].checked);
    Driver.Put(u"LDSynchronize", c["cbSynchronize"].checked);
}

void TfrmLD::InterfaceRule() {
    // No selection (-1) counts as serial, so the serial controls are the ones enabled then.
    const bool e = (*this)["cbInterfaceLD"].item == 1;
    const bool b = (*this)["cbBroadcast"].checked;
    for (const char* n : {"cbBroadcast", "seRPLD", "seTimeoutUDP", "seTimeoutUDPbr", "seLocalPortLD"}) Enable(n, e);
    // A single host and synchronizing apply to Ethernet without broadcast; with Ethernet and
    // broadcast on, both are disabled while the ports stay editable.
    for (const char* n : {"edtRHLD", "cbSynchronize"}) Enable(n, e && !b);
    for (const char* n : {"cbBDLD", "seTimeout", "cbCNLD"}) Enable(n, !e);
    SetText("Label9", b ? u"Таймаут широковещания" : u"Таймаут UDP");
    Show("seTimeoutUDP", !b);
    Show("seTimeoutUDPbr", b);
}

// Covers just what the broadcast box affects and assumes Ethernet, since InterfaceRule disables
// the box for a serial device. Code that sets the box for another interface has to run
// InterfaceRule afterwards.
void TfrmLD::BroadcastRule() {
    const bool b = (*this)["cbBroadcast"].checked;
    SetText("Label9", b ? u"Таймаут широковещания" : u"Таймаут UDP");
    Show("seTimeoutUDP", !b);
    Show("seTimeoutUDPbr", b);
    Enable("edtRHLD", !b);
    Enable("cbSynchronize", !b);
}

void TfrmLD::StatusLine() {
    SetText("edError", IntToStr(Driver.GetLong(u"ResultCode")) + u": " + Driver.GetText(u"ResultCodeDescription"));
}

int32_t TfrmLD::SelectedNumber() {
    const Control& list = (*this)["lwLD"];
    // Needs a selected row: at() throws std::out_of_range for item -1, and Guarded does not catch
    // that. Callers therefore test HasSelection or run from Select, which SelectRow fires for a
    // real row.
    return StrToInt(list.rows.at(list.item).cells.at(0));
}

}  // namespace skalor::ui
