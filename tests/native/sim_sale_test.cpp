// The simulated scale's sale: the limits of its summator and cost, and the options that set it up.
#include <gtest/gtest.h>

#include "sim/device_model.h"
#include "sim/hex.h"
#include "sim/sale_options.h"

namespace skalor::sim {
namespace {

std::string Answer(DeviceModel& model, std::string_view requestHex) {
    const auto answer = model.Handle(ParseHex(requestHex).value());
    return answer ? ToHex(*answer) : "none";
}

// Length 5, command, then the password 0061 in ASCII; there is no start or check byte.
const char kAddSummator[] = "05 E1 30 30 36 31";
const char kDisplayData[] = "05 39 30 30 36 31";

TEST(SimSale, TheCostAndTheSummatorKeepToTheirFields) {
    DeviceModel model;
    model.SetWeight(2000);
    // 0x80000000 per kg at 2 kg: the cost overflows, shown with the error that says so.
    EXPECT_EQ(Answer(model, "09 33 30 30 36 31 00 00 00 80"), "02 33 00");
    // After error 99 come the weight 2000 as D0 07 and the price as 00 00 00 80. The cost,
    // 0x80000000 * 2 = 0x100000000, is one more than 32 bits can hold, so its field is filled with
    // FF.
    EXPECT_EQ(Answer(model, kDisplayData), "0D 39 99 D0 07 00 00 00 80 FF FF FF FF 00");
    EXPECT_EQ(Answer(model, kAddSummator), "02 E1 99");

    // A sum that would pass 32 bits is refused, and so is a 256th sale.
    EXPECT_EQ(Answer(model, "09 33 30 30 36 31 00 00 00 7F"), "02 33 00");
    EXPECT_EQ(Answer(model, kAddSummator), "02 E1 00");
    // 0x7F000000 at 2 kg costs 0xFE000000, which fits once; adding it again would give
    // 0x1FC000000.
    EXPECT_EQ(Answer(model, kAddSummator), "02 E1 93");
    EXPECT_EQ(Answer(model, "05 E3 30 30 36 31"), "02 E3 00");
    // Byte 68 is the count of sales, set to 255 here so that the next sale would be the 256th.
    model.SetStatusBytes(68, Bytes{0xFF});
    EXPECT_EQ(Answer(model, kAddSummator), "02 E1 93");
    EXPECT_EQ(model.Transactions().size(), 1u) << "only the accepted sale is logged";

    // A zero cost is no sale.
    model.SetStatusBytes(68, Bytes{0});
    EXPECT_EQ(Answer(model, "09 33 30 30 36 31 00 00 00 00"), "02 33 00");
    EXPECT_EQ(Answer(model, kAddSummator), "02 E1 14");
}

TEST(SimSale, TheOptionsSetTheStatusTheSerialNumberAndTheLog) {
    const std::vector<std::string> args = {"--status", "30=00", "--status", "38=E803", "--serial-number", "4242",
                                           "--transaction", std::string(66, '1'), "--unstable"};
    SaleOptions o;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string error;
        size_t at = i;
        // Hands over the argument after the current one and moves at forward; i = at below then
        // makes the loop skip a value already used.
        const auto next = [&](std::string& v) {
            if (at + 1 >= args.size()) return false;
            v = args[++at];
            return true;
        };
        ASSERT_EQ(ParseSaleOption(args[i], next, o, error), OptionParse::Ok) << args[i] << ": " << error;
        i = at;
    }
    DeviceModel model;
    ApplySaleOptions(model, o);
    EXPECT_EQ(model.Status()[30], 0);
    EXPECT_EQ(model.Status()[38], 0xE8);
    EXPECT_EQ(model.Status()[39], 0x03);
    // 4242 is 0x1092, sent low byte first as 92 10.
    EXPECT_EQ(Answer(model, "05 1A 30 30 36 31"), "04 1A 00 92 10");
    ASSERT_EQ(model.Transactions().size(), 1u);
    // The 66 hex digits make 33 bytes, so index 32 is the last.
    EXPECT_EQ(model.Transactions()[0][32], 0x11);
    EXPECT_EQ(Answer(model, kDisplayData).substr(0, 8), "0D 39 98");

    // The record has 72 bytes, 0 to 71: offset 72 is outside it, and three bytes from 70 would run
    // past its end. 65536 is one above what the two-byte serial number can hold, and 0011 is two
    // bytes where a log entry takes 33.
    const struct {
        const char* arg;
        const char* value;
    } bad[] = {{"--status", "72=00"}, {"--status", "70=000000"}, {"--status", "30"}, {"--status", "x=00"},
               {"--serial-number", "65536"}, {"--serial-number", "-1"}, {"--transaction", "0011"}};
    for (const auto& b : bad) {
        std::string error;
        const auto next = [&](std::string& v) {
            v = b.value;
            return true;
        };
        EXPECT_EQ(ParseSaleOption(b.arg, next, o, error), OptionParse::Bad) << b.arg << " " << b.value;
        EXPECT_FALSE(error.empty());
    }
    std::string error;
    EXPECT_EQ(ParseSaleOption("--udp", [](std::string&) { return false; }, o, error), OptionParse::NotThisGroup);
}

}  // namespace
}  // namespace skalor::sim
