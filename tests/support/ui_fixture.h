// A driver object started against a store of the test's own, reached by member name through a recorder, as
// the forms reach it.
#pragma once
#include <memory>

#include "driver/late_bound.h"
#include "tests/support/driver_fixture.h"
#include "tests/support/recording_object.h"

namespace skalor::test {

class FormTest : public DriverTest {
protected:
    // A logical device whose UDP settings lead to a closed loopback port, so that nothing leaves the machine.
    void LoopbackDevice(const std::u16string& subkey, int32_t number, const std::u16string& name, uint32_t com) {
        WriteDevice(subkey, number, name, com);
        SetString(store, DeviceKeyPath(subkey), u"RemoteHost", u"127.0.0.1");
        SetDword(store, DeviceKeyPath(subkey), u"RemotePort", 9);
        SetDword(store, DeviceKeyPath(subkey), u"TimeoutUDP", 20);
    }
    // Starts the object; devices and settings written before are what its start-up reads.
    void Begin() {
        object = Start();
        LegacyPlatform = true;  // no purge of the machine's ARP table
        calls = std::make_unique<MemberTableObject>(*object);
        rec = std::make_unique<RecordingObject>(*calls);
    }
    void TearDown() override {
        rec.reset();
        calls.reset();
        if (object) object->Destroy();
        object.reset();
    }

    std::unique_ptr<TSkalor> object;
    std::unique_ptr<MemberTableObject> calls;
    std::unique_ptr<RecordingObject> rec;
};

}  // namespace skalor::test
