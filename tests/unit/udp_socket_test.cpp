// The UDP transport: which datagrams count and how long a receive waits, first on the scripted network, then
// over the system's own sockets on the loopback interface (the POSIX backend natively, WinSock under wine).
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include "link/my_udp.h"
#include "platform/clock.h"
#include "tests/support/fake_udp.h"
#include "tests/support/test_env.h"

namespace skalor {
namespace {

// Runs TMyUDP over the fake network with a 200 ms wait, so the times in the tests are exact. The
// member udp, declared last, is destroyed first, while the network that its socket uses still
// exists.
class MyUdpTest : public ::testing::Test {
protected:
    MyUdpTest() : net(clock), scopedClock(clock), installed(net.Install()) {
        udp.SetRemoteHost(net.deviceHost);
        udp.SetRemotePort(net.devicePort);
        udp.SetTimeoutUDP(200);
    }

    platform::FakeClock clock;
    test::FakeNet net;
    platform::ScopedClock scopedClock;
    std::shared_ptr<void> installed;
    TMyUDP udp;  // after the factory: its socket is the fake's
};

TEST_F(MyUdpTest, Defaults) {
    TMyUDP fresh;
    EXPECT_EQ(fresh.RemoteHost(), "192.168.0.202");
    EXPECT_EQ(fresh.RemotePort(), 1111);
    EXPECT_EQ(fresh.LocalPort(), 2000);
    EXPECT_EQ(fresh.TimeoutUDP(), 500);
    EXPECT_FALSE(fresh.Broadcast());
}

// A datagram counts when both host and port are the device's; others neither end the wait nor
// reach the caller. The wait ends as soon as a device datagram is there, and the latest one queued
// at that moment wins: B of two at 30 ms, but A when B comes at 90. An empty datagram also ends
// the wait, with -1 after 40 ms instead of 200.
TEST_F(MyUdpTest, ReceiveKeepsTheLatestDatagramOfTheDevice) {
    // The field at is the delay in milliseconds; an empty host and port 0 stand for the device's
    // own.
    struct Arrival {
        std::string bytes;
        uint32_t at;
        std::string host;
        uint16_t port;
    };
    struct Case {
        const char* what;
        std::vector<Arrival> arrivals;
        int32_t result;
        std::string bytes;
        uint64_t took;
    } cases[] = {
        {"the device", {{"A", 30, "", 0}}, 0, "A", 30},
        {"another port of the device's host", {{"A", 30, "", 1112}}, -1, "", 200},
        {"another host on the device's port", {{"A", 30, "10.0.0.8", 0}}, -1, "", 200},
        {"another host together with the device", {{"X", 30, "10.0.0.8", 0}, {"A", 30, "", 0}}, 0, "A", 30},
        {"another host first, the device later", {{"X", 10, "10.0.0.8", 0}, {"A", 60, "", 0}}, 0, "A", 60},
        {"two of the device together: the later one", {{"A", 30, "", 0}, {"B", 30, "", 0}}, 0, "B", 30},
        {"the first of two apart ends the wait", {{"A", 30, "", 0}, {"B", 90, "", 0}}, 0, "A", 30},
        {"too late", {{"A", 201, "", 0}}, -1, "", 200},
        {"the longest kept", {{std::string(255, 'x'), 5, "", 0}}, 0, std::string(255, 'x'), 5},
        {"an empty datagram ends the wait with nothing", {{"", 40, "", 0}}, -1, "", 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        net.inbound.clear();
        ASSERT_EQ(udp.OpenSocket(), 0);
        for (const auto& a : c.arrivals) net.Arrive(a.bytes, a.at, a.host, a.port);
        const uint64_t start = clock.NowMs();
        // Filled beforehand to show that a failed receive empties the buffer and does not leave
        // old bytes.
        std::string bytes = "junk";
        EXPECT_EQ(udp.ReceiveDatagram(bytes), c.result);
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(clock.NowMs() - start, c.took);
    }
}

// With no time to wait the link does not wait on the socket at all, so even a datagram that has
// already arrived is not read.
TEST_F(MyUdpTest, ZeroTimeoutEndsAtOnce) {
    ASSERT_EQ(udp.OpenSocket(), 0);
    udp.SetTimeoutUDP(0);
    net.Arrive("A");
    std::string bytes;
    EXPECT_EQ(udp.ReceiveDatagram(bytes), -1);
    EXPECT_TRUE(net.waits.empty());
}

TEST_F(MyUdpTest, BroadcastSendsToEveryHostAndHearsNothing) {
    udp.SetBroadcast(true);
    ASSERT_EQ(udp.OpenSocket(), 0);
    EXPECT_TRUE(net.broadcast);
    EXPECT_EQ(udp.SendDatagram("B"), 0);
    ASSERT_EQ(net.sends.size(), 1u);
    EXPECT_EQ(net.sends[0].to, (platform::Ipv4Address{255, 255, 255, 255}));
    EXPECT_EQ(net.sends[0].port, net.devicePort);

    net.Arrive("A", 10);
    const uint64_t start = clock.NowMs();
    std::string bytes;
    // The datagram from the device at 10 ms neither counts nor shortens the wait of 200 ms.
    EXPECT_EQ(udp.ReceiveDatagram(bytes), -1);
    EXPECT_EQ(clock.NowMs() - start, 200u);

    // Only a valid address counts as the test's broadcast address.
    for (const char* setting : {"127.255.255.255", "127.0.0.255.1", "0177.0.0.1"}) {
        test::ScopedEnv env("SKALOR_BROADCAST_ADDR", std::string(setting));
        net.sends.clear();
        EXPECT_EQ(udp.SendDatagram("B"), 0);
        const platform::Ipv4Address expected = std::string(setting) == "127.255.255.255"
                                                   ? platform::Ipv4Address{127, 255, 255, 255}
                                                   : platform::Ipv4Address{255, 255, 255, 255};
        EXPECT_EQ(net.sends[0].to, expected) << setting;
    }
}

// RemoteHost is read by the one strict parser: a text that is no dotted-decimal address sends nothing.
TEST_F(MyUdpTest, UnparsableRemoteHostSendsNothing) {
    ASSERT_EQ(udp.OpenSocket(), 0);
    for (const char* host : {"10.0.0", "10.0.0.256", "0x0A.0.0.9", "167772169", "10.9", "", " 10.0.0.9",
                             "10.0.0.9 ", "10.0.0.-9", "10.0..9"}) {
        udp.SetRemoteHost(host);
        EXPECT_EQ(udp.SendDatagram("A"), -1) << host;
    }
    EXPECT_TRUE(net.sends.empty());
    udp.SetRemoteHost("010.0.0.9");  // leading zeros are decimal, never octal
    EXPECT_EQ(udp.SendDatagram("A"), 0);
    ASSERT_EQ(net.sends.size(), 1u);
    EXPECT_EQ(net.sends[0].to, (platform::Ipv4Address{10, 0, 0, 9}));
}

TEST_F(MyUdpTest, OpenAndClose) {
    EXPECT_EQ(udp.CloseSocket(), -1);
    EXPECT_EQ(udp.SendDatagram("A"), -1) << "a closed socket sends nothing";
    net.takenPorts = {2000};
    EXPECT_EQ(udp.OpenSocket(), -19);
    EXPECT_FALSE(net.open);
    // CloseSocket returns -1 when it has nothing to close, so this shows that the failed open on
    // port 2000 left no socket behind.
    EXPECT_EQ(udp.CloseSocket(), -1);
    net.takenPorts.clear();
    net.openFails = true;
    EXPECT_EQ(udp.OpenSocket(), -1);
    net.openFails = false;
    udp.SetLocalPort(2300);
    EXPECT_EQ(udp.OpenSocket(), 0);
    EXPECT_EQ(net.boundPort, 2300);
    EXPECT_EQ(udp.CloseSocket(), 0);
    EXPECT_EQ(udp.CloseSocket(), -1);
}

// The system's sockets on 127.0.0.1 with the real clock and short waits.
class LoopbackTest : public ::testing::Test {
protected:
    // A free local port, bound by the link's socket; 0 when none was found.
    uint16_t OpenOnFreePort(TMyUDP& u) {
        // The start depends on the process id, so test processes running side by side seldom try
        // the same ports. It lies from 30000 to 49999, and the 200 tries stay below 65536.
        const uint16_t base = static_cast<uint16_t>(30000 + test::ProcessId() % 20000);
        for (uint16_t p = base; p < base + 200; ++p) {
            u.SetLocalPort(p);
            if (u.OpenSocket() == 0) return p;
        }
        return 0;
    }
    // A peer socket on a free port, the driver's link pointed at it.
    struct Peer {
        std::unique_ptr<platform::UdpSocket> socket = platform::CreateUdpSocket();
        uint16_t port = 0;
    };
    // Searches upward from the port after the given one, so passing the last port taken gives each
    // peer a port of its own. That matters for the stranger, which shares the device's address and
    // differs only by port. The port stays 0 when no try succeeds.
    Peer OpenPeer(uint16_t after) {
        Peer peer;
        for (uint16_t p = after + 1; p < after + 200; ++p) {
            if (peer.socket->Open(p, false) == platform::UdpOpenResult::Ok) {
                peer.port = p;
                break;
            }
        }
        return peer;
    }
    static constexpr platform::Ipv4Address kLoopback{127, 0, 0, 1};
};

TEST_F(LoopbackTest, OnlyTheDevicesLatestDatagramCounts) {
    TMyUDP udp;
    const uint16_t local = OpenOnFreePort(udp);
    ASSERT_NE(local, 0);
    Peer device = OpenPeer(local);
    Peer stranger = OpenPeer(device.port);
    ASSERT_NE(device.port, 0);
    ASSERT_NE(stranger.port, 0);
    udp.SetRemoteHost("127.0.0.1");
    udp.SetRemotePort(device.port);
    udp.SetTimeoutUDP(300);

    // To the device and back.
    ASSERT_EQ(udp.SendDatagram("ping"), 0);
    std::string seen;
    device.socket->Wait(1000, [&](const platform::Datagram& d) {
        seen = d.bytes;
        EXPECT_EQ(d.from, kLoopback);
        EXPECT_EQ(d.port, local);
    });
    EXPECT_EQ(seen, "ping");

    // Both are sent before the receive starts, so one call takes them both and returns the later.
    ASSERT_TRUE(device.socket->Send(kLoopback, local, "first"));
    ASSERT_TRUE(device.socket->Send(kLoopback, local, "second"));
    std::string bytes;
    EXPECT_EQ(udp.ReceiveDatagram(bytes), 0);
    EXPECT_EQ(bytes, "second");

    // Another port is not the device; the wait runs out.
    udp.SetTimeoutUDP(60);
    ASSERT_TRUE(stranger.socket->Send(kLoopback, local, "stranger"));
    EXPECT_EQ(udp.ReceiveDatagram(bytes), -1);
    EXPECT_EQ(bytes, "");

    // The longest datagram is kept whole; a longer one is dropped whole.
    udp.SetTimeoutUDP(300);
    ASSERT_TRUE(device.socket->Send(kLoopback, local, std::string(255, 'x')));
    EXPECT_EQ(udp.ReceiveDatagram(bytes), 0);
    EXPECT_EQ(bytes, std::string(255, 'x'));
    udp.SetTimeoutUDP(60);
    // 256 bytes are one over the limit: no shortened copy is returned, and the wait runs out as if
    // nothing had come.
    ASSERT_TRUE(device.socket->Send(kLoopback, local, std::string(256, 'y')));
    EXPECT_EQ(udp.ReceiveDatagram(bytes), -1);
    udp.SetTimeoutUDP(300);
    // A dropped datagram does not end the wait: the one behind it is still returned.
    ASSERT_TRUE(device.socket->Send(kLoopback, local, std::string(300, 'y')));
    ASSERT_TRUE(device.socket->Send(kLoopback, local, "after"));
    EXPECT_EQ(udp.ReceiveDatagram(bytes), 0);
    EXPECT_EQ(bytes, "after");

    // What was queued before is dropped on request.
    ASSERT_TRUE(device.socket->Send(kLoopback, local, "stale"));
    // Gives the datagram time to reach the queue. One that came after DiscardPending would be
    // received and fail the check.
    platform::CurrentClock().SleepMs(50);
    udp.DiscardPending();
    udp.SetTimeoutUDP(60);
    EXPECT_EQ(udp.ReceiveDatagram(bytes), -1);
}

TEST_F(LoopbackTest, ATakenPortIsReportedApart) {
    TMyUDP first, second;
    const uint16_t local = OpenOnFreePort(first);
    ASSERT_NE(local, 0);
    second.SetLocalPort(local);
    EXPECT_EQ(second.OpenSocket(), -19);
    // The failed open must release its own socket. The port is free once first closes it, and
    // second can then open without being rebuilt.
    EXPECT_EQ(second.CloseSocket(), -1) << "no socket is left open";
    EXPECT_EQ(first.CloseSocket(), 0);
    EXPECT_EQ(second.OpenSocket(), 0) << "free again";
}

TEST_F(LoopbackTest, BroadcastToALoopbackAddress) {
    test::ScopedEnv env("SKALOR_BROADCAST_ADDR", std::string("127.255.255.255"));
    TMyUDP udp;
    udp.SetBroadcast(true);
    const uint16_t local = OpenOnFreePort(udp);
    ASSERT_NE(local, 0);
    Peer listener = OpenPeer(local);
    ASSERT_NE(listener.port, 0);
    udp.SetRemotePort(listener.port);
    ASSERT_EQ(udp.SendDatagram("to all"), 0);
    std::string seen;
    listener.socket->Wait(1000, [&](const platform::Datagram& d) { seen = d.bytes; });
    EXPECT_EQ(seen, "to all");

    // A broadcast socket hears nothing, the full wait long.
    udp.SetRemoteHost("127.0.0.1");
    ASSERT_TRUE(listener.socket->Send(kLoopback, local, "answer"));
    udp.SetTimeoutUDP(80);
    const uint64_t start = platform::CurrentClock().NowMs();
    std::string bytes;
    EXPECT_EQ(udp.ReceiveDatagram(bytes), -1);
    // 79 and not 80 allows one millisecond of difference between the wait and the clock read here.
    EXPECT_GE(platform::CurrentClock().NowMs() - start, 79u);
}

#ifdef _WIN32
// A timer procedure gets no pointer of the caller's, so the count is a global. Tick runs from the
// message dispatch of the thread that set the timer, so the count needs no lock.
int ticks = 0;
void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) { ++ticks; }

// The wait keeps the thread's messages flowing: the host's timers and windows run meanwhile.
TEST_F(LoopbackTest, AWaitProcessesTheThreadsMessages) {
    ticks = 0;
    // With no window, the system chooses the timer's id and returns it; KillTimer needs that
    // value, not the 0 passed in.
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 10, Tick);
    ASSERT_NE(timer, 0u);
    TMyUDP udp;
    ASSERT_NE(OpenOnFreePort(udp), 0);
    udp.SetRemoteHost("127.0.0.1");
    udp.SetTimeoutUDP(150);
    std::string bytes;
    EXPECT_EQ(udp.ReceiveDatagram(bytes), -1);
    ::KillTimer(nullptr, timer);
    // WM_TIMER reaches Tick only if the receive dispatches messages. The check asks for one tick
    // and not for 150 / 10 = 15, because pending timer messages are merged and the timer is
    // coarse.
    EXPECT_GT(ticks, 0);
}
#endif

}  // namespace
}  // namespace skalor
