/*
 * Checks the helpers for number parsing and system services, with separate expectations for
 * Windows and for platforms where the ARP calls are not supported.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "link/sys_utils.h"

namespace skalor {
namespace {

TEST(ParseFloatDef, EitherSeparatorAndDefaults) {
    struct Case {
        const char* text;
        double expected;
    } cases[] = {
        {"12.50", 12.5}, {"12,50", 12.5},  {"-3,25", -3.25}, {"0", 0},     {" 7.5 ", 7.5}, {"+2", 2},
        {"1e3", 1000},   {"1.234,5", -1},  {"abc", -1},      {"", -1},     {"12.5kg", -1}, {"inf", -1},
        {"nan", -1},     {"1,2,3", -1},    {".", -1},        {"1e999", -1}, {"+", -1},
    };
    // The default -1 differs from each value the table accepts, so a refused text such as 1e999 or
    // nan cannot pass for a parsed one.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(ParseFloatDef(c.text, -1), c.expected) << c.text;
}

TEST(SystemUtilities, FileVersionOfThisModule) {
    TFileVersion v = GetFileVersion();
#ifdef _WIN32
    // A test program carries no version resource.
    EXPECT_EQ(v.Major + v.Minor + v.Release + v.Build, 0);
#else
    EXPECT_GT(v.Major + v.Minor + v.Release + v.Build, 0);
#endif
}

TEST(SystemUtilities, ArpTableNeverLeavesAnUnfilledBuffer) {
    // 6148 bytes hold the 4-byte row count and 256 rows of 24 bytes, hence the bound of 256 below.
    // The 0xCC fill shows which bytes a call wrote.
    std::vector<unsigned char> buffer(6148, 0xCC);
    uint32_t size = uint32_t(buffer.size());
    uint32_t status = GetIpNetTableDyn(buffer.data(), &size, false);
    uint32_t rows;
    std::memcpy(&rows, buffer.data(), 4);
#ifdef _WIN32
    if (status == 0) {
        EXPECT_LE(rows, 256u);
    }
#else
    EXPECT_EQ(status, kErrorNotSupported);
    EXPECT_EQ(rows, 0u);
    EXPECT_EQ(buffer[4], 0xCC);  // nothing else is touched
    EXPECT_EQ(DeleteIpNetEntryDyn(buffer.data() + 4), 0u);
#endif
}

TEST(SystemUtilities, NoLegacyPlatformHere) { EXPECT_FALSE(IsLegacyPlatform()); }

}  // namespace
}  // namespace skalor
