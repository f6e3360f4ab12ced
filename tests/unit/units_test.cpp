// Money and weights between the automation types and device integers, and dates as puts take them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "driver/units.h"

namespace skalor {
namespace {

// Each test pins exact results of the free functions that turn fixed-point money, kilograms and
// day counts into device values. The expected values run from plain conversions to the last
// accepted number and the first refused one. A refusal is an empty optional, not a clamped value,
// so a caller can tell it from a real zero. The tests share no state and need no device.
TEST(Money, UnitsToCurrencyAreExact) {
    EXPECT_EQ(MoneyFromUnits(250, 100), Currency{25000});  // 2.5
    EXPECT_EQ(MoneyFromUnits(250, 1), Currency{2500000});
    EXPECT_EQ(MoneyFromUnits(250, 10), Currency{250000});
    EXPECT_EQ(MoneyFromUnits(0xFFFFFFFF, 1), Currency{int64_t{0xFFFFFFFF} * 10000});
}

TEST(Money, PutsTruncateAndKeepToTheirRange) {
    struct Case {
        int64_t scaled;
        int32_t divisor;
        std::optional<int64_t> units;
    } cases[] = {
        {11500, 100, 115},            // 1.15: exact, no binary rounding
        {123490, 100, 1234},          // 12.349 truncates
        {12500, 10, 12},              // 1.25 at divisor 10
        {-1, 100, 0},                 // -0.0001 truncates toward zero to 0
        {-100, 100, std::nullopt},    // -0.01 is below zero
        {int64_t{0xFFFFFFFF} * 100, 100, 0xFFFFFFFF},
        {(int64_t{0xFFFFFFFF} + 1) * 100, 100, std::nullopt},
        {std::numeric_limits<int64_t>::max(), 100, std::nullopt},
        {std::numeric_limits<int64_t>::min(), 100, std::nullopt},
    };
    // The result is scaled * divisor / 10000, cut toward zero: 123490 * 100 / 10000 = 1234.9 gives
    // 1234. With int64 extremes that product would overflow, yet the answer must still be a
    // refusal, not a wrapped number.
    for (const Case& c : cases) {
        EXPECT_EQ(UnitsFromMoney(Currency{c.scaled}, c.divisor, 0, 0xFFFFFFFF), c.units) << c.scaled;
    }
}

TEST(Weights, KilogramsRoundToGramsWithinTheRange) {
    struct Case {
        double kg;
        std::optional<int64_t> grams;
    } cases[] = {
        {32.767, 32767},  {32.768, std::nullopt}, {40, std::nullopt},       {-32.768, -32768},
        {0.0005, 0},      {0.0015, 2},            {-0.0005, 0},              {1e300, std::nullopt},
        {NAN, std::nullopt}, {INFINITY, std::nullopt}, {-INFINITY, std::nullopt},
    };
    // A half gram goes to the even neighbour: 0.0005 kg is 0.5 g and gives 0, while 0.0015 kg is
    // 1.5 g and gives 2.
    for (const Case& c : cases) EXPECT_EQ(GramsFromKg(c.kg, -32768, 32767), c.grams) << c.kg;
    EXPECT_EQ(GramsFromKg(65.535, 0, 65535), 65535);
    EXPECT_EQ(GramsFromKg(65.536, 0, 65535), std::nullopt);
    EXPECT_EQ(GramsFromKg(-0.001, 0, 65535), std::nullopt);
    // The widest bounds still never let 2^63 through to the cast.
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min(), kMax = std::numeric_limits<int64_t>::max();
    // As a double, kMax rounds up to 2^63, so a plain "not above kMax" test would accept this
    // value.
    EXPECT_EQ(RoundedInRange(9223372036854775808.0, kMin, kMax), std::nullopt);
    // -2^63 is exact as a double and fits int64, so it must pass.
    EXPECT_EQ(RoundedInRange(-9223372036854775808.0, kMin, kMax), kMin);
}

TEST(PutDates, RefuseWhatNoDeviceDateIs) {
    // The last two values lie one day outside the accepted range at either end.
    for (double days : {double{NAN}, double{INFINITY}, -double{INFINITY}, 1e300, -1e300, 2958466.0, -657435.0}) {
        EXPECT_FALSE(PutDateParts(Date{days})) << days;
    }
    const auto first = PutDateParts(Date{-657434});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->year, 100);
    // 86399 / 86400 of a day is 23:59:59, the last whole second of the last accepted day.
    const auto last = PutDateParts(Date{2958465 + 86399.0 / 86400});
    ASSERT_TRUE(last);
    EXPECT_EQ(last->year, 9999);
    EXPECT_EQ(last->second, 59);
}

TEST(PutDates, RoundToTheMillisecondThenTruncateToTheSecond) {
    // 12:00:00.9996 rounds to .000 of the next second; 12:00:00.9994 stays in its second.
    const auto up = PutDateParts(Date{36526 + (43200 + 0.9996) / 86400});
    const auto down = PutDateParts(Date{36526 + (43200 + 0.9994) / 86400});
    ASSERT_TRUE(up && down);
    EXPECT_EQ(up->second, 1);
    EXPECT_EQ(down->second, 0);
    EXPECT_EQ(down->hour, 12);
}

}  // namespace
}  // namespace skalor
