// The device search dialog: a serial search over every port and speed, a network search over the checked
// address groups, the groups kept in the settings store, and the choice of a result into the driver.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "driver/late_bound.h"
#include "ui/form.h"
#include "ui/insert_group.h"
#include "ui/search_threads.h"

namespace skalor::ui {

inline constexpr char16_t kGroupsKey[] = u"\\SOFTWARE\\Velmar\\Skalor\\GroupsOfSeaching";

class TfrmFindDevice : public Form {
public:
    explicit TfrmFindDevice(LateBound& driver);
    ~TfrmFindDevice() override;

    void FormShow();
    void FormClose();  // whenever the dialog ends
    void StopWorkers();

    LateBound& Driver;
    UiCalls ui;
    // A view shows the group editor modally; a test drives it.
    std::function<void(TfrmInsertGroup&)> runGroupEditor;
    std::function<std::unique_ptr<SearchNet>()> makeNet = CreateSystemSearchNet;
    // The busy cursor and the animation, as the view shows them.
    bool busy = false;

    struct Saved {
        int32_t BaudRate = 0;
        int32_t ComNumber = 0;
        uint16_t RemotePort = 0;
        int32_t TimeoutUDP = 0;
        std::u16string RemoteHost;
        uint8_t DeviceInterface = 0;
        // Set by the workers and given back too, so that a search leaves the driver as it found it.
        int32_t TimeOut = 0;
        bool Broadcast = false;
    } SavedSettings;
    int32_t SelectedGroupIndex = 0;
    std::unique_ptr<TFindDevice> SerialWorker;
    std::unique_ptr<TFindUDP> NetworkWorker;

private:
    void SearchThreadDone();
    void StartSearch();
    void EditGroup(bool add);
    void SetIdle(bool idle, bool network);
};

// The search dialog over the driver: true when it ended with OK; a view supplies the window.
using DeviceSearchRunner = std::function<bool(LateBound&)>;

}  // namespace skalor::ui
