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
    // Starts the object; devices and settings written before are what its start-up reads.
    void Begin() {
        object = Start();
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
