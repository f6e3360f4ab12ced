// The driver object under wine against the native simulated scale on the COM port that SKALOR_TEST_COM
// names, through the member table as a client calls it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "driver/member_table.h"
#include "driver/skalor.h"
#include "link/registry_keys.h"
#include "platform/message_box.h"
#include "tests/support/memory_settings.h"

namespace skalor {
namespace {

class Driver : public ::testing::Test {
protected:
    Driver() : scoped(store) {
        platform::SetMessageNotifier([](const std::u16string&) {});
        object.Initialize();
        const char* com = std::getenv("SKALOR_TEST_COM");
        Put(u"DeviceInterface", int32_t{0});
        Put(u"ComNumber", int32_t{com ? std::atoi(com) : 0});
        Put(u"TimeOut", int32_t{50});
    }
    ~Driver() override {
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
    test::MemorySettingsStore store;
    test::ScopedSettingsStore scoped;
    TSkalor object;
};

TEST_F(Driver, ConnectMetricsStatusAndDisconnect) {
    ASSERT_EQ(Call(u"Connect"), 0);
    EXPECT_EQ(std::get<bool>(Get(u"Connected")), true);
    EXPECT_EQ(std::get<int32_t>(Get(u"UMajorType")), 1);
    EXPECT_EQ(std::get<int32_t>(Get(u"UMinorType")), 1);
    EXPECT_EQ(std::get<std::u16string>(Get(u"UDescription")), u"SKALOR-SIM");
    EXPECT_EQ(Call(u"GetSkStatus"), 0);
    EXPECT_EQ(std::get<std::u16string>(Get(u"VersionSk")), u"3.1");
    EXPECT_EQ(object.FirmwareVersion, 0x301);
    EXPECT_EQ(std::get<std::u16string>(Get(u"Input")), u"02 01 11 10 ");
    EXPECT_EQ(Call(u"Disconnect"), 0);
    EXPECT_EQ(Call(u"GetSkStatus"), -20);
    EXPECT_EQ(std::get<std::u16string>(Get(u"ResultCodeDescription")), u"Соединение не установлено");
}

TEST_F(Driver, ExchangeParamsAndPassword) {
    ASSERT_EQ(Call(u"Connect"), 0);
    Put(u"PortNumber", int32_t{1});
    EXPECT_EQ(Call(u"GetExchangeParam"), 0);
    EXPECT_EQ(std::get<int32_t>(Get(u"BaudRate")), 2);
    Put(u"BaudRate", int32_t{6});
    Put(u"TimeOut", int32_t{60});
    EXPECT_EQ(Call(u"SetExchangeParam"), 0);
    EXPECT_EQ(std::get<uint32_t>(store.At(kParamKey).values.at(u"baudrate").second), 6u);
    // The link follows the new speed at once.
    EXPECT_EQ(Call(u"GetExchangeParam"), 0);
    EXPECT_EQ(std::get<int32_t>(Get(u"BaudRate")), 6);
    EXPECT_EQ(std::get<int32_t>(Get(u"TimeOut")), 60);

    Put(u"NewPassword", int32_t{1234});
    EXPECT_EQ(Call(u"SetPassword"), 0);
    EXPECT_EQ(Call(u"GetExchangeParam"), 122);
    EXPECT_EQ(std::get<std::u16string>(Get(u"ResultCodeDescription")), u"Неверный пароль");
    Put(u"Password", int32_t{1234});
    EXPECT_EQ(Call(u"GetExchangeParam"), 0);
}

}  // namespace
}  // namespace skalor
