// The device's half of the UDP link, fed datagrams by hand.
#include "sim/udp_device_side.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <vector>

#include "sim/hex.h"

namespace skalor::sim {
namespace {

// Two clients on one address that differ in port alone, so the device has to tell clients apart by
// the whole endpoint.
constexpr Endpoint kA{kLoopback, 2000};
constexpr Endpoint kB{kLoopback, 2001};

// What the device sends for one datagram: datagrams joined by " | ", each prefixed "+<ms> " when it goes out
// later, "port " or "addr " when it leaves from a stranger socket; one over 255 bytes as "oversize(<size>)".
std::string Render(const std::vector<OutDatagram>& sent, uint64_t nowMs) {
    std::string text;
    for (const OutDatagram& d : sent) {
        if (!text.empty()) text += " | ";
        // The difference is unsigned, so a datagram dated before nowMs would print as a huge
        // delay.
        if (d.atMs != nowMs) text += "+" + std::to_string(d.atMs - nowMs) + " ";
        if (d.via == Via::OtherPort) text += "port ";
        if (d.via == Via::OtherAddress) text += "addr ";
        text += d.bytes.size() > 255 ? "oversize(" + std::to_string(d.bytes.size()) + ")" : ToHex(d.bytes);
    }
    return text;
}

enum class From { A, B, Broadcast };

// For a Broadcast step the device text is not compared, as the test takes no reply from
// ReceiveBroadcast; such steps show in the beep count and in what later steps get.
struct Step {
    uint64_t atMs;
    From from;
    const char* host;    // the datagram
    const char* device;  // what goes back, as Render gives it
};

struct Dialogue {
    const char* name;
    // Runs once on a new device before the first step; null leaves the defaults. An empty
    // std::function throws when called, hence the test's check.
    std::function<void(UdpDeviceSide&)> knobs;
    std::vector<Step> steps;
    // Counts executions, not answers: a synchronized beep sent twice before its ACK is answered
    // twice, the second time from the held answer, but counts one beep.
    uint32_t beeps;  // beeps the model saw at the end
};

// Found by GoogleTest through argument-dependent lookup, so a failed case is named instead of
// dumped as bytes.
void PrintTo(const Dialogue& c, std::ostream* os) { *os << '"' << c.name << '"'; }

constexpr From A = From::A;
constexpr From B = From::B;
constexpr From Bc = From::Broadcast;
// Same layout as on the serial line but without the check byte: 02, length, command.
constexpr const char* kBeep = "02 01 13";
constexpr const char* kBeepAnswer = "02 02 13 00";
// A leading 03 in place of 02 makes the request synchronized: its answer also starts with 03 and
// is held until an ACK.
constexpr const char* kSyncBeep = "03 01 13";
// A plain 02 request that met a busy device gets its answer in this 03 form too, once the spell is
// over, and that answer is held as well.
constexpr const char* kLateBeepAnswer = "03 02 13 00";
constexpr const char* kBusyOfA = "0B 00 7F 01 00 D0 07";  // held by 127.0.0.1:2000

class UdpDeviceSideDialogue : public ::testing::TestWithParam<Dialogue> {};

TEST_P(UdpDeviceSideDialogue, Replies) {
    DeviceModel model;
    UdpDeviceSide device(model);
    if (GetParam().knobs) GetParam().knobs(device);
    // One model and one device serve all steps, so the holder, the held answer and a busy spell
    // carry over from step to step; reordering steps changes the replies to expect.
    for (const Step& step : GetParam().steps) {
        const Bytes host = ParseHex(step.host).value();
        if (step.from == From::Broadcast) {
            device.ReceiveBroadcast(host);
            continue;
        }
        const Endpoint client = step.from == From::A ? kA : kB;
        const auto sent = device.Receive(client, host, step.atMs);
        EXPECT_EQ(Render(sent, step.atMs), step.device) << step.host << " at " << step.atMs << " ms";
        // This covers the busy datagram as well: B gets it at its own endpoint, though the content
        // names A.
        for (const OutDatagram& d : sent) EXPECT_EQ(d.to, client) << "a reply goes back to its sender";
    }
    EXPECT_EQ(model.BeepCount(), GetParam().beeps);
}

// A 100 ms busy spell starts with the request at 10, so 109 is still busy and 110 is not. A hold
// of 100 ms runs from the holder's last datagram and includes its end: renewed at 100, it refuses
// B at 200 and lets B in at 201. With SetBusyRequests the spell is counted in requests; an ENQ
// meets it but does not use it up. A foreign client's ACK gets no reply and leaves the held answer
// in place.
INSTANTIATE_TEST_SUITE_P(
    Exchanges, UdpDeviceSideDialogue,
    ::testing::Values(
        Dialogue{"enq_when_idle", nullptr, {{0, A, "05", "06"}}, 0},
        Dialogue{"plain_request_answered_and_not_held",
                 nullptr,
                 {{0, A, kBeep, kBeepAnswer}, {10, A, "05", "06"}},
                 1},
        Dialogue{"unknown_command_answered_with_120", nullptr, {{0, A, "02 01 F1", "02 02 F1 78"}}, 0},
        Dialogue{"request_without_command_or_noise_ignored",
                 nullptr,
                 {{0, A, "02 01", ""}, {10, A, "03", ""}, {20, A, "15", ""}, {30, A, "AA 01 13", ""},
                  {40, A, "05", "06"}},
                 0},
        Dialogue{"synchronized_held_until_ack_and_executed_once",
                 nullptr,
                 {{0, A, "05", "06"},
                  {10, A, kSyncBeep, kLateBeepAnswer},
                  {20, A, "05", kLateBeepAnswer},
                  {30, A, kSyncBeep, kLateBeepAnswer},  // a repeat gets the held answer
                  {40, A, "06", ""},
                  {50, A, "05", "06"}},
                 1},
        Dialogue{"synchronized_after_ack_executes_again",
                 nullptr,
                 {{0, A, kSyncBeep, kLateBeepAnswer}, {10, A, "06", ""}, {20, A, kSyncBeep, kLateBeepAnswer}},
                 2},
        Dialogue{"other_synchronized_request_replaces_the_held_answer",
                 nullptr,
                 {{0, A, kSyncBeep, kLateBeepAnswer}, {10, A, "03 01 F1", "03 02 F1 78"},
                  {20, A, "05", "03 02 F1 78"}, {30, A, kSyncBeep, kLateBeepAnswer}},
                 2},
        Dialogue{"busy_for_one_request_then_late_answer",
                 [](UdpDeviceSide& d) { d.SetBusyRequests(1); },
                 {{0, A, "05", "06"},  // the spell starts at a request, not at the hello
                  {10, A, kBeep, "15"},
                  {20, A, "05", kLateBeepAnswer},
                  {30, A, "06", ""},
                  {40, A, "05", "06"},
                  {50, A, kBeep, kBeepAnswer}},
                 2},
        Dialogue{"busy_for_two_requests_executes_only_the_first",
                 [](UdpDeviceSide& d) { d.SetBusyRequests(2); },
                 {{0, A, kBeep, "15"},
                  {10, A, "05", "15"},
                  {20, A, "02 01 F1", "15"},
                  {30, A, "05", kLateBeepAnswer},
                  {40, A, "06", ""},
                  {50, A, "05", "06"}},
                 1},
        Dialogue{"busy_for_a_time",
                 [](UdpDeviceSide& d) { d.SetBusyMs(100); },
                 {{0, A, "05", "06"},
                  {10, A, kBeep, "15"},
                  {50, A, "05", "15"},
                  {60, A, kBeep, "15"},
                  {109, A, "05", "15"},
                  {110, A, "05", kLateBeepAnswer},
                  {120, A, "06", ""},
                  {130, A, kBeep, kBeepAnswer}},
                 2},
        Dialogue{"busy_synchronized_request_held_after_the_spell",
                 [](UdpDeviceSide& d) { d.SetBusyRequests(1); },
                 {{0, A, kSyncBeep, "15"}, {10, A, kSyncBeep, kLateBeepAnswer}, {20, A, "06", ""},
                  {30, A, "05", "06"}},
                 1},
        Dialogue{"late_answer_knob_until_ack_whatever_comes_between",
                 [](UdpDeviceSide& d) { d.SetLateAnswer({0x05, 0x51, 0x00, 0x01, 0x02, 0x03}); },
                 {{0, A, "05", "03 05 51 00 01 02 03"},
                  {10, A, kBeep, kBeepAnswer},
                  {20, A, "05", "03 05 51 00 01 02 03"},
                  {30, A, "06", ""},
                  {40, A, "05", "06"}},
                 1},
        Dialogue{"foreign_client_gets_the_busy_datagram",
                 nullptr,
                 {{0, A, "05", "06"},
                  {10, B, "05", kBusyOfA},
                  {20, B, kBeep, kBusyOfA},
                  {30, B, kSyncBeep, kBusyOfA},
                  {40, B, "06", ""},
                  {50, A, "05", "06"}},
                 0},
        Dialogue{"foreign_ack_leaves_the_held_answer",
                 nullptr,
                 {{0, A, kSyncBeep, kLateBeepAnswer}, {10, B, "06", ""}, {20, A, "05", kLateBeepAnswer}},
                 1},
        Dialogue{"busy_datagram_octet_order",
                 [](UdpDeviceSide& d) { d.SetHolder({Ipv4(192, 168, 1, 5), 2000}, 0); },
                 {{0, A, "05", "0B A8 C0 05 01 D0 07"}},
                 0},
        Dialogue{"hold_ends_after_the_holders_silence",
                 [](UdpDeviceSide& d) { d.SetHolderTimeMs(100); },
                 {{0, A, "05", "06"},
                  {50, B, "05", kBusyOfA},
                  {100, A, "05", "06"},  // renews the hold
                  {200, B, "05", kBusyOfA},
                  {201, B, "05", "06"},
                  {202, A, "05", "0B 00 7F 01 00 D1 07"}},
                 0},
        Dialogue{"hold_time_zero_serves_everyone",
                 [](UdpDeviceSide& d) { d.SetHolderTimeMs(0); },
                 {{0, A, "05", "06"}, {10, B, kBeep, kBeepAnswer}, {20, A, kBeep, kBeepAnswer}},
                 2},
        Dialogue{"broadcast_never_answered_and_holds_nothing",
                 nullptr,
                 {{0, Bc, kBeep, ""}, {10, Bc, "05", ""}, {20, B, "05", "06"}, {30, A, "05", "0B 00 7F 01 00 D1 07"}},
                 1},
        Dialogue{"silent_neither_hears_nor_answers",
                 [](UdpDeviceSide& d) { d.SetSilent(true); },
                 {{0, A, "05", ""}, {10, A, kBeep, ""}, {20, A, kSyncBeep, ""}, {30, Bc, kBeep, ""},
                  {40, B, "05", ""}},
                 0},
        Dialogue{"replies_from_another_port",
                 [](UdpDeviceSide& d) { d.SetFromOtherPort(true); },
                 {{0, A, "05", "port 06"}, {10, A, kBeep, "port 02 02 13 00"},
                  {20, B, "05", "port 0B 00 7F 01 00 D0 07"}},
                 1},
        Dialogue{"replies_from_another_address",
                 [](UdpDeviceSide& d) {
                     // Both knobs are set to show that the address one wins: the replies are
                     // marked addr and not port.
                     d.SetFromOtherPort(true);
                     d.SetFromOtherAddress(true);
                 },
                 {{0, A, "05", "addr 06"}, {10, A, kBeep, "addr 02 02 13 00"}},
                 1},
        Dialogue{"oversize_before_every_answer_only",
                 [](UdpDeviceSide& d) { d.SetOversize(true); },
                 {{0, A, "05", "06"},
                  {10, A, kBeep, "oversize(300) | 02 02 13 00"},
                  {20, A, kSyncBeep, "oversize(300) | 03 02 13 00"},
                  {30, A, "05", "oversize(300) | 03 02 13 00"}},
                 2},
        Dialogue{"duplicate_answers_only",
                 [](UdpDeviceSide& d) { d.SetDuplicate(true); },
                 {{0, A, "05", "06"},
                  {10, A, kBeep, "02 02 13 00 | 02 02 13 00"},
                  {20, A, kSyncBeep, "03 02 13 00 | 03 02 13 00"},
                  {30, A, "06", ""}},
                 2},
        Dialogue{"malformed_answers_have_a_wrong_length",
                 [](UdpDeviceSide& d) { d.SetMalformed(true); },
                 {{0, A, "05", "06"},
                  {10, A, kBeep, "02 03 13 00"},
                  {20, A, kSyncBeep, "03 03 13 00"},
                  {30, A, "05", "03 03 13 00"},
                  {40, A, "06", ""},
                  {50, A, "05", "06"}},
                 2},
        Dialogue{"delay_before_every_reply",
                 [](UdpDeviceSide& d) { d.SetDelayMs(50); },
                 {{0, A, "05", "+50 06"}, {10, A, kBeep, "+50 02 02 13 00"},
                  {20, B, "05", "+50 0B 00 7F 01 00 D0 07"}},
                 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UdpDeviceSide, OversizeDatagramReadsAsAnAnswerWhenCut) {
    DeviceModel model;
    UdpDeviceSide device(model);
    device.SetOversize(true);
    // The big datagram goes out ahead of the real answer, which follows as sent[1].
    const auto sent = device.Receive(kA, ParseHex(kBeep).value(), 0);
    ASSERT_EQ(sent.size(), 2u);
    const Bytes& big = sent[0].bytes;
    ASSERT_EQ(big.size(), kOversizeDatagramSize);
    // A host that kept the first 255 bytes would take a well-formed answer with error 0xEE.
    EXPECT_EQ(ToHex(std::span(big).first(4)), "02 FD 13 EE");
    // A length of 253 (0xFD) plus the two bytes before it fills exactly 255, so the cut datagram's
    // length byte agrees with what is left of it.
    EXPECT_EQ(size_t{big[1]}, 255u - 2);
}

TEST(UdpDeviceSide, ReleasedHoldPassesToTheNextClient) {
    DeviceModel model;
    UdpDeviceSide device(model);
    EXPECT_EQ(device.Holder(0), std::nullopt);
    device.Receive(kA, ParseHex("05").value(), 0);
    EXPECT_EQ(device.Holder(10), kA);
    // The hold was taken at 0 and has not run out, so Release, not time, is what frees the device;
    // without it B would get the busy datagram at 20.
    device.Release();
    EXPECT_EQ(device.Holder(10), std::nullopt);
    EXPECT_EQ(Render(device.Receive(kB, ParseHex("05").value(), 20), 20), "06");
    EXPECT_EQ(device.Holder(30), kB);
}

TEST(UdpDeviceSide, BusyAndHeldAnswerAsSeenFromOutside) {
    DeviceModel model;
    UdpDeviceSide device(model);
    device.SetBusyMs(100);
    EXPECT_FALSE(device.Busy(0));  // armed only
    // This request starts the spell: 10 + 100 makes 110 the first free moment.
    device.Receive(kA, ParseHex(kBeep).value(), 10);
    EXPECT_TRUE(device.Busy(109));
    EXPECT_FALSE(device.Busy(110));
    EXPECT_EQ(device.HeldAnswer(), std::nullopt);  // comes with the next datagram after the spell
    device.Receive(kA, ParseHex("05").value(), 110);
    // The held answer is kept with its leading 03, unlike the serial side's, which leaves out the
    // start byte. It stays held after being sent, because no ACK has come.
    EXPECT_EQ(device.HeldAnswer(), ParseHex(kLateBeepAnswer).value());
}

struct BroadcastCase {
    const char* datagram;
    // The command whose count is read. The 05 datagram carries no command, so there the count of
    // 0x05 is read and must stay at 0.
    uint8_t command;
    // The RequestCount to expect after one datagram: 1 when the command was run, 0 when the
    // datagram was dropped.
    uint32_t executed;
};

void PrintTo(const BroadcastCase& c, std::ostream* os) { *os << '"' << c.datagram << '"'; }

class UdpBroadcastListener : public ::testing::TestWithParam<BroadcastCase> {};

TEST_P(UdpBroadcastListener, ExecutesOnlyBroadcastCommands) {
    DeviceModel model;
    UdpDeviceSide device(model);
    device.ReceiveBroadcast(ParseHex(GetParam().datagram).value());
    // A broadcast leaves the test no reply to look at, so the model's own count is the evidence.
    EXPECT_EQ(model.RequestCount(GetParam().command), GetParam().executed);
}

// Both the frame and the command decide: 0x13 runs when sent as 02 01 13 but not as 03 01 13, and
// 0x11 is left alone even in a plain frame.
INSTANTIATE_TEST_SUITE_P(Commands, UdpBroadcastListener,
                         ::testing::Values(BroadcastCase{"02 01 13", 0x13, 1},  // Beep
                                           BroadcastCase{"02 01 11", 0x11, 0},  // GetSkStatus
                                           BroadcastCase{"02 01 FC", 0xFC, 0},
                                           BroadcastCase{"02 01 09", 0x09, 1},  // LockKeyboard
                                           BroadcastCase{"02 01 C2", 0xC2, 1},  // LoadPrintSymbol
                                           BroadcastCase{"03 01 13", 0x13, 0},  // not a plain frame
                                           BroadcastCase{"05", 0x05, 0}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(UdpBroadcastCommands, AreTheFifteenOfTheSet) {
    const uint8_t expected[] = {0x09, 0x13, 0x50, 0x52, 0x55, 0x57, 0x91, 0x93,
                                0x95, 0x97, 0x98, 0xB1, 0xC0, 0xC1, 0xC2};
    std::vector<uint8_t> got;
    // The counter is an int because a uint8_t would wrap from 255 to 0 and never reach 256, so the
    // loop would not end.
    for (int c = 0; c < 256; ++c) {
        if (IsBroadcastCommand(static_cast<uint8_t>(c))) got.push_back(static_cast<uint8_t>(c));
    }
    // The scan goes upward, so expected must stay in ascending order. Comparing whole vectors
    // catches a command too many as well as one missing.
    EXPECT_EQ(got, std::vector<uint8_t>(std::begin(expected), std::end(expected)));
}

struct EndpointCase {
    const char* text;
    const char* parsed;  // EndpointText of the result, or "invalid"
};

void PrintTo(const EndpointCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class UdpEndpointText : public ::testing::TestWithParam<EndpointCase> {};

TEST_P(UdpEndpointText, Parses) {
    const auto e = ParseEndpoint(GetParam().text);
    // A valid address must survive the round trip unchanged, so one check covers ParseEndpoint and
    // EndpointText; a failed parse gives "invalid" without reaching EndpointText.
    EXPECT_EQ(e ? EndpointText(*e) : "invalid", GetParam().parsed);
}

// The limits are 255 for an octet and 65535 for the port, with 0 allowed in both. Exactly four
// octets and a port must be there; an empty part, a sign as in +1 and a host name are refused.
INSTANTIATE_TEST_SUITE_P(Texts, UdpEndpointText,
                         ::testing::Values(EndpointCase{"127.0.0.1:2000", "127.0.0.1:2000"},
                                           EndpointCase{"192.168.1.5:65535", "192.168.1.5:65535"},
                                           EndpointCase{"0.0.0.0:0", "0.0.0.0:0"},
                                           EndpointCase{"127.0.0.1:65536", "invalid"},
                                           EndpointCase{"127.0.0.256:1", "invalid"},
                                           EndpointCase{"127.0.0:1", "invalid"},
                                           EndpointCase{"127.0.0.1.1:1", "invalid"},
                                           EndpointCase{"127..0.1:1", "invalid"},
                                           EndpointCase{"127.0.0.1", "invalid"},
                                           EndpointCase{"127.0.0.1:", "invalid"},
                                           EndpointCase{"127.0.0.+1:1", "invalid"},
                                           EndpointCase{"localhost:1", "invalid"}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
}  // namespace skalor::sim
