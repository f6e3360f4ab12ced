// The network members of the driver object over the scripted UDP network: Connect over UDP, the network
// commands, the late answer and the client that holds the device.
#include <gtest/gtest.h>

#include <set>

#include "driver/member_table.h"
#include "driver/skalor.h"
#include "link/trace.h"
#include "platform/message_box.h"
#include "tests/support/driver_fixture.h"
#include "tests/support/driver_line.h"
#include "tests/support/fake_udp.h"

namespace skalor {
namespace {

using test::Bytes;
using test::Call;
using test::Get;
using test::GetLong;
using test::GetText;
using test::Put;

// Runs the driver object's network members against a scripted UDP network, a fake clock and an
// in-memory settings store. A test queues request and answer pairs on net, calls members by name,
// then compares results, fields and the datagrams recorded in net.sends. Most command tests call
// Connect() first, which scripts the opening exchange and then empties net.sends, so that later
// checks see just their own traffic. Requests are built as 0x02, a length that counts the bytes
// after it, the command and its data.
const std::string ENQ = Bytes({0x05}), ACK = Bytes({0x06}), NAK = Bytes({0x15});
const std::string kBusy = Bytes({0x0B, 0xA8, 0xC0, 0x05, 0x01, 0xD0, 0x07});
// Four characters placed right after the command byte; with that byte they make the length 5 seen
// in the requests below.
const std::string kAdmin = "0061";

class NetworkSettingsTest : public ::testing::Test {
protected:
    NetworkSettingsTest() : net(clock), scopedClock(clock), scopedStore(store), installed(net.Install()) {
        // The callback captures this, so the destructor has to clear it before the fixture goes
        // away. Destroy runs first, while messages can still be collected.
        platform::SetMessageNotifier([this](const std::u16string& text) { messages.push_back(text); });
        object.Initialize();
        LegacyPlatform = true;  // no ARP purge: the tests never touch the system's tables
        object.DeviceInterface = 1;
        object.RemoteHost = u"10.0.0.9";
        object.RemotePort = 1111;
        object.LocalPort = 2000;
        object.TimeoutUDP = 100;
    }
    ~NetworkSettingsTest() override {
        object.Destroy();
        platform::SetMessageNotifier({});
    }

    // The device takes request and answers with L, command, error, data in one datagram.
    void Serve(const std::string& request, const std::string& answer) { net.On(request, "\x02" + answer); }
    // The hello and the device's side of a Connect of a type 1.1 device with firmware digits major, minor.
    void ServeConnect(char major = '3', char minor = '1', std::string status = std::string(72, '\0')) {
        // Connect sends three requests in this order: the hello, command 0xFC for the metrics and
        // command 0x11 for the status. The status answer has length 74: command, error and 72
        // status bytes.
        net.On(ENQ, ACK);
        Serve(Bytes({0x02, 0x01, 0xFC}), test::DriverOnLine::Metrics(1, 1));
        status[0] = major;
        status[1] = minor;
        Serve(Bytes({0x02, 0x01, 0x11}), Bytes({74, 0x11, 0x00}) + status);
    }
    void Connect(char major = '3', char minor = '1') {
        ServeConnect(major, minor);
        // A failed ASSERT here leaves only this helper; the calling test goes on, with the failure
        // recorded.
        ASSERT_EQ(Call(object, u"Connect"), 0);
        ASSERT_TRUE(net.mismatches.empty()) << net.mismatches.front();
        net.sends.clear();
    }

