// The driver's property page: the link settings, the logical device, the connection check, the device's
// exchange rate, the beep, and the doors to the search, the logical-device editor and the about box. It
// reaches the driver only by member name; only Apply makes the page's values the driver's settings, the
// test operations give the driver back the settings it had at the last loading or Apply.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "driver/late_bound.h"
#include "ui/form.h"
#include "ui/ld_editor.h"

namespace skalor::ui {

// The dialogs the page opens; a view supplies its windows, a test its own.
struct PageDialogs {
    std::function<void()> showAbout;
    std::function<bool(LateBound&)> runDeviceSearch;  // true when the search ended with OK
    std::function<void(LateBound&, const PageValues&)> editLD;
};

class TfrmConnect : public Form {
public:
    static constexpr int kWidth = 427, kHeight = 271;

    TfrmConnect();

    // The host's objects: the first one's dispatch interface, or none.
    void SetObject(LateBound* object) { object_ = object; }
    bool HasObject() const { return object_ != nullptr; }

    void PropertyPageShow();  // each showing: the code page caption, then UpdatePropertyPage
    void UpdatePropertyPage();
    // Apply. False when an error ended it; the driver then has its settings of the last loading or Apply
    // again, and the error was shown.
    bool UpdateObject();
    // Typing in the password field: false when the character is dropped.
    static bool Edit1KeyPress(char16_t c) { return c == 8 || (c >= u'0' && c <= u'9'); }

    PageDialogs dialogs;

    struct TLinkSnapshot {
        uint8_t ComNumber = 0;
        uint8_t BaudRate = 0;
        uint8_t TimeOut = 0;
        uint8_t DeviceInterface = 0;
        std::u16string RemoteHost;
        int32_t RemotePort = 0;
        int32_t LocalPort = 0;
        int32_t TimeoutUDP = 0;
        int32_t BroadcastPause = 0;
        bool Broadcast = false;
        bool Synchronize = false;
        int32_t LDNumber = 0;
    };
    const TLinkSnapshot& LinkSnapshot() const { return snapshot_; }

private:
    LateBound& D() { return *object_; }
    int32_t ComNumberFromText();
    void LoadLDList();
    void TakeLinkSnapshot();
    void RestoreLinkSnapshot();
    std::u16string ResultLine();
    void LayoutRule();
    void ChooseLD();
    void ConnectionCheck();
    void PutLinkForCheck();
    int Iface() const { return (*this)["rgInterface"].item; }

    LateBound* object_ = nullptr;
    TLinkSnapshot snapshot_;
};

}  // namespace skalor::ui
