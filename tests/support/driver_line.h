// A driver object on the scripted serial line: a fresh settings store, no message box, the fake clock, and
// a helper that scripts one whole command exchange of the device.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "driver/skalor.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "tests/support/fake_serial.h"
#include "tests/support/link_helpers.h"
#include "tests/support/memory_settings.h"

namespace skalor::test {

class DriverOnLine {
public:
    explicit DriverOnLine(int com = 3) : line(clock), scopedClock(clock), scopedStore(store), installed(line.Install()) {
        platform::SetMessageNotifier([this](const std::u16string& text) { messages.push_back(text); });
        object.Initialize();
        object.DeviceInterface = 0;
        object.ComNumber = com;
    }
    ~DriverOnLine() {
        object.Destroy();
        platform::SetMessageNotifier({});
    }

    // The device takes request (STX, L, command, password, data; no check byte) and answers with
    // L, command, error, data.
    void Serve(const std::string& request, const std::string& answer) {
        const std::string ENQ(1, kEnq), ACK(1, kAck), NAK(1, kNak);
        line.On(ENQ, NAK).On(WithLrc(request), ACK + WithLrc(std::string(1, kStx) + answer)).On(ACK, "");
    }
    // The device's side of a successful Connect of a type 1.1 device with firmware digits major, minor.
    void ServeConnect(char major = '3', char minor = '1', uint8_t statusError = 0) {
        Serve(Bytes({0x02, 0x01, 0xFC}), Metrics(1, 1));
        std::string status(72, '\0');
        status[0] = major;
        status[1] = minor;
        Serve(Bytes({0x02, 0x01, 0x11}), Bytes({74, 0x11, statusError}) + status);
    }
    static std::string Metrics(uint8_t type, uint8_t subtype, const std::string& description = "SCALE") {
        std::string data(46, '\0');
        data[0] = static_cast<char>(type);
        data[1] = static_cast<char>(subtype);
        data[2] = 1;
        data[3] = 4;
        data.replace(6, description.size(), description);
        return Bytes({48, 0xFC, 0x00}) + data;
    }

    platform::FakeClock clock;
    FakeLine line;
    platform::ScopedClock scopedClock;
    MemorySettingsStore store;
    ScopedSettingsStore scopedStore;
    std::shared_ptr<void> installed;
    std::vector<std::u16string> messages;
    TSkalor object;
};

}  // namespace skalor::test
