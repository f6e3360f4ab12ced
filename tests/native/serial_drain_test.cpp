// A write returns once its bytes can have left the line, not when the kernel took them: the answer's
// timeout starts after a long frame, yet a peer that never reads cannot hold the write.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/output_drain.h"
#include "platform/serial_device.h"
#include "sim/serial_sim.h"
#include "tests/support/ctl_run.h"
#include "tests/support/pty_peer.h"
#include "tests/support/test_env.h"

namespace skalor {
namespace {

using Ms = std::chrono::milliseconds;

int64_t MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - start).count();
}

// A pseudo-terminal reports an empty output queue at once, though the peer has read nothing: the write
// must not wait for it, and the read after it counts its timeout from the end of the bytes' line time.
TEST(SerialDrain, TheReadAfterAWriteTimesFromTheEndOfTheLine) {
    constexpr int kCom = 8;
    constexpr uint32_t kT = 20;
    test::PtyPeer peer;
    test::ScopedEnv env("SKALOR_COM" + std::to_string(kCom), peer.SlavePath());
    platform::SetSerialFactory({});
    struct Case {
        uint32_t baud;
        size_t bytes;
        int answerAfterMs;  // from the start of the write; -1: the peer stays silent
    } cases[] = {
        {9600, 500, -1},     // nothing comes: the read ends its timeout after the line time
        {9600, 500, 300},    // the device answers once the frame is in, long after one timeout
        {115200, 500, 30},
        {115200, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.baud) + " bit/s, " + std::to_string(c.bytes) + " bytes");
        auto port = platform::CreateSerialDevice();
        ASSERT_EQ(port->Open(kCom).kind, platform::SerialOpenResult::Ok);
        std::string error;
        ASSERT_TRUE(port->Configure(c.baud, {kT, kT, 0, kT, 0}, &error)) << error;
        const std::string frame(c.bytes, 'x');
        const int64_t line = int64_t(platform::LineTimeMs(c.bytes, c.baud));

        const auto start = std::chrono::steady_clock::now();
        std::thread answer;
        if (c.answerAfterMs >= 0)
            answer = std::thread([&] {
                std::this_thread::sleep_until(start + Ms(c.answerAfterMs));
                peer.Send("\x06");
            });
        EXPECT_EQ(port->Write(frame, uint32_t(c.bytes) * 100 + 200).kind, platform::SerialWriteResult::Done);
        EXPECT_LE(MsSince(start), line + int64_t(platform::kDrainMarginMs)) << "the write's bound";
        const platform::SerialReadResult r = port->Read(1);
        const int64_t elapsed = MsSince(start);
        if (answer.joinable()) answer.join();
        if (c.answerAfterMs >= 0) {
            EXPECT_EQ(r.data, "\x06");
            EXPECT_GE(elapsed, c.answerAfterMs - 1);
            EXPECT_LT(elapsed, c.answerAfterMs + 100);
        } else {
            EXPECT_EQ(r.data, "");
            EXPECT_GE(elapsed, line + int64_t(kT) - 2);
            EXPECT_LT(elapsed, line + int64_t(kT) + 100);
        }
        EXPECT_EQ(peer.Receive(c.bytes, 200), frame);
    }
}

// A block of PLU records takes longer on a slow line than the per-byte timeout the device's ACK is
// awaited with; the block must still go through, each attempt not ending in a timeout.
class SerialLineRate : public ::testing::Test {
protected:
    static constexpr int kCom = 9;

    SerialLineRate()
        : settings(test::TempPath("line-rate-settings") + ".reg"),
          port("SKALOR_COM" + std::to_string(kCom), serial.SlavePath()),
          fallback("SKALOR_SETTINGS", test::TempPath("line-rate-default") + ".reg") {}
    ~SerialLineRate() override {
        std::error_code ec;
        std::filesystem::remove(settings, ec);
    }

    sim::SerialSim serial;
    std::string settings;
    test::ScopedEnv port;
    test::ScopedEnv fallback;
};

TEST_F(SerialLineRate, ABlockOfRecordsOutlastingTheTimeoutGoesThrough) {
    struct Case {
        uint32_t rate;
        int baudIndex;
        int timeout;  // below the block's line time
    } cases[] = {{9600, 2, 100}, {115200, 6, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        serial.SetLineRate(c.rate);
        serial.Start();
        std::vector<std::string> args{"--settings", settings, "DeviceInterface=0", "ComNumber=" + std::to_string(kCom),
                                      "BaudRate=" + std::to_string(c.baudIndex), "TimeOut=" + std::to_string(c.timeout),
                                      "Connect", "NameFirst=Молоко"};
        for (int plu = 1; plu <= 6; ++plu) args.insert(args.end(), {"PLUNumber=" + std::to_string(plu), "AddPLUToBlock"});
        args.insert(args.end(), {"SetPLUBlockData", "Disconnect"});
        const auto run = test::RunCtl(args);
        serial.Stop();
        EXPECT_EQ(run.status, 0) << run.err;
        std::string expected = "Connect: 0\n";
        for (int plu = 1; plu <= 6; ++plu) expected += "AddPLUToBlock: 0\n";
        expected += "SetPLUBlockData: 0\nDisconnect: 0\n";
        EXPECT_EQ(run.out, expected);
        serial.Model().WithGoods([](sim::GoodsStore& g) {
            EXPECT_EQ(g.plus.size(), 6u);
            g.plus.clear();
        });
    }
}

}  // namespace
}  // namespace skalor
