// A serial line for unit tests: the driver's side is a platform::SerialDevice, the device's side a script
// of replies, and time is a FakeClock that reads and sleeps advance, so long waits cost nothing.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/serial_device.h"

namespace skalor::test {

struct FakeLine {
    // One reply of the device: sent delayMs after the write that triggers it.
    struct Step {
        std::string expect;  // what the host must write ("" = anything)
        std::string reply;
        uint32_t delayMs = 0;
        std::string later;  // sent laterMs after the write, after reply
        uint32_t laterMs = 0;
    };

    explicit FakeLine(platform::FakeClock& c) : clock(c) {}

    // The device answers the next write with reply; checks what was written when expect is not empty.
    FakeLine& On(std::string expect, std::string reply, uint32_t delayMs = 0) {
        script.push_back({std::move(expect), std::move(reply), delayMs, {}, 0});
        return *this;
    }

    // Adds bytes that the device sends ms after the last scripted write.
    FakeLine& Then(std::string bytes, uint32_t ms) {
        script.back().later = std::move(bytes);
        script.back().laterMs = ms;
        return *this;
    }

    platform::FakeClock& clock;
    std::deque<Step> script;         // consumed write by write; an empty script means silence
    std::vector<std::string> writes; // every write of the host, in order
    std::vector<std::string> mismatches;
    platform::SerialOpenResult::Kind openKind = platform::SerialOpenResult::Ok;
    int openedCom = -1;
    int opens = 0;
    uint32_t baud = 0;
    platform::SerialTimeouts timeouts;
    uint32_t readConstant = 0;
    std::vector<platform::SerialWriteResult::Kind> writeFailures;  // outcomes of the next writes
    std::vector<uint32_t> writeWaits;  // the wait passed with every write
    std::function<void()> onWrite;     // runs inside every write, e.g. to call the driver again
    // Outcomes forced on the next reads: FailedAtOnce and PendingFailed deliver nothing.
    std::deque<platform::SerialReadResult::Kind> readKinds;
    std::string strayInput;  // arrives right after the next purge, before the write

    struct Pending {
        uint64_t at;
        char byte;
    };
    std::deque<Pending> toHost;
    bool open = false;

    // Installs this line as the factory of serial devices for the life of the returned guard.
    std::shared_ptr<void> Install();
    // Bytes the host wrote, joined.
    std::string Written() const;
};

}  // namespace skalor::test
