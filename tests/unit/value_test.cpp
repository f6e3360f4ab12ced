// Automation dates against calendar parts.
#include <gtest/gtest.h>

#include "driver/value.h"

namespace skalor {
namespace {

// Checks the conversion between calendar parts and a day count whose zero is 30 December 1899, in
// both directions over the same table. Invalid parts convert to 0, which is also that valid day,
// so Valid() is what tells the two apart.
TEST(AutomationDate, KnownDays) {
    struct Case {
        DateParts parts;
        double days;
    } cases[] = {
        {{1899, 12, 30}, 0},
        {{1900, 1, 1}, 2},
        {{2000, 1, 1}, 36526},
        {{2001, 1, 1}, 36892},
        {{2024, 2, 29, 12, 0, 0}, 45351.5},
        {{1899, 12, 29, 6, 0, 0}, -1.25},
        {{9999, 12, 31}, 2958465},
    };
    for (const Case& c : cases) {
        // Before day zero the time still counts away from zero: 29 December at 06:00 is -1 with
        // 0.25 added in size, -1.25.
        EXPECT_DOUBLE_EQ(ToDate(c.parts).days, c.days) << c.parts.year << "-" << c.parts.month;
        const DateParts back = FromDate({c.days});
        EXPECT_EQ(back.year, c.parts.year);
        EXPECT_EQ(back.month, c.parts.month);
        EXPECT_EQ(back.day, c.parts.day);
        EXPECT_EQ(back.hour, c.parts.hour);
    }
}

TEST(AutomationDate, InvalidPartsGiveZero) {
    const DateParts bad[] = {{2023, 2, 29}, {2000, 13, 1}, {2000, 0, 1}, {2000, 4, 31}, {0, 1, 1},
                             {2000, 1, 1, 24, 0, 0}, {2000, 1, 1, 0, 60, 0}};
    for (const DateParts& p : bad) EXPECT_EQ(ToDate(p).days, 0) << p.year << "-" << p.month << "-" << p.day;
    EXPECT_TRUE((DateParts{2000, 2, 29}).Valid());
    EXPECT_FALSE((DateParts{1900, 2, 29}).Valid());
}

TEST(AutomationDate, TimeRoundsToTheSecond) {
    // 59.6 seconds rounds to 60 and carries through minute, hour and day into 2 January.
    const DateParts p = FromDate({36526 + (23 * 3600 + 59 * 60 + 59.6) / 86400.0});
    EXPECT_EQ(p.day, 2);
    EXPECT_EQ(p.hour, 0);
    EXPECT_EQ(p.minute, 0);
    EXPECT_EQ(p.second, 0);
}

}  // namespace
}  // namespace skalor
