// The driver object over UDP against the simulated scale on 127.0.0.1, through the member table.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "driver/member_table.h"
#include "driver/skalor.h"
#include "sim/udp_sim.h"
#include "tests/support/loopback_port.h"
#include "tests/support/member_calls.h"
#include "tests/support/started_driver.h"
#include "tests/support/test_env.h"

namespace skalor {
namespace {

using test::FreePort;

// Runs the driver object through its member table against a UDP scale simulated in the same
// process. Each test gets a fresh fixture: the constructor starts the simulator, then points the
// object at the port it bound, with a free local port. Tests steer the scale through model and
// sim.Device(), call members by name, and check result codes, properties and what the model
// recorded. model is declared before sim because sim is built on it and has to be destroyed first.
// Broadcast tests add a second scale with its own model.
class UdpDriver : public ::testing::Test, protected test::StartedDriver {
protected:
    UdpDriver() : sim(model) {
        sim.Start();
        test::UseUdpDevice(object, u"127.0.0.1", sim.Bound().port, FreePort());
    }

    sim::DeviceModel model;
    sim::UdpSim sim;
};

// A second scale that listens for broadcasts on 127.255.255.255, and the object set to broadcast to it.
struct BroadcastListener {
    // Called once per listener, so the free port picked here is the one the simulator listens on
    // and the one later written to RemotePort.
    static sim::UdpSimOptions Options() {
        sim::UdpSimOptions options;
        options.broadcastPort = FreePort();
        options.broadcastAddress = sim::Ipv4(127, 255, 255, 255);
        return options;
    }
    // Members are initialised in declaration order, so options is filled before sim reads it, and
    // the environment variable is set before this body runs. Construct the listener before
    // Connect, since the body switches the object to broadcast.
    explicit BroadcastListener(TSkalor& object) : options(Options()), sim(model, options) {
        sim.Start();
        test::Put(object, u"Broadcast", true);
        test::Put(object, u"RemotePort", int32_t{*options.broadcastPort});
        test::Put(object, u"BroadcastPause", int32_t{10});
    }

