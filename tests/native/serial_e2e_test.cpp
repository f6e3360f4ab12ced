// The driver's serial link end to end: TComm and the system's serial device against the simulated scale
// on a real pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "link/comm.h"
#include "sim/serial_sim.h"
#include "tests/support/link_helpers.h"
#include "tests/support/memory_settings.h"
#include "tests/support/test_env.h"

namespace skalor {
namespace {

using test::Bytes;
const std::string kBeep = Bytes({0x02, 0x01, 0x13});

class SerialEndToEnd : public ::testing::Test {
protected:
    SerialEndToEnd() : scoped(store), env("SKALOR_COM7", sim.SlavePath()) { sim.Start(); }

    std::unique_ptr<TComm> Open(int32_t timeout = 30) {
        int32_t opened;
        auto comm = test::SerialLink(7, 6, timeout, &opened);
        EXPECT_EQ(opened, 0);
        return comm;
    }

    test::MemorySettingsStore store;
    test::ScopedSettingsStore scoped;
    sim::SerialSim sim;
    test::ScopedEnv env;
};

TEST_F(SerialEndToEnd, CommandsOfTheModel) {
    auto comm = Open();
    std::string frame = kBeep;
    EXPECT_EQ(comm->Exchange(frame), 0);
    EXPECT_EQ(frame, Bytes({0x02, 0x13, 0x00}));
    EXPECT_EQ(comm->Output(), "02 02 13 00 11 ");

    frame = Bytes({0x02, 0x01, 0x11});
    EXPECT_EQ(comm->Exchange(frame), 0);
    ASSERT_EQ(frame.size(), 75u);

    frame = Bytes({0x02, 0x01, 0xFC});
    EXPECT_EQ(comm->Exchange(frame), 0);
    ASSERT_EQ(frame.size(), 49u);
    EXPECT_EQ(frame[3], 1);
    EXPECT_EQ(frame[4], 1);

    frame = Bytes({0x02, 0x05, 0xF1, 0x30, 0x30, 0x36, 0x31});
    EXPECT_EQ(comm->Exchange(frame), 120);  // unknown command
}

TEST_F(SerialEndToEnd, BackToBackExchangesLoseNoByte) {
    // Each exchange ends with the host's ACK; purging before the next ENQ must not discard it,
    // or the device would still hold the answer and the next exchange would find an "older" one.
    auto comm = Open();
    for (int i = 0; i < 200; ++i) {
        std::string frame = kBeep;
        ASSERT_EQ(comm->Exchange(frame), 0) << i;
    }
    EXPECT_FALSE(comm->IsPreviousAnswer());
    // The last ACK is on its way; the device lets go of its answer once it arrives.
    for (int i = 0; i < 100 && sim.Device().HeldAnswer(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(sim.Device().HeldAnswer().has_value());
}

TEST_F(SerialEndToEnd, FaultKnobs) {
    struct Case {
        const char* name;
        std::function<void(sim::SerialDeviceSide&)> set;
        int32_t result;
        bool previous;
    } cases[] = {
        // The refused answer stays held: the next ENQ collects it as an older one, then the request goes again.
        {"bad check byte once", [](auto& d) { d.SetBadLrcCount(1); }, 0, true},
        {"bad check byte five times", [](auto& d) { d.SetBadLrcCount(5); }, -1, false},
        {"garbage four times", [](auto& d) { d.SetGarbageCount(4); }, 0, false},
        {"frame refused once", [](auto& d) { d.SetRefuseCount(1); }, 0, false},
        {"older answer", [](auto& d) { d.SetOlderAnswer({0x03, 0x51, 0x00, 0x0A}); }, 0, true},
        {"silent", [](auto& d) { d.SetSilent(true); }, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SerialSim scale;  // a fresh device each time: a refused answer stays held in it
        scale.Start();
        test::ScopedEnv port("SKALOR_COM9", scale.SlavePath());
        c.set(scale.Device());
        int32_t opened;
        auto comm = test::SerialLink(9, 6, 30, &opened);
        ASSERT_EQ(opened, 0);
        std::string frame = kBeep;
        EXPECT_EQ(comm->Exchange(frame), c.result);
        EXPECT_EQ(comm->IsPreviousAnswer(), c.previous);
        if (c.result == -1) {
            EXPECT_EQ(comm->Output(), "");
        }
    }
}

TEST_F(SerialEndToEnd, SecondClientOfAPortGetsHeld) {
    auto first = Open();
    int32_t opened;
    auto second = test::SerialLink(7, 2, 30, &opened);
    EXPECT_EQ(opened, -2);
    first->Close();
    EXPECT_EQ(second->Open(), 0);
}

TEST_F(SerialEndToEnd, MissingPort) {
    test::ScopedEnv missing("SKALOR_COM8", test::TempPath("no-such-port"));
    int32_t opened;
    test::SerialLink(8, 2, 30, &opened);
    EXPECT_EQ(opened, -3);
}

}  // namespace
}  // namespace skalor
