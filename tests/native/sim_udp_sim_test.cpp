// The simulated scale over real loopback sockets, with the host side spoken by hand from a plain socket.
#include "sim/udp_sim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "sim/hex.h"
#include "sim/serial_sim.h"

namespace skalor::sim {
namespace {

// Drives UdpSim through real datagrams on the loopback interface. HostSocket sends frames written
// as hex and polls for what comes back, and the tests compare the reply bytes, the sender's
// endpoint and the state of the DeviceModel behind the simulator. The fixture starts the simulator
// before each of its tests, while the plain TESTs build their own to try other options,
// construction errors and restarts. A command without a reply is checked by polling the model or
// by a short wait for silence.
constexpr int kArrivalTimeoutMs = 1000;  // only reached when something is wrong
// A passing silence check costs this whole wait, so it is kept short. A reply later than this
// stays queued in the socket and would reach the next Receive.
constexpr int kSilenceMs = 30;

// Endpoint holds address and port in host byte order and the socket calls want network order: port
// 2000 is 0x07D0 and must lie in memory as 07 D0.
sockaddr_in ToSockaddr(const Endpoint& e) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(e.address);
    a.sin_port = htons(e.port);
    return a;
}

struct Received {
    Endpoint from;
    Bytes bytes;
};

// A host socket on 127.0.0.1, any port.
class HostSocket {
public:
    HostSocket() {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // Port 0 lets the kernel pick a free port, so several host sockets can live side by side;
        // getsockname below tells which one it was.
        const sockaddr_in a = ToSockaddr({kLoopback, 0});
        if (fd_ < 0 || bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
            throw std::system_error(errno, std::generic_category(), "host socket");
        }
        sockaddr_in got{};
        socklen_t size = sizeof got;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&got), &size);
        bound_ = {ntohl(got.sin_addr.s_addr), ntohs(got.sin_port)};
    }
    ~HostSocket() { close(fd_); }
    HostSocket(const HostSocket&) = delete;
    HostSocket& operator=(const HostSocket&) = delete;

    Endpoint Bound() const { return bound_; }

    // ASSERT_EQ leaves the function with a plain return, so this must stay void. A failed send is
    // recorded, but the calling test goes on.
    void Send(const Endpoint& to, std::string_view hex) const {
        const Bytes bytes = ParseHex(hex).value();
        const sockaddr_in a = ToSockaddr(to);
        ASSERT_EQ(sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a),
                  static_cast<ssize_t>(bytes.size()));
    }

    // Gives nullopt on a timeout as well as on a socket error. An empty datagram is still a
    // Received, with no bytes.
    std::optional<Received> Receive(int timeoutMs = kArrivalTimeoutMs) const {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
        // Larger than the largest UDP payload, so recvfrom cannot cut off the oversize datagram.
        uint8_t buf[65536];
        sockaddr_in from{};
        socklen_t size = sizeof from;
        const ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &size);
        if (n < 0) return std::nullopt;
        return Received{{ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)}, Bytes(buf, buf + n)};
    }

    bool Silent() const { return !Receive(kSilenceMs); }

private:
    int fd_ = -1;
    Endpoint bound_;
};

