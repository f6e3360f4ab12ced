// The sim's hex text: what its options take and what its byte record prints.
#include <gtest/gtest.h>

#include <ostream>

#include "sim/byte_record.h"
#include "sim/hex.h"

namespace skalor::sim {
namespace {

struct HexCase {
    const char* text;
    const char* bytes;  // as ToHex prints them; "invalid" for none
};

void PrintTo(const HexCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ParseHexCases : public ::testing::TestWithParam<HexCase> {};

TEST_P(ParseHexCases, Parses) {
    const auto bytes = ParseHex(GetParam().text);
    // An empty text parses to no bytes and prints as "", which keeps it apart from a text that
    // does not parse.
    EXPECT_EQ(bytes ? ToHex(*bytes) : "invalid", GetParam().bytes) << '"' << GetParam().text << '"';
}

// Spaces, commas and colons may separate bytes and a byte may carry 0x, but its two digits must
// stand together: 0213 0 ends in half a byte, and 0x alone has no digits.
INSTANTIATE_TEST_SUITE_P(Texts, ParseHexCases,
                         ::testing::Values(HexCase{"021300", "02 13 00"}, HexCase{"02 13 00", "02 13 00"},
                                           HexCase{"0x02,0x13,0xff", "02 13 FF"}, HexCase{"ab:CD", "AB CD"},
                                           HexCase{"", ""}, HexCase{"0213 0", "invalid"},
                                           HexCase{"02 1", "invalid"}, HexCase{"0g", "invalid"},
                                           HexCase{"0x", "invalid"}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(ByteRecord, PrintsOneLinePerRunOfOneDirection) {
    ByteRecord record;
    const uint8_t enq[] = {0x05};
    const uint8_t nak[] = {0x15};
    const uint8_t frame[] = {0x02, 0x01, 0x11, 0x10};
    // Times print relative to the first entry, so 1000 becomes 0. The pieces at 1010 and 1012
    // share the line of time 10; the 88 ms up to 1100 are enough to start another line although
    // the direction stays the same.
    record.Add(Direction::HostToDevice, enq, 1000);
    record.Add(Direction::DeviceToHost, nak, 1001);
    record.Add(Direction::HostToDevice, std::span(frame).first(2), 1010);
    record.Add(Direction::HostToDevice, std::span(frame).subspan(2), 1012);  // same run
    record.Add(Direction::HostToDevice, enq, 1100);                         // after a pause: a new line
    EXPECT_EQ(record.ToText(),
              "       0 host>dev 05\n"
              "       1 dev>host 15\n"
              "      10 host>dev 02 01 11 10\n"
              "     100 host>dev 05\n");
    EXPECT_EQ(ToHex(record.Bytes(Direction::HostToDevice)), "05 02 01 11 10 05");

    record.Clear();
    // Without a direction, Bytes covers both sides.
    EXPECT_TRUE(record.Bytes().empty());
    EXPECT_EQ(record.ToText(), "");
}

}  // namespace
}  // namespace skalor::sim
