// The logical-device editor: lists the driver's logical devices by number and name, shows the selected
// one's parameters, and adds, changes, deletes and activates devices, each at once in the driver.
#pragma once
#include <cstdint>
#include <string>

#include "driver/late_bound.h"
#include "ui/form.h"

namespace skalor::ui {

// The link settings the property page showed when it opened the editor.
struct PageValues {
    uint16_t RemotePort = 0;
    uint16_t LocalPort = 0;
    uint8_t Interface = 0;
    uint8_t ComNumber = 0;
    uint8_t BaudRate = 0;
    uint16_t Timeout = 0;
    std::u16string RemoteHost;
    bool Synchronize = false;
    bool Broadcast = false;
    uint16_t BroadcastPause = 0;
    uint16_t TimeoutUDP = 0;
};

class TfrmLD : public Form {
public:
    TfrmLD(LateBound& driver, PageValues values);

    void FormShow();

    LateBound& Driver;
    PageValues Values;

private:
    void Fill();
    void PutEditor();
    void InterfaceRule();
    void BroadcastRule();
    void StatusLine();
    int32_t SelectedNumber();
    bool HasSelection() { return (*this)["lwLD"].item >= 0; }
};

}  // namespace skalor::ui