// Tries about once per millisecond, up to 1000 times, then once more. It is for effects that no
// reply announces.
bool Eventually(const std::function<bool()>& condition) {
    for (int waited = 0; waited < kArrivalTimeoutMs; ++waited) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

// The simulator works on model_, so model_ is declared first and destroyed after it.
class UdpSimOverLoopback : public ::testing::Test {
protected:
    void SetUp() override { sim_.Start(); }

    // Sends to the device and takes one reply.
    Received Exchange(std::string_view hex) {
        host_.Send(sim_.Bound(), hex);
        const auto got = host_.Receive();
        EXPECT_TRUE(got) << "no reply to " << hex;
        // After a timeout an empty Received goes back, so the test's own comparisons fail instead
        // of an empty optional being read.
        return got.value_or(Received{});
    }

    DeviceModel model_;
    UdpSim sim_{model_};
    HostSocket host_;
};

TEST_F(UdpSimOverLoopback, AnswerComesFromTheDevicesAddressAndPort) {
    EXPECT_EQ(sim_.Bound().address, kLoopback);
    EXPECT_NE(sim_.Bound().port, 0);
    // The request is 02, the length 01 and the command 13. The reply's length 02 covers the
    // command and the error byte 00. Unlike on the serial line, no check byte follows.
    const Received got = Exchange("02 01 13");
    EXPECT_EQ(got.from, sim_.Bound());
    EXPECT_EQ(ToHex(got.bytes), "02 02 13 00");
    EXPECT_EQ(model_.BeepCount(), 1u);

    const auto record = sim_.Record().Datagrams();
    ASSERT_EQ(record.size(), 2u);
    EXPECT_EQ(record[0].direction, Direction::HostToDevice);
    EXPECT_EQ(record[0].from, host_.Bound());
    EXPECT_EQ(record[0].to, sim_.Bound());
    EXPECT_EQ(record[1].direction, Direction::DeviceToHost);
    EXPECT_EQ(record[1].from, sim_.Bound());
    EXPECT_EQ(record[1].to, host_.Bound());
    EXPECT_EQ(ToHex(sim_.Record().Bytes(Direction::DeviceToHost)), "02 02 13 00");
}

// 05 brings the held answer again without running the command twice, hence one beep. Once 06 has
// acknowledged it, 05 is answered with a plain 06.
TEST_F(UdpSimOverLoopback, SynchronizedAnswerHeldUntilAck) {
    EXPECT_EQ(ToHex(Exchange("03 01 13").bytes), "03 02 13 00");
    EXPECT_EQ(ToHex(Exchange("05").bytes), "03 02 13 00");
    host_.Send(sim_.Bound(), "06");
    // Must come before the next Exchange, which would otherwise take a stray reply to 06 as its
    // own.
    EXPECT_TRUE(host_.Silent());
    EXPECT_EQ(ToHex(Exchange("05").bytes), "06");
    EXPECT_EQ(model_.BeepCount(), 1u);
}

TEST_F(UdpSimOverLoopback, RepliesFromAnotherPort) {
    sim_.Device().SetFromOtherPort(true);
    const Received got = Exchange("05");
    EXPECT_EQ(ToHex(got.bytes), "06");
    EXPECT_EQ(got.from, sim_.OtherPortBound());
    EXPECT_EQ(got.from.address, sim_.Bound().address);
    EXPECT_NE(got.from.port, sim_.Bound().port);
}

TEST_F(UdpSimOverLoopback, RepliesFromAnotherAddress) {
    sim_.Device().SetFromOtherAddress(true);
    const Received got = Exchange("05");
    EXPECT_EQ(ToHex(got.bytes), "06");
    ASSERT_TRUE(sim_.OtherAddressBound());
    EXPECT_EQ(got.from, *sim_.OtherAddressBound());
    EXPECT_EQ(got.from.address, Ipv4(127, 0, 0, 2));
}

TEST_F(UdpSimOverLoopback, OversizeDatagramBeforeTheAnswer) {
    sim_.Device().SetOversize(true);
    const Received big = Exchange("02 01 13");
    EXPECT_GT(big.bytes.size(), 255u);
    EXPECT_EQ(big.from, sim_.Bound());
    // Exchange took the big datagram, so the real answer needs a second Receive.
    const auto answer = host_.Receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(ToHex(answer->bytes), "02 02 13 00");
}

TEST_F(UdpSimOverLoopback, ForeignClientGetsTheBusyDatagram) {
    // This first exchange makes host_ the holder whose endpoint the other client is told.
    EXPECT_EQ(ToHex(Exchange("05").bytes), "06");
    HostSocket other;
    other.Send(sim_.Bound(), "05");
    const auto got = other.Receive();
    ASSERT_TRUE(got);
    const Endpoint holder = host_.Bound();
    // Each half of the address has its low byte first: 127.0 gives 0, 127 and 0.1 gives 1, 0. The
    // port follows the same way, so 2000 would be D0 07.
    const Bytes expected{kBusyTag, 0, 127, 1, 0, static_cast<uint8_t>(holder.port),
                         static_cast<uint8_t>(holder.port >> 8)};
    EXPECT_EQ(got->bytes, expected);
}

TEST_F(UdpSimOverLoopback, KnobsChangeWhileRunning) {
    sim_.Device().SetSilent(true);
    host_.Send(sim_.Bound(), "05");
    EXPECT_TRUE(host_.Silent());
    sim_.Device().SetSilent(false);
    EXPECT_EQ(ToHex(Exchange("05").bytes), "06");
}

TEST(UdpSim, BroadcastListenerExecutesAndNeverAnswers) {
    DeviceModel model;
    UdpSimOptions options;
    // Port 0 still asks for a listener; BroadcastBound reports the port it got.
    options.broadcastPort = 0;
    UdpSim sim(model, options);
    sim.Start();
    ASSERT_TRUE(sim.BroadcastBound());
    EXPECT_EQ(sim.BroadcastBound()->address, kLoopback);
    HostSocket host;
    host.Send(*sim.BroadcastBound(), "02 01 13");
    EXPECT_TRUE(Eventually([&] { return model.BeepCount() == 1; }));
    EXPECT_TRUE(host.Silent());
}

TEST(UdpSim, SharesTheModelWithTheSerialSide) {
    SerialSim serial;
    UdpSim udp(serial.Model());
    udp.Start();
    HostSocket host;
    host.Send(udp.Bound(), "02 01 13");
    ASSERT_TRUE(host.Receive());
    EXPECT_EQ(serial.Model().BeepCount(), 1u);
}

TEST(UdpSim, RefusesAddressesOutsideLoopbackUnlessAllowed) {
    DeviceModel model;
    for (const uint32_t address : {Ipv4(0, 0, 0, 0), Ipv4(192, 168, 1, 5)}) {
        UdpSimOptions options;
        options.address = address;
        EXPECT_THROW({ UdpSim sim(model, options); }, std::invalid_argument) << Ipv4Text(address);
    }
    // The main address keeps its default here, so the throw comes from the broadcast address
    // alone.
    UdpSimOptions broadcast;
    broadcast.broadcastPort = 0;
    broadcast.broadcastAddress = Ipv4(0, 0, 0, 0);
    EXPECT_THROW({ UdpSim sim(model, broadcast); }, std::invalid_argument);
}

TEST(UdpSim, PortInUseIsAnError) {
    DeviceModel model;
    UdpSim first(model);
    UdpSimOptions options;
    // The port is known and taken before Start, so the second constructor is what throws.
    options.port = first.Bound().port;
    EXPECT_THROW({ UdpSim sim(model, options); }, std::system_error);
}

TEST(UdpSim, StopsAndRestarts) {
    DeviceModel model;
    UdpSim sim(model);
    sim.Start();
    sim.Stop();
    EXPECT_FALSE(sim.Running());
    sim.Start();
    HostSocket host;
    host.Send(sim.Bound(), "05");
    const auto got = host.Receive();
    ASSERT_TRUE(got);
    EXPECT_EQ(ToHex(got->bytes), "06");
}

TEST(DatagramRecord, PrintsOneLinePerDatagramWithItsAddresses) {
    DatagramRecord record;
    const Endpoint host{kLoopback, 2000};
    const Endpoint device{kLoopback, 1111};
    // Times print relative to the first datagram: 1000 becomes 0 and 1003 becomes 3, right-aligned
    // to eight columns.
    record.Add({1000, Direction::HostToDevice, host, device, {0x05}});
    record.Add({1003, Direction::DeviceToHost, device, host, {0x06}});
    EXPECT_EQ(record.ToText(),
              "       0 host>dev 127.0.0.1:2000>127.0.0.1:1111 05\n"
              "       3 dev>host 127.0.0.1:1111>127.0.0.1:2000 06\n");
}

}  // namespace
}  // namespace skalor::sim
