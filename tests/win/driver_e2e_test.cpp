// The driver object under wine against the native simulated scale on the COM port that SKALOR_TEST_COM
// names, through the member table as a client calls it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "driver/member_table.h"
#include "driver/skalor.h"
#include "link/registry_keys.h"
#include "tests/support/member_calls.h"
#include "tests/support/memory_settings.h"
#include "tests/support/started_driver.h"

namespace skalor {
namespace {

class Driver : public ::testing::Test, protected test::StartedDriver {
protected:
    Driver() {
        const char* com = std::getenv("SKALOR_TEST_COM");
        test::Put(object, u"DeviceInterface", int32_t{0});
        // With the variable unset the number is 0. The settings are put before Connect, which the
        // tests call themselves.
        test::Put(object, u"ComNumber", int32_t{com ? std::atoi(com) : 0});
        test::Put(object, u"TimeOut", int32_t{50});
    }
};

TEST_F(Driver, ConnectMetricsStatusAndDisconnect) {
    ASSERT_EQ(test::Call(object, u"Connect"), 0);
    EXPECT_EQ(test::GetBool(object, u"Connected"), true);
    EXPECT_EQ(test::GetLong(object, u"UMajorType"), 1);
    EXPECT_EQ(test::GetLong(object, u"UMinorType"), 1);
    EXPECT_EQ(test::GetText(object, u"UDescription"), u"SKALOR-SIM");
    EXPECT_EQ(test::Call(object, u"GetSkStatus"), 0);
    EXPECT_EQ(test::GetText(object, u"VersionSk"), u"3.1");
    // The same version as the text "3.1": major 3 in the high byte, minor 1 in the low one.
    EXPECT_EQ(object.FirmwareVersion, 0x301);
    // The last byte is the XOR of those after the leading 02: 01 ^ 11 = 10, in hex.
    EXPECT_EQ(test::GetText(object, u"Input"), u"02 01 11 10 ");
    EXPECT_EQ(test::Call(object, u"Disconnect"), 0);
    // Without a link the command fails with -20, and the description follows the result of this
    // last call.
    EXPECT_EQ(test::Call(object, u"GetSkStatus"), -20);
    EXPECT_EQ(test::GetText(object, u"ResultCodeDescription"), u"Соединение не установлено");
}

TEST_F(Driver, ExchangeParamsAndPassword) {
    ASSERT_EQ(test::Call(object, u"Connect"), 0);
    test::Put(object, u"PortNumber", int32_t{1});
    EXPECT_EQ(test::Call(object, u"GetExchangeParam"), 0);
    EXPECT_EQ(test::GetLong(object, u"BaudRate"), 2);
    test::Put(object, u"BaudRate", int32_t{6});
    test::Put(object, u"TimeOut", int32_t{60});
    EXPECT_EQ(test::Call(object, u"SetExchangeParam"), 0);
    // The stored setting must hold the new speed code as a 32-bit number; another type in the
    // variant would throw here.
    EXPECT_EQ(std::get<uint32_t>(store.At(kParamKey).values.at(u"baudrate").second), 6u);
    // The link follows the new speed at once.
    EXPECT_EQ(test::Call(object, u"GetExchangeParam"), 0);
    // The Put above already left 6 in the property, so the check is that the read succeeds and
    // doesn't bring back the earlier 2.
    EXPECT_EQ(test::GetLong(object, u"BaudRate"), 6);
    EXPECT_EQ(test::GetLong(object, u"TimeOut"), 60);

    test::Put(object, u"NewPassword", int32_t{1234});
    EXPECT_EQ(test::Call(object, u"SetPassword"), 0);
    // SetPassword changes the scale but leaves the driver's own Password as it was, so the next
    // command is refused with 122 until the client puts the new one.
    EXPECT_EQ(test::Call(object, u"GetExchangeParam"), 122);
    EXPECT_EQ(test::GetText(object, u"ResultCodeDescription"), u"Неверный пароль");
    test::Put(object, u"Password", int32_t{1234});
    EXPECT_EQ(test::Call(object, u"GetExchangeParam"), 0);
}

}  // namespace
}  // namespace skalor
