// The goods and block members under wine against the native simulated scale started as the newer model (blocks
// of 50 records), with a record it refuses and a clear that stays busy for two polls: over the COM port that
// SKALOR_TEST_COM names and over UDP at SKALOR_TEST_UDP_HOST and SKALOR_TEST_UDP_PORT.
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

using test::Call;
using test::GetLong;
using test::GetText;
using test::Put;

// What both links must carry: the largest block whole, the refused record named, the clearing wait. The texts
// are Latin: the device's own code page falls back to the system's ANSI page, which in the test prefix holds
// no Cyrillic.
void LoadReadAndClear(TSkalor& object) {
    ASSERT_EQ(Call(object, u"Connect"), 0);
    ASSERT_EQ(GetLong(object, u"UModel"), 2);
    Put(object, u"NameSecond", u"by weight");
    for (int i = 0; i < 50; ++i) {
        Put(object, u"PLUNumber", int32_t{100 + i});
        Put(object, u"ItemCode", int32_t{7000 + i});
        Put(object, u"NameFirst", u"Item " + platform::FromUtf8(std::to_string(i)));
        ASSERT_EQ(Call(object, u"AddPLUToBlock"), 0);
    }
    EXPECT_EQ(Call(object, u"AddPLUToBlock"), -21);
    EXPECT_EQ(Call(object, u"SetPLUBlockData"), 0);
    EXPECT_EQ(GetText(object, u"Input").substr(0, 24), u"02 FF 55 30 30 36 31 32 ");

    Put(object, u"PLUNumber", int32_t{149});
    Put(object, u"NameFirst", u"");
    EXPECT_EQ(Call(object, u"GetPLUDataEx"), 0);
    EXPECT_EQ(GetText(object, u"NameFirst"), u"Item 49");
    EXPECT_EQ(GetText(object, u"NameSecond"), u"by weight");
    EXPECT_EQ(GetLong(object, u"ItemCode"), 7049);
    Put(object, u"ItemCode", int32_t{7020});
    EXPECT_EQ(Call(object, u"GetPLUNumberByCode"), 0);
    EXPECT_EQ(GetLong(object, u"PLUNumber"), 120);

    // The scale refuses record 12 of the next block and keeps the ones before it.
    Call(object, u"ClearBlock");
    for (int n : {11, 12, 13}) {
        Put(object, u"PLUNumber", int32_t{n});
        Call(object, u"AddPLUToBlock");
    }
    EXPECT_EQ(Call(object, u"SetPLUBlockData"), 131);
    EXPECT_EQ(GetLong(object, u"PLUNumber"), 12);
    Put(object, u"PLUNumber", int32_t{11});
    EXPECT_EQ(Call(object, u"GetPLUDataEx"), 0);
    Put(object, u"PLUNumber", int32_t{13});
    EXPECT_EQ(Call(object, u"GetPLUDataEx"), 140);

    Put(object, u"MessageNumber", int32_t{3});
    Put(object, u"MessageString", u"Keep at +4");
    for (int line = 1; line <= 8; ++line) {
        Put(object, u"StringNumber", int32_t{line});
        Call(object, u"AddMessageToBlock");
    }
    EXPECT_EQ(Call(object, u"SetMessageBlockData"), 0);
    Put(object, u"StringNumber", int32_t{8});
    Put(object, u"MessageString", u"");
    EXPECT_EQ(Call(object, u"GetMessageData"), 0);
    EXPECT_EQ(GetText(object, u"MessageString"), u"Keep at +4");

    // Busy for two polls: the result and the traces are the clear's own.
    EXPECT_EQ(Call(object, u"ClearGoodsDB"), 0);
    EXPECT_EQ(GetText(object, u"Input").substr(0, 9), u"02 05 18 ");
    EXPECT_EQ(Call(object, u"GetEmptyPLUNumber"), 0);
    EXPECT_EQ(GetLong(object, u"PLUNumber"), 1);
    EXPECT_EQ(Call(object, u"Disconnect"), 0);
}

class WineGoodsSerial : public ::testing::Test, protected test::StartedDriver {
protected:
    WineGoodsSerial() {
        const char* com = std::getenv("SKALOR_TEST_COM");
        Put(object, u"DeviceInterface", int32_t{0});
        Put(object, u"ComNumber", int32_t{com ? std::atoi(com) : 0});
        Put(object, u"BaudRate", int32_t{6});
    }
};

TEST_F(WineGoodsSerial, TheLargestBlockAndTheClearingWait) { LoadReadAndClear(object); }

class WineGoodsUdp : public ::testing::Test, protected test::StartedDriver {
protected:
    WineGoodsUdp() {
        const char* host = std::getenv("SKALOR_TEST_UDP_HOST");
        const char* port = std::getenv("SKALOR_TEST_UDP_PORT");
        test::UseUdpDevice(object, platform::FromUtf8(host ? host : ""), port ? std::atoi(port) : 0,
                           41000 + static_cast<int32_t>(test::ProcessId() % 1000) * 20);
        object.LocalPortInc = 19;
    }
};

TEST_F(WineGoodsUdp, TheLargestBlockAndTheClearingWait) { LoadReadAndClear(object); }

}  // namespace
}  // namespace skalor
