/*
 * Plays scripted serial conversations against the device's half of the link, with the time passed
 * in by hand, so no port or clock is involved. Each dialogue gets a new model and device, turns
 * its knobs, then feeds the host's bytes step by step and compares what comes back, rendered as
 * text, with the script. The model's beep count at the end shows how often the command really ran.
 * The tests after the dialogues look at the answer frame's layout, the deadline of a half-received
 * frame, and the check byte.
 */
#include "sim/serial_device_side.h"

#include <gtest/gtest.h>

#include <ostream>

#include <functional>
#include <vector>

#include "sim/hex.h"

namespace skalor::sim {
namespace {

// What the device sends for one step: transmissions joined by " | ", each prefixed "+<ms> " when it goes
// out later than the step's time.
std::string Render(const std::vector<Transmission>& sent, uint64_t nowMs) {
    std::string text;
    for (const Transmission& t : sent) {
        if (!text.empty()) text += " | ";
        if (t.atMs != nowMs) text += "+" + std::to_string(t.atMs - nowMs) + " ";
        text += ToHex(t.bytes);
    }
    return text;
}

struct Step {
    uint64_t atMs;
    const char* host;    // bytes the host sends
    const char* device;  // what the device answers, as Render gives it
};

struct Dialogue {
    const char* name;
    std::function<void(SerialDeviceSide&)> knobs;
    std::vector<Step> steps;
    uint32_t beeps;  // beeps the model saw at the end
};

// GoogleTest finds this by argument-dependent lookup and prints the name for a failed case instead
// of the object's raw bytes.
void PrintTo(const Dialogue& c, std::ostream* os) { *os << '"' << c.name << '"'; }

// STX, length 1, command 0x13, then the check byte: 01 xor 13 = 12.
constexpr const char* kBeep = "02 01 13 12";
constexpr const char* kBeepAnswer = "02 02 13 00 11";
constexpr const char* kAckBeepAnswer = "06 | 02 02 13 00 11";

class SerialDeviceSideDialogue : public ::testing::TestWithParam<Dialogue> {};

TEST_P(SerialDeviceSideDialogue, Replies) {
    DeviceModel model;
    SerialDeviceSide device(model);
    if (GetParam().knobs) GetParam().knobs(device);
    for (const Step& step : GetParam().steps) {
        const Bytes host = ParseHex(step.host).value();
        EXPECT_EQ(Render(device.Receive(host, step.atMs), step.atMs), step.device)
            << "host sends " << step.host << " at " << step.atMs << " ms";
    }
    // Rendered replies look the same whether an answer was resent or the command run again; the
    // beep count tells the two apart.
    EXPECT_EQ(model.BeepCount(), GetParam().beeps);
}

// The frame gap is inclusive: 500 ms after the last byte a frame may still go on, at 501 it is
// dropped and its remaining bytes are ignored. With a 50 ms delay, a request at 10 keeps the
// device busy until 60, so an ENQ at 30 is lost and one at 60 is served. The bad check byte is the
// right one inverted, 0x11 to 0xEE. A refusal is used up only by a frame whose check byte is good.
INSTANTIATE_TEST_SUITE_P(
    Handshake, SerialDeviceSideDialogue,
    ::testing::Values(
        Dialogue{"enq_when_ready", nullptr, {{0, "05", "15"}}, 0},
        Dialogue{"frame_accepted_answered_and_collected",
                 nullptr,
                 {{0, "05", "15"}, {10, kBeep, kAckBeepAnswer}, {20, "06", ""}, {30, "05", "15"}},
                 1},
        Dialogue{"whole_exchange_in_one_read", nullptr, {{0, "05 02 01 13 12", "15 | 06 | 02 02 13 00 11"}}, 1},
        Dialogue{"bad_check_byte_refused", nullptr, {{0, "02 01 13 13", "15"}, {10, "05", "15"}}, 0},
        Dialogue{"unknown_command_answered_with_120", nullptr, {{0, "02 01 F1 F0", "06 | 02 02 F1 78 8B"}}, 0},
        Dialogue{"empty_frame_gets_no_answer", nullptr, {{0, "02 00 00", "06"}, {10, "05", "15"}}, 0},
        Dialogue{"answer_held_until_ack",
                 nullptr,
                 {{0, kBeep, kAckBeepAnswer},
                  {10, "05", kAckBeepAnswer},
                  {20, "15", ""},  // the host's NAK keeps it held
                  {30, "05", kAckBeepAnswer},
                  {40, "06", ""},
                  {50, "05", "15"}},
                 1},
        Dialogue{"new_frame_replaces_held_answer",
                 nullptr,
                 {{0, kBeep, kAckBeepAnswer}, {10, "02 01 F1 F0", "06 | 02 02 F1 78 8B"},
                  {20, "05", "06 | 02 02 F1 78 8B"}},
                 1},
        Dialogue{"frame_split_within_gap", nullptr, {{0, "02 01", ""}, {500, "13 12", kAckBeepAnswer}}, 1},
        Dialogue{"stale_partial_frame_dropped",
                 nullptr,
                 {{0, "02 01", ""}, {501, "13 12", ""}, {510, "05", "15"}},
                 0},
        Dialogue{"frame_gap_setting",
                 [](SerialDeviceSide& d) { d.SetFrameGapMs(50); },
                 {{0, "02 01", ""}, {51, "13 12", ""}, {60, "05", "15"}},
                 0},
        Dialogue{"delay_before_every_answer_frame",
                 [](SerialDeviceSide& d) { d.SetAnswerDelayMs(50); },
                 {{0, "05", "15"},
                  {10, kBeep, "06 | +50 02 02 13 00 11"},
                  {30, "05", ""},  // busy until the answer is out: lost
                  {60, "05", "06 | +50 02 02 13 00 11"}},
                 1},
        Dialogue{"bad_lrc_knob",
                 [](SerialDeviceSide& d) { d.SetBadLrcCount(1); },
                 {{0, kBeep, "06 | 02 02 13 00 EE"}, {10, "15", ""}, {20, "05", kAckBeepAnswer}},
                 1},
        Dialogue{"older_answer_knob",
                 [](SerialDeviceSide& d) { d.SetOlderAnswer({0x02, 0x13, 0x00}); },
                 {{0, "05", kAckBeepAnswer}, {10, "06", ""}, {20, "05", "15"}},
                 0},
        Dialogue{"garbage_knob",
                 [](SerialDeviceSide& d) { d.SetGarbageCount(2); },
                 {{0, "05", "55"}, {10, "05", "55"}, {20, "05", "15"}},
                 0},
        Dialogue{"garbage_knob_other_byte",
                 [](SerialDeviceSide& d) { d.SetGarbageCount(1, 0xA5); },
                 {{0, "05", "A5"}, {10, "05", "15"}},
                 0},
        Dialogue{"refuse_knob_counts_good_frames_only",
                 [](SerialDeviceSide& d) { d.SetRefuseCount(1); },
                 {{0, "02 01 13 00", "15"}, {10, kBeep, "15"}, {20, kBeep, kAckBeepAnswer}},
                 1},
        Dialogue{"silent_knob",
                 [](SerialDeviceSide& d) { d.SetSilent(true); },
                 {{0, "05", ""}, {10, kBeep, ""}},
                 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SerialDeviceSide, AnswerFrameCarriesTheModelsAnswer) {
    DeviceModel model;
    SerialDeviceSide device(model);
    const auto sent = device.Receive(ParseHex("02 01 11 10").value(), 0);
    ASSERT_EQ(sent.size(), 2u);
    const Bytes& frame = sent[1].bytes;
    ASSERT_EQ(frame.size(), 5u + kStatusSize);  // STX, L, command, error, data, LRC
    // 0x4A is 74: command, error and the 72 status bytes.
    EXPECT_EQ(ToHex(std::span(frame).first(4)), "02 4A 11 00");
    EXPECT_EQ(Lrc(std::span(frame).subspan(1, frame.size() - 2)), frame.back());
    // The held answer leaves out STX and the check byte, and it is still held because no ACK has
    // come.
    EXPECT_EQ(device.HeldAnswer(), Bytes(frame.begin() + 1, frame.end() - 1));
}

TEST(SerialDeviceSide, TickDropsAStalePartialFrame) {
    DeviceModel model;
    SerialDeviceSide device(model);
    EXPECT_EQ(device.NextDeadlineMs(), std::nullopt);
    device.Receive(ParseHex("02 01").value(), 100);
    // The last byte came at 100 and the gap is 500 ms, so 601 is the first moment the frame counts
    // as stale; a tick at 600 leaves it.
    ASSERT_EQ(device.NextDeadlineMs(), 601u);
    device.Tick(600);
    EXPECT_EQ(device.NextDeadlineMs(), 601u);
    device.Tick(601);
    EXPECT_EQ(device.NextDeadlineMs(), std::nullopt);
}

TEST(SerialDeviceSide, SilenceDropsAPartialFrame) {
    DeviceModel model;
    SerialDeviceSide device(model);
    device.Receive(ParseHex("02 01").value(), 0);
    device.SetSilent(true);
    device.Receive(ParseHex("13").value(), 10);
    device.SetSilent(false);
    // Only 20 ms have passed, so the frame gap is not what drops the frame. Had 13 been taken
    // while silent, 12 would complete a beep and the reply would begin with 06; instead 12 is
    // passed over and the 05 gets a NAK.
    EXPECT_EQ(Render(device.Receive(ParseHex("12 05").value(), 20), 20), "15");
}

TEST(Lrc, IsTheXorAfterStx) {
    EXPECT_EQ(Lrc(ParseHex("01 FC").value()), 0xFD);
    EXPECT_EQ(Lrc(ParseHex("02 13 00").value()), 0x11);
    EXPECT_EQ(Lrc(Bytes{}), 0x00);
}

}  // namespace
}  // namespace skalor::sim
