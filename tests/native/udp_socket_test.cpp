// What the POSIX side of the platform adds to the UDP transport: the debug texts on stderr when asked for, and
// a wait on a thread other than the one that made the socket.
#include <gtest/gtest.h>

#include <thread>

#include "link/my_udp.h"
#include "platform/codepage.h"
#include "platform/debug_output.h"
#include "tests/support/test_env.h"

namespace skalor {
namespace {

TEST(PosixDebugOutput, OnlyWhenAskedFor) {
    const std::string text = platform::ToCp1251(u"Прием ответа");
    {
        test::ScopedEnv env("SKALOR_DEBUG", std::nullopt);
        testing::internal::CaptureStderr();
        platform::DebugOutput(text);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    test::ScopedEnv env("SKALOR_DEBUG", std::string("1"));
    testing::internal::CaptureStderr();
    platform::DebugOutput(text);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Прием ответа\n");
}

// The device search waits from worker threads: here any thread sees the datagrams.
TEST(PosixUdpSocket, AnotherThreadWaits) {
    TMyUDP udp;
    uint16_t local = 0;
    const uint16_t base = static_cast<uint16_t>(30000 + test::ProcessId() % 20000);
    for (uint16_t p = base; p < base + 200 && !local; ++p) {
        udp.SetLocalPort(p);
        if (udp.OpenSocket() == 0) local = p;
    }
    ASSERT_NE(local, 0);
    auto peer = platform::CreateUdpSocket();
    uint16_t peerPort = 0;
    for (uint16_t p = local + 1; p < local + 200 && !peerPort; ++p) {
        if (peer->Open(p, false) == platform::UdpOpenResult::Ok) peerPort = p;
    }
    ASSERT_NE(peerPort, 0);
    udp.SetRemoteHost("127.0.0.1");
    udp.SetRemotePort(peerPort);
    udp.SetTimeoutUDP(1000);

    int32_t result = 0;
    std::string bytes;
    std::thread worker([&] { result = udp.ReceiveDatagram(bytes); });
    ASSERT_TRUE(peer->Send({127, 0, 0, 1}, local, "from the device"));
    worker.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(bytes, "from the device");
}

}  // namespace
}  // namespace skalor
