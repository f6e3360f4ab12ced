// The driver object over UDP under wine, against the native simulated scale on the loopback address and port
// that SKALOR_TEST_UDP_HOST and SKALOR_TEST_UDP_PORT name. The scenario (fault knobs) is chosen when the scale
// is started; the suite's name says which scenario it expects.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "driver/member_table.h"
#include "driver/skalor.h"
#include "platform/codepage.h"
#include "tests/support/member_calls.h"
#include "tests/support/started_driver.h"
#include "tests/support/test_env.h"

namespace skalor {
namespace {

class WineUdp : public ::testing::Test, protected test::StartedDriver {
protected:
    WineUdp() {
        const char* host = std::getenv("SKALOR_TEST_UDP_HOST");
        const char* port = std::getenv("SKALOR_TEST_UDP_PORT");
        // Any of twenty local ports will do.
        test::UseUdpDevice(object, platform::FromUtf8(host ? host : ""), port ? std::atoi(port) : 0,
                           40000 + static_cast<int32_t>(test::ProcessId() % 1000) * 20);
        object.LocalPortInc = 19;
    }
};

using WineUdpNormal = WineUdp;
using WineUdpHeld = WineUdp;
using WineUdpBusy = WineUdp;
using WineUdpStranger = WineUdp;

TEST_F(WineUdpNormal, ConnectStatusAndASynchronizedCommand) {
    test::Put(object, u"Synchronize", true);  // the link takes it at Connect
    ASSERT_EQ(test::Call(object, u"Connect"), 0);
    EXPECT_EQ(test::GetText(object, u"UDescription"), u"SKALOR-SIM");
    EXPECT_EQ(test::Call(object, u"GetSkStatus"), 0);
    EXPECT_EQ(test::GetText(object, u"VersionSk"), u"3.1");
    EXPECT_EQ(test::GetText(object, u"Input"), u"02 01 11 ");
    EXPECT_EQ(test::Call(object, u"GetExchangeParam"), 0);

    test::Put(object, u"NewPassword", int32_t{4321});
    EXPECT_EQ(test::Call(object, u"SetPassword"), 0);
    EXPECT_NE(test::GetText(object, u"Output").find(u" | "), std::u16string::npos);
    EXPECT_EQ(test::Call(object, u"GetExchangeParam"), 122) << "the new password is in force";
    test::Put(object, u"Password", int32_t{4321});
    EXPECT_EQ(test::Call(object, u"GetExchangeParam"), 0);
    EXPECT_EQ(test::Call(object, u"Disconnect"), 0);
}

TEST_F(WineUdpHeld, ADeviceHeldByAnotherClientNamesIt) {
    EXPECT_EQ(test::Call(object, u"Connect"), -13);
    EXPECT_EQ(test::GetText(object, u"Invader"), u"127.0.0.9");
    EXPECT_EQ(test::GetLong(object, u"InvaderPort"), 2001);
    EXPECT_EQ(test::GetText(object, u"ResultCodeDescription"), u"Устройство занято");
}

TEST_F(WineUdpBusy, TheLateAnswerOfABusyDeviceIsCollected) {
    EXPECT_EQ(test::Call(object, u"Connect"), -1);
    EXPECT_TRUE(test::GetBool(object, u"isPreviousAnswer"));
    EXPECT_EQ(test::Call(object, u"GetPreviousAnswer"), 0);
    EXPECT_EQ(test::GetText(object, u"UDescription"), u"SKALOR-SIM");
    EXPECT_FALSE(test::GetBool(object, u"isPreviousAnswer"));
}

TEST_F(WineUdpStranger, RepliesFromAnotherPortAreNotSeen) {
    EXPECT_EQ(test::Call(object, u"Connect"), -1);
    EXPECT_FALSE(test::GetBool(object, u"Connected"));
}

}  // namespace
}  // namespace skalor
