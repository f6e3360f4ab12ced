// The link's serial state machine against a scripted line and a fake clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "link/comm.h"
#include "link/trace.h"
#include "tests/support/fake_serial.h"
#include "tests/support/link_helpers.h"
#include "tests/support/memory_settings.h"

namespace skalor {
namespace {

using test::Bytes;
using test::FakeLine;
using test::WithLrc;

// The host opens each attempt with ENQ. NAK from the device means it waits for a request; ACK
// means it still holds an older answer and sends that first.
const std::string ENQ = Bytes({0x05}), ACK = Bytes({0x06}), NAK = Bytes({0x15});

class CommTest : public ::testing::Test {
protected:
    CommTest() : line(clock), scopedClock(clock), scopedStore(store), installed(line.Install()) {}

    // A connected serial link with a per-byte timeout of 50 ms.
    std::unique_ptr<TComm> Connected(int32_t timeout = 50) {
        int32_t opened;
        auto comm = test::SerialLink(3, 2, timeout, &opened);
        EXPECT_EQ(opened, 0);
        return comm;
    }

    // The order of these members matters, as they are built from top to bottom: the line and the
    // scoped clock need the clock, and the scoped store needs the store. The installed line comes
    // last and so is taken away first.
    platform::FakeClock clock;
    FakeLine line;
    platform::ScopedClock scopedClock;
    test::MemorySettingsStore store;
    test::ScopedSettingsStore scopedStore;
    std::shared_ptr<void> installed;
};

// A frame is 0x02, the length of what follows without the check byte, the command and its data. An
// answer has the device's error byte after the command. The check byte is the XOR of all bytes
// after 0x02: for the answer below, 02 ^ 13 ^ 00 = 11.
const std::string kBeep = Bytes({0x02, 0x01, 0x13});
const std::string kBeepAnswer = Bytes({0x02, 0x02, 0x13, 0x00, 0x11});

TEST(LinkFrame, AppendLrcAndTraces) {
    struct Case {
        std::string frame, withLrc;
    } cases[] = {
        {Bytes({0x02, 0x01, 0xFC}), Bytes({0x02, 0x01, 0xFC, 0xFD})},
        {Bytes({0x02, 0x01, 0x11}), Bytes({0x02, 0x01, 0x11, 0x10})},
        {Bytes({0x02}), Bytes({0x02, 0x00})},
        {Bytes({0x02, 0x05, 0x15, 0x30, 0x30, 0x36, 0x31}), Bytes({0x02, 0x05, 0x15, 0x30, 0x30, 0x36, 0x31, 0x17})},
    };
    for (const auto& c : cases) EXPECT_EQ(WithLrc(c.frame), c.withLrc) << TraceBytes(c.frame);
    EXPECT_EQ(TraceBytes(Bytes({0x02, 0x0A, 0xFF})), "02 0A FF ");
}

TEST(LinkFrame, AnswerWaitByCommand) {
    // Going through all 256 commands also pins those without a wait of their own to 1000 ms.
    for (int c = 0; c < 256; ++c) {
        uint32_t expected = 1000;
        if (c == 0x17) expected = 17000;
        if ((c >= 0x40 && c <= 0x45) || c == 0x4F || c == 0x5A || c == 0x5B) expected = 5000;
        EXPECT_EQ(AnswerWait(uint8_t(c)), expected) << c;
    }
}

TEST_F(CommTest, SerialExchangeHappyPath) {
    auto comm = Connected();
    // Each On pairs the write expected from the host with what the device answers to it.
    line.On(ENQ, NAK).On(WithLrc(kBeep), ACK + kBeepAnswer).On(ACK, "");
    std::string frame = kBeep;
    EXPECT_EQ(comm->Exchange(frame), 0);
    // On success the request is replaced by the answer without its leading 0x02 and its check
    // byte: length, command, error byte.
    EXPECT_EQ(frame, Bytes({0x02, 0x13, 0x00}));
    // The traces are named from the device's side: Input is the request with its check byte,
    // Output is the answer.
    EXPECT_EQ(comm->Input(), "02 01 13 12 ");
    EXPECT_EQ(comm->Output(), "02 02 13 00 11 ");
    EXPECT_EQ(line.writes, (std::vector<std::string>{ENQ, WithLrc(kBeep), ACK}));
    EXPECT_TRUE(line.mismatches.empty());
}

TEST_F(CommTest, DeviceErrorByteIsTheResult) {
    auto comm = Connected();
    // An empty expectation accepts whatever the host writes at this step.
    line.On(ENQ, NAK).On("", ACK + WithLrc(Bytes({0x02, 0x02, 0x13, 0x7A}))).On(ACK, "");
    std::string frame = kBeep;
    // A device error is still a complete exchange: its byte becomes the positive result and the
    // answer stays in the frame. Negative results come from the driver itself.
    EXPECT_EQ(comm->Exchange(frame), 0x7A);
    EXPECT_EQ(frame, Bytes({0x02, 0x13, 0x7A}));
}

TEST_F(CommTest, WrongTypeGateSendsNothing) {
    auto comm = Connected();
    comm->SetDeviceTypeAccepted(false);
    std::string frame = Bytes({0x02, 0x01, 0x11});
    // The gate is checked before the first ENQ, so the line stays silent; the frame is emptied so
    // that the request cannot be taken for an answer.
    EXPECT_EQ(comm->Exchange(frame), -18);
    EXPECT_TRUE(frame.empty());
    EXPECT_TRUE(line.writes.empty());

    // GetDeviceMetrics passes the gate.
    line.On(ENQ, NAK).On("", ACK + WithLrc(Bytes({0x02, 0x02, 0xFC, 0x00}))).On(ACK, "");
    frame = Bytes({0x02, 0x01, 0xFC});
    EXPECT_EQ(comm->Exchange(frame), 0);
    EXPECT_EQ(line.writes.size(), 3u);
}

TEST_F(CommTest, OlderAnswerIsKeptAndTheRequestGoesOutNext) {
    auto comm = Connected();
    const std::string older = WithLrc(Bytes({0x02, 0x03, 0x51, 0x00, 0x09}));
    // The host acknowledges the older answer and keeps it, then starts again with ENQ, as its own
    // request has not been sent yet.
    line.On(ENQ, ACK + older).On(ACK, "");  // attempt 1: the device delivers what it held
    line.On(ENQ, NAK).On(WithLrc(kBeep), ACK + kBeepAnswer).On(ACK, "");
    std::string frame = kBeep;
    EXPECT_EQ(comm->Exchange(frame), 0);
    EXPECT_EQ(frame, Bytes({0x02, 0x13, 0x00}));
    EXPECT_TRUE(comm->IsPreviousAnswer());
    // The kept bytes still begin with 0x02 but have lost their check byte. Taking the answer drops
    // the 0x02 as well, moves the bytes to the Output trace and clears the store.
    EXPECT_EQ(comm->PreviousAnswer(), Bytes({0x02, 0x03, 0x51, 0x00, 0x09}));
    EXPECT_TRUE(line.mismatches.empty());

    std::string late;
    EXPECT_EQ(comm->TakePreviousAnswer(late), 0);
    EXPECT_EQ(late, Bytes({0x03, 0x51, 0x00, 0x09}));
    EXPECT_EQ(comm->Output(), "02 03 51 00 09 ");
    EXPECT_FALSE(comm->IsPreviousAnswer());
}

TEST_F(CommTest, BadCheckByteIsRefusedAndRetried) {
    auto comm = Connected();
    std::string bad = kBeepAnswer;
    // One flipped bit spoils the check byte. The host answers NAK and begins the whole exchange
    // again from ENQ, so two attempts of three writes make six.
    bad.back() ^= 0x40;
    line.On(ENQ, NAK).On("", ACK + bad).On(NAK, "");
    line.On(ENQ, NAK).On("", ACK + kBeepAnswer).On(ACK, "");
    std::string frame = kBeep;
    EXPECT_EQ(comm->Exchange(frame), 0);
    EXPECT_TRUE(line.mismatches.empty());
    EXPECT_EQ(line.writes.size(), 6u);
}

TEST_F(CommTest, AnswerInTheFifthAttempt) {
    auto comm = Connected();
    // 0x55 is neither ACK nor NAK, so each of these uses up one attempt. The fifth is the last one
    // allowed.
    for (int i = 0; i < 4; ++i) line.On(ENQ, Bytes({0x55}));  // garbage instead of NAK
    line.On(ENQ, NAK).On("", ACK + WithLrc(Bytes({0x02, 0x02, 0x13, 0x79}))).On(ACK, "");
    std::string frame = kBeep;
    EXPECT_EQ(comm->Exchange(frame), 0x79);
    EXPECT_TRUE(line.mismatches.empty());
}

TEST_F(CommTest, SilentDeviceCostsFiveReadTimeouts) {
    auto comm = Connected(50);
    uint64_t start = clock.NowMs();
    std::string frame = kBeep;
    EXPECT_EQ(comm->Exchange(frame), -1);
    EXPECT_TRUE(frame.empty());
    EXPECT_EQ(comm->Output(), "");
    // The Input trace shows the request although it never went out: the device did not answer any
    // of the five ENQs.
    EXPECT_EQ(comm->Input(), "02 01 13 12 ");
    EXPECT_EQ(line.writes, std::vector<std::string>(5, ENQ));
    // Each attempt waits for one byte, 50 ms, and no pause is added between them: 250 ms in all.
    EXPECT_EQ(clock.NowMs() - start, 5u * 50u);
}

TEST_F(CommTest, AnswerWaitDependsOnTheCommand) {
    struct Case {
        uint8_t command;
        bool older;  // the device answers ENQ with ACK: it holds an older answer
        uint32_t delay;
        // The delays lie 200 ms below and 300 ms above the wait of each command. An older answer
        // gets the plain 1000 ms whatever the new request is: with command 0x41 it is taken after
        // 800 ms and missed after 1300 ms, though the command's own answer may take 5000 ms.
        bool answered;
    } cases[] = {
        {0x11, false, 800, true},   {0x11, false, 1300, false}, {0x41, false, 4800, true},
        {0x41, false, 5300, false}, {0x17, false, 16800, true}, {0x17, false, 17300, false},
        {0x5B, false, 4800, true},  {0x41, true, 800, true},    {0x41, true, 1300, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.command) << std::dec << " after " << c.delay);
        // All cases share the line, so script steps and bytes left over from a case that timed out
        // would disturb the next one.
        line.script.clear();
        line.toHost.clear();
        line.writes.clear();
        auto comm = Connected(100);
        std::string request = Bytes({0x02, 0x01, c.command});
        std::string answer = WithLrc(Bytes({0x02, 0x02, c.command, 0x00}));
        if (c.older)
            line.On(ENQ, ACK).Then(answer, c.delay);
        else
            line.On(ENQ, NAK).On(WithLrc(request), ACK).Then(answer, c.delay);
        std::string frame = request;
        int32_t r = comm->Exchange(frame);
        // With an older answer the host writes ENQ and then ACK; otherwise its request stands
        // between the two.
        size_t answerAck = c.older ? 1 : 2;  // where the host's ACK of the answer stands
        bool acked = line.writes.size() > answerAck && line.writes[answerAck] == ACK;
        EXPECT_EQ(acked, c.answered);
        // In the older case nothing is scripted for the request itself, so the kept answer is
        // checked instead of the result.
        if (c.older) {
            EXPECT_EQ(comm->IsPreviousAnswer(), c.answered);
        } else {
            EXPECT_EQ(r == 0, c.answered);
        }
    }
}

TEST_F(CommTest, ShortAnswerCarriesNoErrorByte) {
    auto comm = Connected();
    // The frame is well formed with a right check byte, but its length 1 covers just the command.
    // There is no error byte to return, hence -1.
    line.On(ENQ, NAK).On("", ACK + WithLrc(Bytes({0x02, 0x01, 0x13}))).On(ACK, "");
    std::string frame = kBeep;
    EXPECT_EQ(comm->Exchange(frame), -1);
}

TEST_F(CommTest, OpenHandsTheSettingsToThePort) {
    struct Case {
        int32_t baud, timeout;
        platform::SerialOpenResult::Kind kind;
        int32_t result;
        uint32_t speed, perByte;
    } cases[] = {
        {2, 50, platform::SerialOpenResult::Ok, 0, 9600, 50},
        {6, 256, platform::SerialOpenResult::Ok, 0, 115200, 256},
        {0, 0, platform::SerialOpenResult::Ok, 0, 2400, 256},  // 0 never means "wait forever"
        {7, 50, platform::SerialOpenResult::Ok, -1, 0, 0},     // outside the speed table
        {-1, 50, platform::SerialOpenResult::Ok, -1, 0, 0},
        {2, 50, platform::SerialOpenResult::NotFound, -3, 0, 0},
        {2, 50, platform::SerialOpenResult::AccessDenied, -2, 0, 0},
        {2, 50, platform::SerialOpenResult::Other, -1, 0, 0},
    };
    // The baud value is an index from 0 to 6: 0 is 2400, 2 is 9600 and 6 is 115200. The speed and
    // the timeouts are set to zero before each case, so the zeros expected for a failure show that
    // the port was not configured.
    for (const auto& c : cases) {
        line.openKind = c.kind;
        line.opens = 0;
        line.baud = 0;
        line.timeouts = {};
        int32_t opened;
        test::SerialLink(4, c.baud, c.timeout, &opened);
        EXPECT_EQ(opened, c.result) << c.baud << " " << c.timeout;
        EXPECT_EQ(line.baud, c.speed);
        EXPECT_EQ(line.timeouts.readInterval, c.perByte);
        EXPECT_EQ(line.timeouts.readMultiplier, c.perByte);
        if (c.result == 0) {
            EXPECT_EQ(line.openedCom, 4);
            EXPECT_EQ(line.timeouts.readConstant, 100u);
            EXPECT_EQ(line.timeouts.writeMultiplier, c.perByte);
            EXPECT_EQ(line.timeouts.writeConstant, 100u);
        }
        // An index outside the table is refused before the port is touched.
        if (c.baud < 0 || c.baud > 6) {
            EXPECT_EQ(line.opens, 0);
        }
    }
}

TEST_F(CommTest, OtherInterfacesSendNothing) {
    for (uint8_t iface : {2, 255}) {
        auto comm = Connected();
        comm->SetDeviceInterface(iface);
        std::string frame = kBeep;
        EXPECT_EQ(comm->Exchange(frame), -1);
        // Unlike the other failures, this one leaves the request in the frame.
        EXPECT_EQ(frame, kBeep);
        EXPECT_TRUE(line.writes.empty());
        EXPECT_EQ(comm->Open(), -1);
    }
}

TEST_F(CommTest, ExchangeOnClosedPortFails) {
    TComm comm;
    // The type is accepted so that the result comes from the closed port; otherwise the gate could
    // answer with -18 first.
    comm.SetDeviceTypeAccepted(true);
    std::string frame = kBeep;
    EXPECT_EQ(comm.Exchange(frame), -1);
    EXPECT_TRUE(line.writes.empty());
}

TEST_F(CommTest, NestedExchangeOnTheSameThreadIsRefused) {
    auto comm = Connected();
    line.On(ENQ, NAK).On(WithLrc(kBeep), ACK + kBeepAnswer).On(ACK, "");
    int32_t nested = 99;
    std::string nestedFrame;
    line.onWrite = [&] {
        // The value 99 marks that no nested call was made yet, so just the first write, the ENQ,
        // starts one.
        if (nested != 99) return;
        nestedFrame = Bytes({0x02, 0x01, 0x11});
        nested = comm->Exchange(nestedFrame);
    };
    std::string frame = kBeep;
    EXPECT_EQ(comm->Exchange(frame), 0);
    EXPECT_EQ(nested, -1);
    EXPECT_TRUE(nestedFrame.empty());
    EXPECT_EQ(comm->Input(), "02 01 13 12 ");  // the outer exchange's traces are untouched
    EXPECT_EQ(line.writes.size(), 3u);
}

TEST_F(CommTest, TakePreviousAnswer) {
    // The byte after the first one is the length of the rest, and the result is the fourth byte,
    // the device's error. In the second case the length 5 fits the five bytes 51 00 01 02 03, and
    // the answer is everything after the first byte.
    struct Case {
        std::string stored;
        int32_t result;
        std::string answer;
        bool keptAfter;
    } cases[] = {
        {"", 0, "", false},
        {Bytes({0x03, 0x05, 0x51, 0x00, 0x01, 0x02, 0x03}), 0, Bytes({0x05, 0x51, 0x00, 0x01, 0x02, 0x03}), false},
        {Bytes({0x02, 0x02, 0x13, 0x7A}), 0x7A, Bytes({0x02, 0x13, 0x7A}), false},
        {Bytes({0x03, 0x01, 0x13}), -1, "", true},            // too short: kept
        {Bytes({0x03, 0x09, 0x13, 0x00, 0x01}), -1, "", false},  // L disagrees with the length: dropped
    };
    for (const auto& c : cases) {
        TComm comm;
        if (!c.stored.empty()) comm.KeepLateAnswer(c.stored);
        // The old content must be gone in every case, also when nothing is stored or the stored
        // bytes are refused.
        std::string answer = "junk";
        EXPECT_EQ(comm.TakePreviousAnswer(answer), c.result) << TraceBytes(c.stored);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(comm.Output(), TraceBytes(c.stored));
        // The flag is cleared even for the frame that is too short, whose bytes stay readable
        // through PreviousAnswer.
        EXPECT_FALSE(comm.IsPreviousAnswer());
        EXPECT_EQ(comm.PreviousAnswer(), c.keptAfter ? c.stored : "");
    }
}

}  // namespace
}  // namespace skalor
