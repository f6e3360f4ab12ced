// A driver object started as a client gets it, against a settings store in memory, its message boxes dropped.
#pragma once
#include <cstdint>
#include <string>

#include "driver/skalor.h"
#include "platform/message_box.h"
#include "tests/support/member_calls.h"
#include "tests/support/memory_settings.h"

namespace skalor::test {

class StartedDriver {
public:
    StartedDriver() : scoped(store) {
        platform::SetMessageNotifier([](const std::u16string&) {});
        object.Initialize();
    }
    ~StartedDriver() {
        object.Destroy();
        platform::SetMessageNotifier({});
    }
    StartedDriver(const StartedDriver&) = delete;
    StartedDriver& operator=(const StartedDriver&) = delete;

    MemorySettingsStore store;
    ScopedSettingsStore scoped;
    TSkalor object;
};

// Points the object at a scale over UDP; Connect takes it.
inline void UseUdpDevice(TSkalor& object, const std::u16string& host, int32_t port, int32_t localPort) {
    LegacyPlatform = true;  // no ARP purge of the machine's table
    Put(object, u"DeviceInterface", int32_t{1});
    Put(object, u"RemoteHost", host);
    Put(object, u"RemotePort", port);
    Put(object, u"LocalPort", localPort);
    Put(object, u"TimeoutUDP", int32_t{100});
}

}  // namespace skalor::test
