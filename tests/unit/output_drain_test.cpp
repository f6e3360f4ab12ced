// The bounded wait for written bytes to leave a serial port, on a fake clock.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/output_drain.h"

namespace skalor::platform {
namespace {

TEST(OutputDrain, LineTimeIsTenBitsAByte) {
    EXPECT_EQ(LineTimeMs(500, 9600), 520u);  // a block of records: longer than any per-byte timeout
    EXPECT_EQ(LineTimeMs(500, 115200), 43u);
    EXPECT_EQ(LineTimeMs(1, 2400), 4u);
    EXPECT_EQ(LineTimeMs(500, 0), 0u);
}

// The queue reports bytes left until emptyAt; one that never empties must not hold the caller past the bound.
TEST(OutputDrain, WaitEndsWhenTheQueueIsEmptyOrAtTheBound) {
    struct Case {
        const char* name;
        uint64_t latest, emptyAt;  // ms from the start
        bool drained;
        uint64_t endMin, endMax;
    } cases[] = {
        {"empty at once", 100, 0, true, 0, 0},
        {"queue empties in time", 150, 80, true, 80, 82},
        {"queue never empties", 150, UINT64_MAX, false, 150, 150},
        {"no time left", 0, UINT64_MAX, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        ScopedClock scoped(clock);
        const uint64_t start = clock.NowMs();
        auto queued = [&]() -> size_t { return clock.NowMs() - start >= c.emptyAt ? 0 : 7; };
        EXPECT_EQ(WaitForOutput(queued, start + c.latest), c.drained);
        EXPECT_GE(clock.NowMs() - start, c.endMin);
        EXPECT_LE(clock.NowMs() - start, c.endMax);
    }
}

}  // namespace
}  // namespace skalor::platform
