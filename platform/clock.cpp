/*
 * Keeps the process-wide choice of clock in one atomic pointer, where null stands for the steady
 * system clock.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace skalor::platform {
namespace {

class SystemClock : public Clock {
public:
    uint64_t NowMs() override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    void SleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

SystemClock systemClock;
std::atomic<Clock*> current{nullptr};

}  // namespace

Clock& CurrentClock() {
    Clock* c = current.load();
    return c ? *c : systemClock;
}

// Takes no ownership: the clock must outlive its use through CurrentClock.
void SetClock(Clock* clock) { current.store(clock); }

}  // namespace skalor::platform