    sim::DeviceModel model;
    sim::UdpSimOptions options;
    sim::UdpSim sim;
    test::ScopedEnv broadcast{"SKALOR_BROADCAST_ADDR", "127.255.255.255"};
};

TEST_F(UdpDriver, ConnectMetricsStatusAndCommands) {
    ASSERT_EQ(test::Call(object, u"Connect"), 0);
    EXPECT_EQ(test::GetText(object, u"UDescription"), u"SKALOR-SIM");
    EXPECT_EQ(test::Call(object, u"GetSkStatus"), 0);
    EXPECT_EQ(test::GetText(object, u"VersionSk"), u"3.1");
    EXPECT_EQ(test::GetText(object, u"Input"), u"02 01 11 ");
    EXPECT_EQ(test::Call(object, u"GetExchangeParam"), 0);
    EXPECT_EQ(test::GetLong(object, u"BaudRate"), 2);
    // A wrong password is refused by code 122 while the connection stays up, so Disconnect below
    // still returns 0. Only after that does a command give -20.
    test::Put(object, u"Password", int32_t{1});
    EXPECT_EQ(test::Call(object, u"GetExchangeParam"), 122);
    EXPECT_EQ(test::GetText(object, u"ResultCodeDescription"), u"Неверный пароль");
    EXPECT_EQ(test::Call(object, u"Disconnect"), 0);
    EXPECT_EQ(test::Call(object, u"GetSkStatus"), -20);
}

TEST_F(UdpDriver, SynchronizedCommandIsExecutedOnce) {
    test::Put(object, u"Synchronize", true);
    ASSERT_EQ(test::Call(object, u"Connect"), 0);
    test::Put(object, u"NewPassword", int32_t{4321});
    EXPECT_EQ(test::Call(object, u"SetPassword"), 0);
    // The count comes from the model, so a command executed twice would show here even though the
    // driver returned 0.
    EXPECT_EQ(model.RequestCount(0x16), 1u);
    EXPECT_EQ(model.AdminPassword(), "4321");
    EXPECT_NE(test::GetText(object, u"Output").find(u" | "), std::u16string::npos);
}

TEST_F(UdpDriver, ABusyDeviceNamesItsHolder) {
    sim.Device().SetHolder({sim::Ipv4(127, 0, 0, 9), 2001}, 0);
    EXPECT_EQ(test::Call(object, u"Connect"), -13);
    EXPECT_EQ(test::GetText(object, u"Invader"), u"127.0.0.9");
    EXPECT_EQ(test::GetLong(object, u"InvaderPort"), 2001);
    EXPECT_EQ(test::GetText(object, u"ResultCodeDescription"), u"Устройство занято");
    EXPECT_FALSE(test::GetBool(object, u"Connected"));
}

TEST_F(UdpDriver, ALateAnswerIsCollected) {
    ASSERT_EQ(test::Call(object, u"Connect"), 0);
    // One busy request is enough: GetSkStatus gives up with -1 and leaves isPreviousAnswer set,
    // then GetPreviousAnswer fills VersionSk as the command itself would have and clears the flag.
    sim.Device().SetBusyRequests(1);
    EXPECT_EQ(test::Call(object, u"GetSkStatus"), -1) << "the busy poll never reports success";
    EXPECT_TRUE(test::GetBool(object, u"isPreviousAnswer"));
    EXPECT_EQ(test::Call(object, u"GetPreviousAnswer"), 0);
    EXPECT_EQ(test::GetText(object, u"VersionSk"), u"3.1");
    EXPECT_FALSE(test::GetBool(object, u"isPreviousAnswer"));
}

TEST_F(UdpDriver, OnlyTheDevicesAddressAndPortCount) {
    sim.Device().SetFromOtherPort(true);
    EXPECT_EQ(test::Call(object, u"Connect"), -1);
    // Each fault is switched off before the next is switched on, so every Connect result has a
    // single cause.
    sim.Device().SetFromOtherPort(false);
    sim.Device().SetFromOtherAddress(true);
    EXPECT_EQ(test::Call(object, u"Connect"), -1);
    sim.Device().SetFromOtherAddress(false);
    sim.Device().SetOversize(true);
    EXPECT_EQ(test::Call(object, u"Connect"), 0) << "the datagram over 255 bytes is dropped whole";
}

TEST_F(UdpDriver, FurtherLocalPortsWhenTheFirstIsTaken) {
    const int taken = socket(AF_INET, SOCK_DGRAM, 0);
    // The zeroed address leaves sin_port at 0, so bind lets the kernel choose a free port, and
    // getsockname then reads back which one it was.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t size = sizeof a;
    getsockname(taken, reinterpret_cast<sockaddr*>(&a), &size);
    test::Put(object, u"LocalPort", int32_t{ntohs(a.sin_port)});
    EXPECT_EQ(test::Call(object, u"Connect"), -19);
    EXPECT_EQ(test::GetText(object, u"ResultCodeDescription"), u"UDP-порт занят другим приложением");
    // The socket stays open until after this Connect, so success means the driver moved on to
    // another local port.
    object.LocalPortInc = 3;
    EXPECT_EQ(test::Call(object, u"Connect"), 0);
    close(taken);
}

TEST_F(UdpDriver, BroadcastReachesTheListenerAndNothingElse) {
    BroadcastListener listener(object);
    ASSERT_EQ(test::Call(object, u"Connect"), 0);
    EXPECT_EQ(object.FirmwareVersion, 0x300);
    EXPECT_EQ(test::Call(object, u"GetSkStatus"), -11) << "not a broadcast command";
    EXPECT_EQ(object.RunCommand(0x13), 0);
    // RunCommand can return before the listener has handled the datagram, so poll for up to 100 ×
    // 10 ms, about one second, and stop at the first beep.
    for (int i = 0; i < 100 && listener.model.BeepCount() == 0; ++i) usleep(10000);
    EXPECT_EQ(listener.model.BeepCount(), 1u);
}

// The sale over UDP: the plain exchange, and the keyboard lock sent to every scale by broadcast.
TEST_F(UdpDriver, TheSaleAndABroadcastKeyboardLock) {
    model.SetWeight(2000);
    ASSERT_EQ(test::Call(object, u"Connect"), 0);
    test::Put(object, u"Price", Currency{100000});  // 10.00 a kilogram
    EXPECT_EQ(test::Call(object, u"SetPrice"), 0);
    EXPECT_EQ(test::Call(object, u"AddSummator"), 0);
    EXPECT_EQ(test::Call(object, u"GetSummator"), 0);
    // Currency counts ten-thousandths: 100000 is 10.00 a kilogram, the weight of 2000 is 2 kg, and
    // the sum is 20.00, stored as 200000.
    EXPECT_EQ(test::Get(object, u"sSum"), Value{Currency{200000}});
    EXPECT_EQ(test::Call(object, u"GetTransactionsCount"), 0);
    EXPECT_EQ(test::GetLong(object, u"TransactionsCount"), 1);
    EXPECT_EQ(test::Call(object, u"Disconnect"), 0);

    BroadcastListener listener(object);
    ASSERT_EQ(test::Call(object, u"Connect"), 0);
    EXPECT_EQ(test::Call(object, u"GetDisplayData"), -11) << "not a broadcast command";
    test::Put(object, u"LockKeyboardON", true);
    EXPECT_EQ(test::Call(object, u"LockKeyboard"), 0);
    // The lock shows up in the second scale's status, not in the fixture's model. The wait ends
    // when byte 20 becomes nonzero or after about one second, and the check then requires exactly
    // 0x08.
    for (int i = 0; i < 100 && listener.model.Status()[20] == 0; ++i) usleep(10000);
    EXPECT_EQ(listener.model.Status()[20], 0x08);
}

}  // namespace
}  // namespace skalor
