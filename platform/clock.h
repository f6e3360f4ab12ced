// Time and sleep. Every wait of the driver goes through here so that tests can run long waits in no time.
#pragma once
#include <cstdint>

namespace skalor::platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds from an arbitrary start; never goes back.
    virtual uint64_t NowMs() = 0;
    virtual void SleepMs(uint32_t ms) = 0;
};

// The clock in force: the system's, unless a test installed another.
Clock& CurrentClock();
// nullptr restores the system clock.
void SetClock(Clock* clock);

// A clock that moves only when told to or when someone sleeps on it.
class FakeClock : public Clock {
public:
    uint64_t NowMs() override { return now_; }
    void SleepMs(uint32_t ms) override { now_ += ms; }
    void Advance(uint64_t ms) { now_ += ms; }

private:
    uint64_t now_ = 1000000;
};

// Installs a clock for the life of the guard.
class ScopedClock {
public:
    explicit ScopedClock(Clock& clock) { SetClock(&clock); }
    ~ScopedClock() { SetClock(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace skalor::platform
