/*
 * Runs the property page as a go-between for its controls and the driver, which it reaches by
 * member name through D(), so an object must be set before a handler that talks to the driver
 * runs. UpdatePropertyPage loads the controls and then records the driver's link settings in
 * snapshot_. The connection check and the choice of a logical device write trial values to the
 * driver and then put the snapshot back. UpdateObject writes the page's values for good and takes
 * a new snapshot, which later restores use.
 */
#include "ui/connect_page.h"

#include "link/registry_keys.h"
#include "platform/codepage.h"
#include "platform/settings_store.h"

namespace skalor::ui {

namespace {

// Several controls share one place: cbComNumber with seRemotePort, cbBaudRate with seLocalPort,
// and the three timeout spins with each other. LayoutRule decides which of them shows, so a
// control added at a shared place needs a line there too. The order of the cbBaudRate items
// matters, because the item's index is what goes to the driver as BaudRate: 0 is 2400, 2 is 9600
// and 6 is 115200.
const ControlSpec kLayout[] = {
    {"Bevel2", Kind::Frame, 8, 8, 161, 41},
    {"Label4", Kind::Label, 16, 0, 120, 13, u"Логические устройства"},
    {"cbLD", Kind::ComboList, 16, 16, 113, 21},
    {"btnEditLD", Kind::Button, 136, 16, 25, 22, u"..."},
    {"rgInterface", Kind::Radio, 8, 56, 161, 57, u"Интерфейс\nRS-232\nEthernet"},
    {"Label9", Kind::Label, 8, 112, 161, 13, u"Кодовая страница:", 0, 0, 0, true},
    {"Label8", Kind::Label, 8, 125, 161, 13, u"", 0, 0, 0, true},
    {"Bevel1", Kind::Frame, 176, 8, 233, 129},
    {"Label3", Kind::Label, 184, 0, 110, 13, u"Параметры RS-232"},
    {"Label1", Kind::Label, 184, 16, 140, 13, u"Номер"},
    {"cbComNumber", Kind::ComboEdit, 328, 16, 73, 21},
    {"seRemotePort", Kind::Spin, 328, 16, 73, 21, u"", 0, 65535, 5},
    {"Label2", Kind::Label, 184, 40, 140, 13, u"Скорость"},
    {"cbBaudRate", Kind::ComboList, 328, 40, 73, 21, u"2400\n4800\n9600\n19200\n38400\n57600\n115200"},
    {"seLocalPort", Kind::Spin, 328, 40, 73, 21, u"", 0, 65535, 5},
    {"Label7", Kind::Label, 184, 64, 140, 13, u"Таймаут"},
    {"seTimeOut", Kind::Spin, 328, 64, 73, 21, u"", 0, 255, 3},
    {"seTimeoutUDP", Kind::Spin, 328, 64, 73, 21, u"", 1, 65535, 5},
    {"seTimeoutUDPbr", Kind::Spin, 328, 64, 73, 21, u"", 1, 65535, 5},
    {"Label6", Kind::Label, 184, 88, 110, 13, u"IP-адрес получателя"},
    {"edtRemoteHost", Kind::Edit, 296, 88, 105, 21},
    {"cbSynchronize", Kind::Check, 184, 112, 105, 17, u"Синхронизация"},
    {"cbBroadcast", Kind::Check, 296, 112, 105, 17, u"Широковещание"},
    {"btnSetBaudRate", Kind::Button, 8, 144, 225, 25, u"Установить скорость"},
    {"Button1", Kind::Button, 240, 144, 81, 25, u"Гудок"},
    {"Button8", Kind::Button, 328, 144, 81, 25, u"О драйвере"},
    {"btnConnect", Kind::Button, 8, 176, 97, 25, u"Проверка связи"},
    {"btnFind", Kind::Button, 112, 176, 121, 25, u"Поиск оборудования"},
    {"Label5", Kind::Label, 272, 180, 50, 13, u"Пароль"},
    {"Edit1", Kind::Password, 328, 176, 81, 21, u"", 0, 0, 4},
    {"edError", Kind::ReadOnly, 8, 208, 401, 21},
};

std::u16string Com(int32_t n) { return u"COM" + IntToStr(n); }

// Drops control characters as well as spaces from the end, since whatever is not above U+0020
// goes. A text made only of such characters becomes empty.
std::u16string TrimRight(std::u16string s) {
    while (!s.empty() && s.back() <= u' ') s.pop_back();
    return s;
}

// An id not listed gives an empty text, which makes PropertyPageShow hide both the caption and its
// heading.
std::u16string CodePageCaption(int32_t id) {
    switch (id) {
    case 4:
        return u"Грузинская, Юникод";
    case 5:
        return u"Армянская, Юникод";
    case 7:
    case 8:
    case 9:
        return u"Балтийская, Юникод";
    case 13:
        return u"Greek";
    case 100:
        return u"Армянская, Альтернативная";
    case 101:
        return u"Aрмянская, ArmSCII-8";
    case 102:
        return u"Georgian, AcadMtavr";
    case 103:
        return u"Azerbaijan, Unicode";
    default:
        return {};
    }
}

}  // namespace

TfrmConnect::TfrmConnect() : Form(kLayout) {
    caption = u"Tikova";
    // Only the password field is filtered, to digits and backspace; the other controls take
    // whatever is typed.
    keyFilter = [](std::string_view name, char16_t c) { return name != "Edit1" || Edit1KeyPress(c); };
    (*this)["rgInterface"].item = 1;
    // These values stand until UpdatePropertyPage replaces them with the driver's own, so they are
    // what a page without an object shows.
    SetSpin("seRemotePort", 1111);
    SetSpin("seLocalPort", 2000);
    SetSpin("seTimeOut", 50);
    SetSpin("seTimeoutUDP", 500);
    SetSpin("seTimeoutUDPbr", 500);
    On("rgInterface", Event::Click, [this] { LayoutRule(); });
    On("cbBroadcast", Event::Click, [this] { LayoutRule(); });
    On("cbLD", Event::Change, [this] { ChooseLD(); });
    On("btnConnect", Event::Click, [this] { ConnectionCheck(); });
    On("btnSetBaudRate", Event::Click, [this] {
        // The rate is set over an open link, so one is opened first unless the driver already has
        // it.
        if (!D().GetBool(u"Connected")) D().Call(u"Connect");
        D().Put(u"BaudRate", int32_t{(*this)["cbBaudRate"].item});
        D().Put(u"PortNumber", int32_t{0});
        D().Put(u"TimeOut", int32_t{(*this)["seTimeOut"].value});
        D().Call(u"SetExchangeParam");
        const int32_t r = D().GetLong(u"ResultCode");
        // Code 167 gets a fixed "-1" line in place of the driver's own text. The line is made
        // before the writes below, so that it reports on SetExchangeParam.
        SetText("edError", r == 167 ? std::u16string(u"-1: Нет связи") : ResultLine());
        // BaudRate and TimeOut carried the page's values for this one operation and now go back to
        // the recorded ones.
        D().Put(u"BaudRate", int32_t{snapshot_.BaudRate});
        D().Put(u"TimeOut", int32_t{snapshot_.TimeOut});
    });
    On("btnFind", Event::Click, [this] {
        // Read before Disconnect, which would otherwise hide that a link has to be checked again
        // at the end.
        const bool wasConnected = D().GetBool(u"Connected");
        D().Call(u"Disconnect");
        // Without a runDeviceSearch callback this counts as a search that was cancelled.
        const bool ok = dialogs.runDeviceSearch && dialogs.runDeviceSearch(D());
        if (ok) {
            // The search leaves what it found in the driver, and the page's fields are filled from
            // there. snapshot_ is not touched, so the found values are not yet the recorded
            // settings.
            SetText("cbComNumber", Com(D().GetLong(u"ComNumber")));
            SetItem("cbBaudRate", D().GetLong(u"BaudRate"));
            SetText("edtRemoteHost", D().GetText(u"RemoteHost"));
            SetSpin("seRemotePort", D().GetLong(u"RemotePort"));
            SetRadio("rgInterface", D().GetLong(u"DeviceInterface"));
            // Makes the logical device recorded in the snapshot the active one again; 0 means
            // there was none.
            if (snapshot_.LDNumber > 0) {
                D().Put(u"LDNumber", snapshot_.LDNumber);
                D().Call(u"SetActiveLD");
            }
        } else {
            D().Call(u"Disconnect");
        }
        if (wasConnected) ConnectionCheck();
    });
    On("btnEditLD", Event::Click, [this] {
        // The editor gets the values now on the page, applied or not, narrowed to the field widths
        // of PageValues.
        PageValues v;
        v.Interface = static_cast<uint8_t>(Iface());
        v.ComNumber = static_cast<uint8_t>(ComNumberFromText());
        v.BaudRate = static_cast<uint8_t>((*this)["cbBaudRate"].item);
        v.Timeout = static_cast<uint16_t>((*this)["seTimeOut"].value);
        v.RemoteHost = (*this)["edtRemoteHost"].text;
        v.RemotePort = static_cast<uint16_t>((*this)["seRemotePort"].value);
        v.LocalPort = static_cast<uint16_t>((*this)["seLocalPort"].value);
        v.Synchronize = (*this)["cbSynchronize"].checked;
        v.Broadcast = (*this)["cbBroadcast"].checked;
        v.BroadcastPause = static_cast<uint16_t>((*this)["seTimeoutUDPbr"].value);
        v.TimeoutUDP = static_cast<uint16_t>((*this)["seTimeoutUDP"].value);
        if (dialogs.editLD) dialogs.editLD(D(), v);
        // The editor may have changed the list, so it is read anew. LoadLDList selects the
        // driver's active device, and ChooseLD then brings that device's settings onto the page,
        // or does nothing when none is selected.
        LoadLDList();
        ChooseLD();
    });
    On("Button1", Event::Click, [this] {
        D().Call(u"Beep");
        SetText("edError", ResultLine());
    });
    On("Button8", Event::Click, [this] {
        if (dialogs.showAbout) dialogs.showAbout();
    });
    On("Edit1", Event::Exit, [this] {
        int32_t password = 0;
        // Text that is not a number, such as an emptied field, is left unsent and the driver keeps
        // its password.
        if (TryStrToInt((*this)["Edit1"].text, password)) D().Put(u"Password", password);
    });
}

// Skips the three letters of "COM": "COM12" gives 12. A text of three characters or fewer gives 1,
// and the rest of a longer one must be a number because the user can type into this box.
int32_t TfrmConnect::ComNumberFromText() {
    const std::u16string& text = (*this)["cbComNumber"].text;
    return StrToInt(text.size() > 3 ? text.substr(3) : std::u16string(u"1"));
}

// Asks the driver for the count and then for each device in turn: LDIndex picks the record, EnumLD
// loads it and LDName reads it. The position in the list therefore equals the driver's LDIndex,
// which ChooseLD and UpdateObject rely on. The driver's LDIndex is moved along the way.
void TfrmConnect::LoadLDList() {
    Control& ld = (*this)["cbLD"];
    ld.items.clear();
    ld.item = -1;
    ld.text.clear();
    D().Call(u"GetCountLD");
    const int32_t n = D().GetLong(u"LDCount");
    for (int32_t i = 0; i < n; ++i) {
        D().Put(u"LDIndex", i);
        D().Call(u"EnumLD");
        ld.items.push_back(D().GetText(u"LDName"));
    }
    // A zero result means there is an active device. An index outside the list just read leaves
    // the selection at -1.
    if (D().Call(u"GetActiveLD") == 0) {
        const int32_t i = D().GetLong(u"LDIndex");
        if (i >= 0 && i < n) ld.item = i;
    }
}

// Gathers the values in a local first, so that an error halfway leaves the former snapshot whole.
void TfrmConnect::TakeLinkSnapshot() {
    TLinkSnapshot s;
    s.DeviceInterface = static_cast<uint8_t>(D().GetLong(u"DeviceInterface"));
    s.ComNumber = static_cast<uint8_t>(D().GetLong(u"ComNumber"));
    s.BaudRate = static_cast<uint8_t>(D().GetLong(u"BaudRate"));
    s.TimeOut = static_cast<uint8_t>(D().GetLong(u"TimeOut"));
    s.RemoteHost = D().GetText(u"RemoteHost");
    s.RemotePort = D().GetLong(u"RemotePort");
    s.LocalPort = D().GetLong(u"LocalPort");
    s.Synchronize = D().GetBool(u"Synchronize");
    s.Broadcast = D().GetBool(u"Broadcast");
    s.BroadcastPause = D().GetLong(u"BroadcastPause");
    s.TimeoutUDP = D().GetLong(u"TimeoutUDP");
    // 0 stands for no active logical device; the restore then leaves out SetActiveLD.
    s.LDNumber = D().Call(u"GetActiveLD") == 0 ? D().GetLong(u"LDNumber") : 0;
    snapshot_ = s;
}

// Writes back what TakeLinkSnapshot read, so a field added to one must be added to the other. The
// link values go first and the logical device last.
void TfrmConnect::RestoreLinkSnapshot() {
    const TLinkSnapshot& s = snapshot_;
    D().Put(u"DeviceInterface", int32_t{s.DeviceInterface});
    D().Put(u"ComNumber", int32_t{s.ComNumber});
    D().Put(u"BaudRate", int32_t{s.BaudRate});
    D().Put(u"TimeOut", int32_t{s.TimeOut});
    D().Put(u"RemoteHost", s.RemoteHost);
    D().Put(u"RemotePort", s.RemotePort);
    D().Put(u"LocalPort", s.LocalPort);
    D().Put(u"Synchronize", s.Synchronize);
    D().Put(u"Broadcast", s.Broadcast);
    D().Put(u"BroadcastPause", s.BroadcastPause);
    D().Put(u"TimeoutUDP", s.TimeoutUDP);
    if (s.LDNumber > 0) {
        D().Put(u"LDNumber", s.LDNumber);
        D().Call(u"SetActiveLD");
    }
}

std::u16string TfrmConnect::ResultLine() {
    return IntToStr(D().GetLong(u"ResultCode")) + u": " + D().GetText(u"ResultCodeDescription");
}

// Derives what is shown, enabled and captioned from just two values, the interface (0 is RS-232)
// and the broadcast box. Code that sets either of them must call this afterwards, as loading the
// page and choosing a logical device do. Exactly one timeout spin is visible: seTimeOut for
// RS-232, seTimeoutUDPbr for Ethernet with broadcast, seTimeoutUDP for Ethernet without it.
void TfrmConnect::LayoutRule() {
    const bool s = Iface() == 0;
    const bool b = (*this)["cbBroadcast"].checked;
    for (const char* n : {"cbComNumber", "cbBaudRate", "seTimeOut"}) Show(n, s);
    for (const char* n : {"seRemotePort", "seLocalPort", "cbBroadcast", "cbSynchronize", "edtRemoteHost"}) Show(n, !s);
    Show("seTimeoutUDP", !s && !b);
    Show("seTimeoutUDPbr", !s && b);
    Enable("btnSetBaudRate", s);
    // With broadcast there is no single recipient, so the check is off and the recipient's address
    // is locked. For RS-232 the box has no say over the check, even if it is still ticked.
    Enable("btnConnect", s || !b);
    Enable("cbSynchronize", !b);
    Enable("edtRemoteHost", !s && !b);
    SetText("Label3", s ? u"Параметры RS-232" : u"Параметры Ethernet");
    SetText("Label1", s ? u"Номер" : u"UDP-порт получателя");
    SetText("Label2", s ? u"Скорость" : u"UDP-порт отправителя");
    SetText("Label6", s ? u"" : u"IP-адрес получателя");
    SetText("Label7", s ? u"Таймаут" : b ? u"Таймаут широковещания" : u"Таймаут UDP");
}

void TfrmConnect::PropertyPageShow() {
    std::u16string name;
    try {
        // Opened without creating it: on a machine with no such key the name stays empty and both
        // labels are hidden.
        auto key = platform::CurrentSettingsStore().Open(kParamKey, false);
        uint32_t id = 0;
        if (key && key->ReadDword(u"CodePage", id) == platform::ReadStatus::Ok) {
            name = CodePageCaption(static_cast<int32_t>(id));
        }
    } catch (...) {
        // the caption is only a hint: any error of the store leaves it empty
    }
    SetText("Label8", name);
    Show("Label8", !name.empty());
    Show("Label9", !name.empty());
    UpdatePropertyPage();
}

void TfrmConnect::UpdatePropertyPage() {
    // With no object there is nothing to read, and D() would dereference a null pointer.
    if (!object_) return;
    Guarded([this] {
        LoadLDList();
        Control& com = (*this)["cbComNumber"];
        com.items.clear();
        for (int i = 1; i <= 255; ++i) com.items.push_back(Com(i));
        SetRadio("rgInterface", D().GetLong(u"DeviceInterface"));
        SetText("cbComNumber", Com(D().GetLong(u"ComNumber")));
        const int32_t baud = D().GetLong(u"BaudRate");
        // The list has seven rates, 0 to 6; another value from the driver shows as no selection.
        SetItem("cbBaudRate", baud >= 0 && baud <= 6 ? baud : -1);
        SetSpin("seTimeOut", D().GetLong(u"TimeOut"));
        SetSpin("seRemotePort", D().GetLong(u"RemotePort"));
        SetSpin("seLocalPort", D().GetLong(u"LocalPort"));
        SetText("edtRemoteHost", D().GetText(u"RemoteHost"));
        SetChecked("cbBroadcast", D().GetBool(u"Broadcast"));
        SetChecked("cbSynchronize", D().GetBool(u"Synchronize"));
        SetSpin("seTimeoutUDPbr", D().GetLong(u"BroadcastPause"));
        SetSpin("seTimeoutUDP", D().GetLong(u"TimeoutUDP"));
        SetText("Edit1", IntToStr(D().GetLong(u"Password")));
        // Comes after the interface and the broadcast box are loaded, since it works from both.
        LayoutRule();
        // Last, so that a load ended by an error does not replace the snapshot.
        TakeLinkSnapshot();
    });
}

// Writes the page to the driver, activates the selected logical device if its record still
// matches, and connects. With no object there is nothing to apply, which counts as success. The
// result tells whether an error interrupted the work; the ResultCode of Connect is not looked at
// here.
bool TfrmConnect::UpdateObject() {
    if (!object_) return true;
    bool putAny = false;
    const bool ok = Guarded([this, &putAny] {
        const auto& c = *this;
        // Parsed before putAny is set: if the port text is no number, nothing has been written yet
        // and no restore is needed.
        const int32_t com = ComNumberFromText();
        putAny = true;
        D().Put(u"ComNumber", com);
        D().Put(u"BaudRate", int32_t{c["cbBaudRate"].item});
        D().Put(u"RemoteHost", c["edtRemoteHost"].text);
        D().Put(u"RemotePort", int32_t{c["seRemotePort"].value});
        D().Put(u"LocalPort", int32_t{c["seLocalPort"].value});
        D().Put(u"TimeOut", int32_t{c["seTimeOut"].value});
        D().Put(u"DeviceInterface", int32_t{Iface()});
        D().Put(u"Synchronize", c["cbSynchronize"].checked);
        D().Put(u"Broadcast", c["cbBroadcast"].checked);
        D().Put(u"BroadcastPause", int32_t{c["seTimeoutUDPbr"].value});
        D().Put(u"TimeoutUDP", int32_t{c["seTimeoutUDP"].value});
        D().Put(u"Password", StrToInt(c["Edit1"].text));
        if (c["cbLD"].item >= 0) {
            D().Put(u"LDIndex", int32_t{c["cbLD"].item});
            D().Call(u"EnumLD");
            // The selected logical device becomes active only if its record agrees with the page
            // in all eleven link values. If the user picked a device and then changed, say, the
            // timeout from 50 to 60, the page's values are applied without activating it.
            const bool same = D().GetLong(u"LDComNumber") == com &&
                              D().GetLong(u"LDBaudRate") == c["cbBaudRate"].item &&
                              D().GetText(u"LDRemoteHost") == c["edtRemoteHost"].text &&
                              D().GetLong(u"LDRemotePort") == c["seRemotePort"].value &&
                              D().GetLong(u"LDLocalPort") == c["seLocalPort"].value &&
                              D().GetLong(u"LDTimeout") == c["seTimeOut"].value &&
                              D().GetLong(u"LDInterface") == Iface() &&
                              D().GetBool(u"LDSynchronize") == c["cbSynchronize"].checked &&
                              D().GetBool(u"LDBroadcast") == c["cbBroadcast"].checked &&
                              D().GetLong(u"LDBroadcastPause") == c["seTimeoutUDPbr"].value &&
                              D().GetLong(u"LDTimeoutUDP") == c["seTimeoutUDP"].value;
            if (same) D().Call(u"SetActiveLD");
        }
        // From here on the applied values are the ones that the checks and the choice of a logical
        // device put back.
        TakeLinkSnapshot();
        D().Call(u"Connect");
    });
    // A half-done Apply must not stay behind: the driver gets the settings of the last loading or Apply back.
    if (!ok && putAny) Guarded([this] { RestoreLinkSnapshot(); });
    return ok;
}

// Shows the chosen device's settings on the page without adopting them: the driver loads the
// record and activates it, the LD members fill the controls, and the snapshot then goes back to
// the driver. The choice takes effect with Apply. An empty selection changes nothing.
void TfrmConnect::ChooseLD() {
    const int item = (*this)["cbLD"].item;
    if (item < 0) return;
    D().Put(u"LDIndex", int32_t{item});
    D().Call(u"EnumLD");
    D().Call(u"SetActiveLD");
    SetText("cbComNumber", Com(D().GetLong(u"LDComNumber")));
    SetItem("cbBaudRate", D().GetLong(u"LDBaudRate"));
    SetSpin("seRemotePort", D().GetLong(u"LDRemotePort"));
    SetSpin("seLocalPort", D().GetLong(u"LDLocalPort"));
    SetSpin("seTimeOut", D().GetLong(u"LDTimeout"));
    SetChecked("cbSynchronize", D().GetBool(u"LDSynchronize"));
    SetChecked("cbBroadcast", D().GetBool(u"LDBroadcast"));
    SetText("edtRemoteHost", D().GetText(u"LDRemoteHost"));
    SetRadio("rgInterface", D().GetLong(u"LDInterface"));
    SetSpin("seTimeoutUDP", D().GetLong(u"LDTimeoutUDP"));
    SetSpin("seTimeoutUDPbr", D().GetLong(u"LDBroadcastPause"));
    LayoutRule();
    RestoreLinkSnapshot();
}

// Every value written here is also in the snapshot, so the caller's RestoreLinkSnapshot takes them
// all back. A setting added here has to be added to the snapshot as well, or a mere check would
// change it for good.
void TfrmConnect::PutLinkForCheck() {
    const auto& c = *this;
    D().Put(u"DeviceInterface", int32_t{Iface()});
    D().Put(u"ComNumber", ComNumberFromText());
    D().Put(u"BaudRate", int32_t{c["cbBaudRate"].item});
    D().Put(u"TimeOut", int32_t{c["seTimeOut"].value});
    D().Put(u"RemoteHost", c["edtRemoteHost"].text);
    D().Put(u"RemotePort", int32_t{c["seRemotePort"].value});
    D().Put(u"LocalPort", int32_t{c["seLocalPort"].value});
    D().Put(u"Synchronize", c["cbSynchronize"].checked);
    D().Put(u"Broadcast", c["cbBroadcast"].checked);
    D().Put(u"BroadcastPause", int32_t{c["seTimeoutUDPbr"].value});
    D().Put(u"TimeoutUDP", int32_t{c["seTimeoutUDP"].value});
}

void TfrmConnect::ConnectionCheck() {
    SetText("edError", u"");
    // Gives the view a chance to show the emptied line before Connect, so that an old result does
    // not stand there during the attempt.
    if (repaint) repaint();
    PutLinkForCheck();
    D().Call(u"Connect");
    std::u16string line;
    if (D().GetLong(u"ResultCode") == 0) {
        // Trailing padding is cut so that the counts follow the name directly, as in "Scale (120
        // товаров, 4 сообщений)".
        line = TrimRight(D().GetText(u"UDescription"));
        const int32_t plu = D().GetLong(u"PLUCount");
        const int32_t messages = D().GetLong(u"MessagesCount");
        line += u" (" + IntToStr(plu) + u" товаров, " + IntToStr(messages) + u" сообщений)";
    } else {
        line = ResultLine();
    }
    // After the line is made, because ResultLine reads the driver's current result and must
    // describe Connect, not the writes of the restore.
    RestoreLinkSnapshot();
    SetText("edError", line);
}

}  // namespace skalor::ui
