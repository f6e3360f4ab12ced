// The driver object over UDP under wine, against the native simulated scale on the loopback address and port
// that SKALOR_TEST_UDP_HOST and SKALOR_TEST_UDP_PORT name. The scenario (fault knobs) is chosen when the scale
// is started; the suite's name says which scenario it expects.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "driver/member_table.h"
#include "driver/skalor.h"
#include "platform/codepage.h"
#include "platform/message_box.h"
#include "tests/support/memory_settings.h"
#include "tests/support/test_env.h"

namespace skalor {
namespace {

class WineUdp : public ::testing::Test {
protected:
    WineUdp() : scoped(store) {
        platform::SetMessageNotifier([](const std::u16string&) {});
        object.Initialize();
        LegacyPlatform = true;  // no ARP purge of the machine's table
        const char* host = std::getenv("SKALOR_TEST_UDP_HOST");
        const char* port = std::getenv("SKALOR_TEST_UDP_PORT");
        Put(u"DeviceInterface", int32_t{1});
        Put(u"RemoteHost", platform::FromUtf8(host ? host : ""));
        Put(u"RemotePort", int32_t{port ? std::atoi(port) : 0});
        // Any of twenty local ports will do.
        Put(u"LocalPort", int32_t{40000 + static_cast<int32_t>(test::ProcessId() % 1000) * 20});
        object.LocalPortInc = 19;
        Put(u"TimeoutUDP", int32_t{100});
    }
    ~WineUdp() override {
        object.Destroy();
        platform::SetMessageNotifier({});
    }
    void Put(std::u16string_view name, const Value& v) { ASSERT_EQ(PutValue(object, *FindMember(name), v), CallStatus::Ok); }
    Value Get(std::u16string_view name) {
        Value v;
        EXPECT_EQ(GetValue(object, *FindMember(name), v), CallStatus::Ok);
        return v;
    }
    int32_t Call(std::u16string_view name) {
        int32_t r = 12345;
        EXPECT_EQ(CallMethod(object, *FindMember(name), r), CallStatus::Ok);
        return r;
    }
    std::u16string Text(std::u16string_view name) { return std::get<std::u16string>(Get(name)); }

    test::MemorySettingsStore store;
    test::ScopedSettingsStore scoped;
    TSkalor object;
};

using WineUdpNormal = WineUdp;
using WineUdpHeld = WineUdp;
using WineUdpBusy = WineUdp;
using WineUdpStranger = WineUdp;

TEST_F(WineUdpNormal, ConnectStatusAndASynchronizedCommand) {
    Put(u"Synchronize", true);  // the link takes it at Connect
    ASSERT_EQ(Call(u"Connect"), 0);
    EXPECT_EQ(Text(u"UDescription"), u"SKALOR-SIM");
    EXPECT_EQ(Call(u"GetSkStatus"), 0);
    EXPECT_EQ(Text(u"VersionSk"), u"3.1");
    EXPECT_EQ(Text(u"Input"), u"02 01 11 ");
    EXPECT_EQ(Call(u"GetExchangeParam"), 0);

    Put(u"NewPassword", int32_t{4321});
    EXPECT_EQ(Call(u"SetPassword"), 0);
    EXPECT_NE(Text(u"Output").find(u" | "), std::u16string::npos);
    EXPECT_EQ(Call(u"GetExchangeParam"), 122) << "the new password is in force";
    Put(u"Password", int32_t{4321});
    EXPECT_EQ(Call(u"GetExchangeParam"), 0);
    EXPECT_EQ(Call(u"Disconnect"), 0);
}

TEST_F(WineUdpHeld, ADeviceHeldByAnotherClientNamesIt) {
    EXPECT_EQ(Call(u"Connect"), -13);
    EXPECT_EQ(Text(u"Invader"), u"127.0.0.9");
    EXPECT_EQ(std::get<int32_t>(Get(u"InvaderPort")), 2001);
    EXPECT_EQ(Text(u"ResultCodeDescription"), u"Устройство занято");
}

TEST_F(WineUdpBusy, TheLateAnswerOfABusyDeviceIsCollected) {
    EXPECT_EQ(Call(u"Connect"), -1);
    EXPECT_TRUE(std::get<bool>(Get(u"isPreviousAnswer")));
    EXPECT_EQ(Call(u"GetPreviousAnswer"), 0);
    EXPECT_EQ(Text(u"UDescription"), u"SKALOR-SIM");
    EXPECT_FALSE(std::get<bool>(Get(u"isPreviousAnswer")));
}

TEST_F(WineUdpStranger, RepliesFromAnotherPortAreNotSeen) {
    EXPECT_EQ(Call(u"Connect"), -1);
    EXPECT_FALSE(std::get<bool>(Get(u"Connected")));
}

}  // namespace
}  // namespace skalor