    // Members are built in this order and destroyed in reverse. The clock comes first because net
    // takes it in its constructor, and object comes last so that it goes before the network, store
    // and clock it works with.
    platform::FakeClock clock;
    test::FakeNet net;
    platform::ScopedClock scopedClock;
    test::MemorySettingsStore store;
    test::ScopedSettingsStore scopedStore;
    std::shared_ptr<void> installed;
    std::vector<std::u16string> messages;
    TSkalor object;
};

TEST_F(NetworkSettingsTest, ConnectOverUdp) {
    ServeConnect('2', '7');
    EXPECT_EQ(Call(object, u"Connect"), 0);
    EXPECT_TRUE(net.mismatches.empty()) << net.mismatches.front();
    EXPECT_EQ(net.SentBytes(), (std::vector<std::string>{ENQ, Bytes({0x02, 0x01, 0xFC}), Bytes({0x02, 0x01, 0x11})}));
    EXPECT_EQ(net.sends[0].to, (platform::Ipv4Address{10, 0, 0, 9}));
    EXPECT_EQ(net.boundPort, 2000);
    EXPECT_TRUE(std::get<bool>(Get(object, u"Connected")));
    // The two firmware digits become the high and low byte: '2' and '7' give 0x207.
    EXPECT_EQ(object.FirmwareVersion, 0x207);
    EXPECT_TRUE(messages.empty());

    EXPECT_EQ(Call(object, u"Disconnect"), 0);
    EXPECT_FALSE(net.open);
}

TEST_F(NetworkSettingsTest, ConnectTriesFurtherLocalPorts) {
    struct Case {
        std::set<uint16_t> taken;
        int32_t result;
        std::vector<uint16_t> tried;
    } cases[] = {
        {{}, 0, {2000}},
        {{2000, 2001}, 0, {2000, 2001, 2002}},
        {{2000, 2001, 2002}, -19, {2000, 2001, 2002}},
        {{2001}, 0, {2000}},
    };
    // An increment of 2 allows three ports, 2000 to 2002. With all three taken Connect gives -19;
    // a taken 2001 is of no matter while 2000 is free.
    object.LocalPortInc = 2;
    for (const auto& c : cases) {
        net.takenPorts = c.taken;
        net.triedPorts.clear();
        net.sends.clear();
        // Answers left from the case before must not serve this one.
        net.script.clear();
        if (c.result == 0) ServeConnect();
        EXPECT_EQ(Call(object, u"Connect"), c.result);
        EXPECT_EQ(net.triedPorts, c.tried);
        EXPECT_EQ(net.sends.empty(), c.result != 0) << "nothing goes out when no port is free";
        EXPECT_EQ(GetLong(object, u"LocalPort"), 2000) << "the setting is not the port bound";
    }
}

TEST_F(NetworkSettingsTest, TheLocalPortsTriedEndAt65535) {
    object.LocalPort = 65534;
    // 65534 + 5 would pass the 16-bit range and wrap round to port 3, so the search has to stop
    // after 65535.
    object.LocalPortInc = 5;
    net.takenPorts = {65534, 65535};
    EXPECT_EQ(Call(object, u"Connect"), -19);
    EXPECT_EQ(net.triedPorts, (std::vector<uint16_t>{65534, 65535}));
    EXPECT_TRUE(net.sends.empty());
}

TEST_F(NetworkSettingsTest, ConnectToABusyDevice) {
    EXPECT_EQ(GetText(object, u"Invader"), u"");
    // The busy datagram is scripted with On, not Serve, because it carries no leading 0x02.
    net.On(ENQ, kBusy);
    EXPECT_EQ(Call(object, u"Connect"), -13);
    EXPECT_FALSE(object.Connected);
    EXPECT_EQ(net.sends.size(), 1u);
    EXPECT_EQ(GetText(object, u"Invader"), u"192.168.1.5");
    EXPECT_EQ(GetLong(object, u"InvaderPort"), 2000);

    // Kept across Disconnect and Connect until the next busy datagram.
    Call(object, u"Disconnect");
    Connect();
    EXPECT_EQ(GetText(object, u"Invader"), u"192.168.1.5");
}

TEST_F(NetworkSettingsTest, BroadcastConnectAndTheNetworkCommands) {
    object.Broadcast = 1;
    EXPECT_EQ(Call(object, u"Connect"), 0);
    EXPECT_TRUE(net.broadcast);
    EXPECT_TRUE(net.sends.empty());
    // Nothing was sent, so no device reported its firmware; a broadcast connection takes 3.0
    // instead.
    EXPECT_EQ(object.FirmwareVersion, 0x300);
    // Neither network command is for every device at once.
    EXPECT_EQ(Call(object, u"TurnOnBroadcast"), -11);
    EXPECT_EQ(Call(object, u"FinishBroadcast"), -11);
    EXPECT_TRUE(net.sends.empty());
}

TEST_F(NetworkSettingsTest, TurnOnAndFinishBroadcast) {
    Connect();
    Serve(Bytes({0x02, 0x05, 0x0A}) + kAdmin, Bytes({0x02, 0x0A, 0x00}));
    EXPECT_EQ(Call(object, u"TurnOnBroadcast"), 0);
    // Length 6 covers command, error and two low-byte-first counters: 34 12 is 0x1234 and 78 56 is
    // 0x5678.
    Serve(Bytes({0x02, 0x05, 0x0B}) + kAdmin, Bytes({0x06, 0x0B, 0x00, 0x34, 0x12, 0x78, 0x56}));
    EXPECT_EQ(Call(object, u"FinishBroadcast"), 0);
    EXPECT_TRUE(net.mismatches.empty()) << net.mismatches.front();
    EXPECT_EQ(GetLong(object, u"CommCount"), 0x1234);
    EXPECT_EQ(GetLong(object, u"SuccessCommCount"), 0x5678);
    EXPECT_EQ(GetText(object, u"Output"), u"02 06 0B 00 34 12 78 56 ");
}

TEST_F(NetworkSettingsTest, CollisionCountersComeWithTheStatus) {
    Connect();
    std::string status(72, '\0');
    status[0] = '3';
    status[1] = '1';
    // Connect's own status held zeros at these offsets, so 7 and 9 can come only from the
    // GetSkStatus call below.
    status[69] = 7;
    status[70] = 9;
    Serve(Bytes({0x02, 0x01, 0x11}), Bytes({74, 0x11, 0x00}) + status);
    EXPECT_EQ(Call(object, u"GetSkStatus"), 0);
    EXPECT_EQ(GetLong(object, u"Collision"), 7);
    EXPECT_EQ(GetLong(object, u"LateCollision"), 9);
}

TEST_F(NetworkSettingsTest, SetPhysicalAddressFrames) {
    const std::string mac = Bytes({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E});
    // The explicit length is needed because the address starts with a zero character, which would
    // otherwise end the string at once.
    const std::u16string macText(u"\0\x1A\x2B\x3C\x4D\x5E", 6);
    const std::string iface = Bytes({0x01});
    const std::string host = Bytes({0x0A, 0x00, 0x00, 0x01});
    struct Case {
        const char* what;
        uint16_t firmware;
        uint8_t model;
        std::u16string address;
        std::string sent;  // after the password; L = 12, or 16 with the address
    } cases[] = {
        {"older device", 0x200, 1, macText, mac + iface},
        {"newer firmware", 0x300, 1, macText, mac + iface + host},
        {"model 2", 0x105, 2, macText, mac + iface + host},
        {"short address padded", 0x200, 1, u"ABCD", "ABCD" + Bytes({0, 0}) + iface},
        {"long address cut", 0x200, 1, u"ABCDEFGH", "ABCDEF" + iface},
    };
    // The host bytes in the longer frame come from RemoteHost, so it must match the host array
    // above; the fake device is moved to the same address.
    object.RemoteHost = u"10.0.0.1";
    net.deviceHost = "10.0.0.1";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Connect();
        // Set after Connect, which overwrites the firmware version with the one from the status
        // answer.
        object.FirmwareVersion = c.firmware;
        object.DeviceMetrics[4] = c.model;
        Put(object, u"PhysicalAddress", c.address);
        // The length counts command, four password characters and the rest: 1 + 4 + 6 + 1 = 12, or
        // 16 with the four host bytes.
        const std::string request = Bytes({0x02, int(1 + 4 + c.sent.size()), 0x06}) + kAdmin + c.sent;
        Serve(request, Bytes({0x02, 0x06, 0x00}));
        EXPECT_EQ(Call(object, u"SetPhysicalAddress"), 0);
        ASSERT_EQ(net.sends.size(), 1u);
        EXPECT_EQ(TraceBytes(net.sends[0].bytes), TraceBytes(request));
        // Connect asserts that this list is empty, so a mismatch in one case would otherwise fail
        // the next one too.
        net.mismatches.clear();
    }
}

// A RemoteHost that is no address (the settings store is not checked) never configures the device.
TEST_F(NetworkSettingsTest, SetPhysicalAddressRefusesAnInvalidHost) {
    Connect();
    // This version puts the host address into the frame, so a host with three parts stops the
    // command before anything is sent.
    object.FirmwareVersion = 0x300;
    object.RemoteHost = u"10.0.0";
    EXPECT_EQ(Call(object, u"SetPhysicalAddress"), -9);
    EXPECT_TRUE(net.sends.empty());
    EXPECT_FALSE(object.ParamOutOfRange) << "reported once";

    Call(object, u"Disconnect");
    EXPECT_EQ(Call(object, u"SetPhysicalAddress"), -20);
    EXPECT_FALSE(object.ParamOutOfRange) << "nothing left pending for the next Connect";
}

TEST_F(NetworkSettingsTest, GetPreviousAnswerAfterABusyExchange) {
    Connect();
    const std::string late = Bytes({0x03, 0x04, 0x38, 0x00, 0x10, 0x27});
    // The command is refused with NAK, the next ENQ brings an older answer, which the driver
    // acknowledges, and the second ENQ gets a plain ACK. RunCommand gives -1, and the late answer
    // is kept without touching Weight.
    net.On(Bytes({0x02, 0x05, 0x38}) + kAdmin, NAK).On(ENQ, late).On(ACK).On(ENQ, ACK);
    EXPECT_EQ(object.RunCommand(0x38), -1);
    EXPECT_TRUE(std::get<bool>(Get(object, u"isPreviousAnswer")));
    EXPECT_EQ(object.Weight, 0);

    Call(object, u"Disconnect");  // no connection needed to take it
    EXPECT_EQ(Call(object, u"GetPreviousAnswer"), 0);
    EXPECT_EQ(object.ResultCode, 0);
    // The answer's data bytes 10 27, low byte first, make 0x2710.
    EXPECT_EQ(object.Weight, 0x2710);
    EXPECT_EQ(GetText(object, u"Output"), u"03 04 38 00 10 27 ");
    EXPECT_FALSE(std::get<bool>(Get(object, u"isPreviousAnswer")));

    object.Weight = 5;
    // Taking the answer used it up, so a second call still gives 0 but clears Output and leaves
    // Weight at 5.
    EXPECT_EQ(Call(object, u"GetPreviousAnswer"), 0);
    EXPECT_EQ(object.Weight, 5) << "nothing stored: no field changes";
    EXPECT_EQ(GetText(object, u"Output"), u"");
}

TEST_F(NetworkSettingsTest, GetPreviousAnswerWithTheDevicesErrorOrAMalformedOne) {
    struct Case {
        std::string stored;
        int32_t result;
    } cases[] = {
        {Bytes({0x03, 0x02, 0x38, 0x7B}), 0x7B},
        {Bytes({0x03, 0x09, 0x38, 0x00}), -1},
    };
    for (const auto& c : cases) {
        object.ParamOutOfRange = 1;
        // Stored directly, so no connection or exchange is needed. The first answer is whole and
        // its error byte 0x7B becomes the result; the second claims 9 bytes where 2 follow, which
        // gives -1.
        object.Link->KeepLateAnswer(c.stored);
        EXPECT_EQ(Call(object, u"GetPreviousAnswer"), c.result);
        EXPECT_EQ(object.ResultCode, c.result);
        EXPECT_TRUE(object.ParamOutOfRange) << "no out-of-range test";
    }
}

}  // namespace
}  // namespace skalor
