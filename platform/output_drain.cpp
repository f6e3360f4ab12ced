#include "platform/output_drain.h"

#include <algorithm>

#include "platform/clock.h"

namespace skalor::platform {
namespace {

constexpr uint64_t kPollMs = 2;  // how often a queue that is still sending is looked at again

}  // namespace

uint64_t LineTimeMs(size_t count, uint32_t baud) {
    if (baud == 0) return 0;
    return uint64_t(count) * 10 * 1000 / baud;
}

bool WaitForOutput(const std::function<size_t()>& queued, uint64_t latestMs) {
    Clock& clock = CurrentClock();
    for (;;) {
        if (queued() == 0) return true;
        const uint64_t now = clock.NowMs();
        if (now >= latestMs) return false;
        clock.SleepMs(uint32_t(std::min(kPollMs, latestMs - now)));
    }
}

}  // namespace skalor::platform
