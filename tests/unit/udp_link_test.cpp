// The link's UDP exchanges against a scripted network and a fake clock: the plain, synchronized and broadcast
// forms, the busy poll, the connect-time hello and the busy client.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "link/comm.h"
#include "link/trace.h"
#include "platform/codepage.h"
#include "platform/debug_output.h"
#include "tests/support/fake_udp.h"
#include "tests/support/link_helpers.h"
#include "tests/support/memory_settings.h"
#include "tests/support/test_env.h"

namespace skalor {
namespace {

using test::Bytes;
using ::testing::ElementsAre;

// ENQ asks the device for its state; the device replies ACK when idle and NAK when busy. The link
// also sends ACK itself, to confirm a late or synchronized answer.
const std::string ENQ = Bytes({0x05}), ACK = Bytes({0x06}), NAK = Bytes({0x15});
// GetWeight with the administrator password, and its answer.
const std::string kGetWeight = Bytes({0x02, 0x05, 0x38}) + "0061";
// After the first byte comes a length that counts the rest: 4 for command 0x38, error 0 and two
// data bytes.
const std::string kWeightAnswer = Bytes({0x02, 0x04, 0x38, 0x00, 0x10, 0x27});
// The same answer with first byte 0x03, which marks it as late or synchronized. The plain form
// does not take it as the answer to its request.
const std::string kLateWeight = Bytes({0x03, 0x04, 0x38, 0x00, 0x10, 0x27});
// Address and port are sent as 16-bit words, low byte first: A8 C0 is 192.168, 05 01 is 1.5, and
// D0 07 is 0x07D0 = 2000.
const std::string kBusy = Bytes({0x0B, 0xA8, 0xC0, 0x05, 0x01, 0xD0, 0x07});
// SetZero with the operator password, as sent in the synchronized form.
const std::string kSetZero = Bytes({0x02, 0x05, 0x30}) + "8593";
const std::string kSetZeroTagged = Bytes({0x03, 0x05, 0x30}) + "8593";
const std::string kBeep = Bytes({0x02, 0x01, 0x13});

// Milliseconds of one receive. The fake clock moves by the full amount on silence and not at all
// on a reply without delay, which makes exact durations testable.
constexpr uint16_t kTimeoutUdp = 100;

// Builds links over a FakeNet whose script pairs an expected send with the device's reply. Members
// are built in declared order: the clock first, since the network takes it, and the network before
// the handle returned by Install, so that the handle goes first on destruction. Unopened only
// configures; Open also gets past the hello and empties the records.
class UdpLinkTest : public ::testing::Test {
protected:
    UdpLinkTest() : net(clock), scopedClock(clock), scopedStore(store), installed(net.Install()) {
        // The sink gets CP1251 text, which is turned into UTF-8 so that it compares equal to the
        // literals in this file.
        platform::SetDebugSink(
            [this](const std::string& text) { debug.push_back(platform::ToUtf8(platform::FromCp1251(text))); });
    }
    // The sink holds this, so it must be removed before the members it writes to are destroyed.
    ~UdpLinkTest() override { platform::SetDebugSink({}); }

    std::unique_ptr<TComm> Unopened(bool synchronize = false, bool broadcast = false) {
        auto comm = std::make_unique<TComm>();
        comm->SetDeviceInterface(1);
        comm->SetRemoteHost(net.deviceHost);
        comm->SetRemotePort(net.devicePort);
        comm->SetLocalPort(2000);
        comm->SetTimeoutUDP(kTimeoutUdp);
        comm->SetBroadcastPause(70);
        comm->SetSynchronize(synchronize);
        comm->SetBroadcast(broadcast);
        // Without this, Exchange stops at -18 before sending, as WrongTypeGateSendsNothing shows.
        comm->SetDeviceTypeAccepted(true);
        return comm;
    }
    // An open link whose hello the device answered as idle; the record of the network starts afresh.
    std::unique_ptr<TComm> Open(bool synchronize = false, bool broadcast = false) {
        auto comm = Unopened(synchronize, broadcast);
        net.script.clear();
        if (!broadcast) net.On(ENQ, ACK);
        // EXPECT and not ASSERT, since a failed ASSERT returns without a value and this function
        // has to return the link.
        EXPECT_EQ(comm->Open(), 0);
        net.sends.clear();
        debug.clear();
        return comm;
    }
    int32_t Exchange(TComm& comm, std::string& frame) { return comm.Exchange(frame); }

    platform::FakeClock clock;
    test::FakeNet net;
    platform::ScopedClock scopedClock;
    test::MemorySettingsStore store;
    test::ScopedSettingsStore scopedStore;
    std::shared_ptr<void> installed;
    std::vector<std::string> debug;
};

// Exchange works in place: it takes the whole request and hands back the answer without its first
// byte. Input and Output keep the traces as sent and received, so Output still begins with 02.
TEST_F(UdpLinkTest, PlainAnswer) {
    auto comm = Open();
    net.On(kGetWeight, kWeightAnswer);
    std::string frame = kGetWeight;
    EXPECT_EQ(comm->Exchange(frame), 0);
    EXPECT_EQ(frame, kWeightAnswer.substr(1));
    EXPECT_EQ(comm->Input(), TraceBytes(kGetWeight));
    EXPECT_EQ(comm->Output(), "02 04 38 00 10 27 ");
    EXPECT_EQ(net.SentBytes(), std::vector<std::string>{kGetWeight});
    EXPECT_EQ(net.sends[0].to, (platform::Ipv4Address{10, 0, 0, 9}));
    EXPECT_EQ(net.sends[0].port, 1111);
    EXPECT_TRUE(net.mismatches.empty());
    EXPECT_THAT(debug, ElementsAre("Посылка строки", "Прием ответа", "Ответ начинается STX, длина 6"));
}

// The first byte decides. A 0x02 answer or a busy datagram ends the exchange after one send, even
// when malformed: a length of 5 with four bytes after it gives -1, and the good reply scripted
// next is not asked for. Silence, and first bytes such as 0x55, ACK or 0x03, cost one attempt and
// the request goes again.
TEST_F(UdpLinkTest, PlainRepliesByFirstByte) {
    struct Case {
        const char* what;
        std::vector<std::string> replies;  // one per attempt
        int32_t result;
        size_t sends;
        std::string answer;
    } cases[] = {
        {"device error", {Bytes({0x02, 0x02, 0x38, 0x7B})}, 0x7B, 1, Bytes({0x02, 0x38, 0x7B})},
        {"L disagrees: no retry", {Bytes({0x02, 0x05, 0x38, 0x00, 0x10, 0x27}), kWeightAnswer}, -1, 1, ""},
        {"too short", {Bytes({0x02, 0x01, 0x38})}, -1, 1, ""},
        {"busy device", {kBusy}, -13, 1, ""},
        {"busy of the wrong length", {Bytes({0x0B, 0xA8, 0xC0, 0x05, 0x01, 0xD0})}, -1, 1, ""},
        {"other first bytes are retried", {Bytes({0x55}), ACK, kLateWeight, kWeightAnswer}, 0, 4,
         kWeightAnswer.substr(1)},
        {"silence, then the answer", {"", "", kWeightAnswer}, 0, 3, kWeightAnswer.substr(1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto comm = Open();
        net.script.clear();
        for (const auto& r : c.replies) net.On(kGetWeight, r);
        std::string frame = kGetWeight;
        EXPECT_EQ(comm->Exchange(frame), c.result);
        EXPECT_EQ(frame, c.answer);
        EXPECT_EQ(net.sends.size(), c.sends);
        EXPECT_EQ(comm->Output(), c.answer.empty() ? "" : "02 " + TraceBytes(c.answer));
        EXPECT_FALSE(comm->IsPreviousAnswer());
    }
}

TEST_F(UdpLinkTest, BusyDatagramNamesTheOtherClient) {
    auto comm = Open();
    EXPECT_EQ(comm->Invader(), "");
    net.On("", kBusy);
    std::string frame = kGetWeight;
    EXPECT_EQ(comm->Exchange(frame), -13);
    EXPECT_EQ(comm->Invader(), "192.168.1.5");
    EXPECT_EQ(comm->InvaderPort(), 2000);
    EXPECT_THAT(debug, ElementsAre("Посылка строки", "Прием ответа", "Ответ начинается BUSY, длина 7"));

    // One of another length changes nothing and is described by its first byte too.
    debug.clear();
    net.On("", Bytes({0x0B, 1, 2, 3, 4, 5, 6, 7}));
    frame = kGetWeight;
    EXPECT_EQ(comm->Exchange(frame), -1);
    // Eight bytes are not parsed: read as an address, 1 2 3 4 would have given 2.1.4.3.
    EXPECT_EQ(comm->Invader(), "192.168.1.5");
    EXPECT_THAT(debug, ElementsAre("Посылка строки", "Прием ответа", "Ответ начинается BUSY, длина 8",
                                   "Ответ начинается 0Bh, длина 8"));
}

// A long command gets fewer and longer attempts: 0x41 is sent 4 times and awaited 3 times for 5000
// ms, about 15 s in all, while 0x38 is sent 10 times with 100 ms each, about 1 s.
TEST_F(UdpLinkTest, SilentDeviceCostsAttemptsByCommand) {
    struct Case {
        uint8_t command;
        size_t sends;
        uint32_t wait;  // the least time between two sends
    } cases[] = {{0x38, 10, kTimeoutUdp}, {0x41, 4, 5000}, {0x17, 4, 17000}, {0x5B, 4, 5000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.command));
        auto comm = Open();
        debug.clear();
        std::string frame = Bytes({0x02, 0x05, c.command}) + "0061";
        EXPECT_EQ(comm->Exchange(frame), -1);
        EXPECT_TRUE(frame.empty());
        EXPECT_EQ(comm->Output(), "");
        ASSERT_EQ(net.sends.size(), c.sends);
        for (size_t i = 1; i < net.sends.size(); ++i) {
            const uint64_t gap = net.sends[i].at - net.sends[i - 1].at;
            EXPECT_GE(gap, c.wait);
            EXPECT_LE(gap, c.wait + kTimeoutUdp);
        }
        // The last send of a long command is not awaited.
        const size_t receives = c.sends == 4 ? 3 : 10;
        // One text for each awaited attempt, however long the wait: 3 for a long command, 10 for
        // 0x38.
        EXPECT_EQ(std::count(debug.begin(), debug.end(), "Длина ответа 0"), long(receives));
    }
}

TEST_F(UdpLinkTest, FailedSendsAreAttemptsToo) {
    auto comm = Open();
    // The two failed sends use up attempts 1 and 2. The network records only the third, while the
    // debug text is written for all three.
    net.sendFailures = {true, true, false};
    net.On(kGetWeight, kWeightAnswer);
    std::string frame = kGetWeight;
    EXPECT_EQ(comm->Exchange(frame), 0);
    EXPECT_EQ(net.sends.size(), 1u);
    EXPECT_EQ(std::count(debug.begin(), debug.end(), "Посылка строки"), 3);

    net.sendFailures.assign(10, true);
    frame = kGetWeight;
    EXPECT_EQ(comm->Exchange(frame), -1);
    EXPECT_EQ(comm->Input(), TraceBytes(kGetWeight));
}

TEST_F(UdpLinkTest, BusyPollCollectsTheLateAnswer) {
    auto comm = Open();
    // NAK to the request starts a poll with ENQ. The 0x03 answer belongs to an earlier command, so
    // it is confirmed with ACK and kept whole in PreviousAnswer, and the poll goes on until ACK
    // reports idle. The request is not sent again; its caller gets -1.
    net.On(kGetWeight, NAK).On(ENQ, kLateWeight).On(ACK).On(ENQ, ACK);
    std::string frame = kGetWeight;
    EXPECT_EQ(comm->Exchange(frame), -1);
    EXPECT_TRUE(frame.empty());
    EXPECT_TRUE(net.mismatches.empty());
    EXPECT_EQ(net.SentBytes(), (std::vector<std::string>{kGetWeight, ENQ, ACK, ENQ}));
    EXPECT_TRUE(comm->IsPreviousAnswer());
    EXPECT_EQ(comm->PreviousAnswer(), kLateWeight);
    EXPECT_EQ(comm->Output(), "");
    EXPECT_THAT(debug, ElementsAre("Посылка строки", "Прием ответа", "Ответ начинается NAK, длина 1", "Посылка ENQ",
                                   "Прием ответа на ENQ", "Посылка ACK", "Посылка ENQ", "Прием ответа на ENQ"));
}

// The poll is bounded by ten ENQs. A NAK to ENQ costs a 1050 ms pause and a silent receive costs
// TimeoutUDP, so ten NAKs take 10500 ms and two silences 200 ms. An idle ACK ends it, and so does
// a malformed 0x03 answer, which gets no ACK. The result is -1 in each case, because the request
// itself was met with NAK.
TEST_F(UdpLinkTest, BusyPollOutcomes) {
    struct Case {
        const char* what;
        std::vector<std::string> polls;  // the device's reply to each ENQ
        size_t sends;                    // the request and the ENQs
        uint64_t took;                   // the 1050 ms pauses after NAK and the empty receives
        bool late;
    } cases[] = {
        {"stays busy: ten polls", std::vector<std::string>(10, NAK), 11, 10 * 1050, false},
        {"idle without a late answer", {ACK}, 2, 0, false},
        {"malformed late answer: no ACK", {Bytes({0x03, 0x09, 0x38, 0x00})}, 2, 0, false},
        {"silence ends cycles, not the poll", {"", "", ACK}, 4, 2 * kTimeoutUdp, false},
        {"other bytes too", {Bytes({0x02, 0x02, 0x38, 0x00}), ACK}, 3, 0, false},
        {"late answer, then idle", {NAK, kLateWeight, ACK}, 4, 1050, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto comm = Open();
        net.script.clear();
        net.On(kGetWeight, NAK);
        for (const auto& r : c.polls) {
            net.On(ENQ, r);
            if (r == kLateWeight) net.On(ACK);
        }
        const uint64_t start = clock.NowMs();
        std::string frame = kGetWeight;
        EXPECT_EQ(comm->Exchange(frame), -1);
        // The table leaves out the ACK that confirms a late answer: that case sends the request,
        // three ENQs and one ACK, 5 in all.
        EXPECT_EQ(net.sends.size(), c.sends + (c.late ? 1 : 0));
        EXPECT_EQ(clock.NowMs() - start, c.took);
        EXPECT_EQ(comm->IsPreviousAnswer(), c.late);
        EXPECT_TRUE(net.mismatches.empty());
    }
}

// A duplicate of an earlier answer that arrives after that exchange ended is no answer to the next request.
TEST_F(UdpLinkTest, LeftoverDatagramIsNeverTheNextAnswer) {
    auto comm = Open();
    const std::string firstAnswer = Bytes({0x02, 0x04, 0x38, 0x00, 0x01, 0x00});
    net.On(kGetWeight, firstAnswer).Also(firstAnswer, 30);
    std::string frame = kGetWeight;
    ASSERT_EQ(comm->Exchange(frame), 0);
    clock.Advance(500);  // the duplicate is queued now

    // The true answer comes 20 ms after the request, so the queued copy is there first. Its data
    // 01 00 differ from 10 27, which would give it away if the link failed to drop what was
    // pending before the send.
    net.On(kGetWeight, kWeightAnswer, 20);
    frame = kGetWeight;
    EXPECT_EQ(comm->Exchange(frame), 0);
    EXPECT_EQ(frame, kWeightAnswer.substr(1));
    EXPECT_EQ(comm->Output(), "02 04 38 00 10 27 ");
}

TEST_F(UdpLinkTest, OnlyTheDeviceAnswers) {
    auto comm = Open();
    // The three datagrams arrive together with error bytes 1, 2 and 3. A receive keeps the latest
    // one that counts, so without the check of host and port the result would be 3.
    net.On(kGetWeight, Bytes({0x02, 0x02, 0x38, 0x01}), 0)
        .Also(Bytes({0x02, 0x02, 0x38, 0x02}), 0, "10.0.0.8")
        .Also(Bytes({0x02, 0x02, 0x38, 0x03}), 0, "", 1112);
    std::string frame = kGetWeight;
    EXPECT_EQ(comm->Exchange(frame), 0x01);
}

// A host handler that runs during a wait and calls the driver again must not interleave on the link.
TEST_F(UdpLinkTest, NestedExchangeDuringAWaitIsRefused) {
    auto comm = Open();
    net.On(kGetWeight, kWeightAnswer, 50);
    int32_t nested = 99;
    std::string nestedFrame;
    net.onWait = [&] {
        // The hook can run in more than one wait, so the marker 99 limits it to one nested call.
        if (nested != 99) return;
        nestedFrame = kBeep;
        nested = comm->Exchange(nestedFrame);
    };
    std::string frame = kGetWeight;
    EXPECT_EQ(comm->Exchange(frame), 0);
    EXPECT_EQ(nested, -1);
    EXPECT_TRUE(nestedFrame.empty());
    EXPECT_EQ(net.SentBytes(), std::vector<std::string>{kGetWeight});
    EXPECT_EQ(comm->Output(), "02 04 38 00 10 27 ");
}

// A broadcast has no answer, so success is 0 with an empty frame after the 70 ms BroadcastPause.
// The command is checked against the allowed set before sending; a refusal is -11 and also empties
// Input, so the trace of the earlier command does not linger.
TEST_F(UdpLinkTest, BroadcastMode) {
    auto comm = Open(false, true);
    EXPECT_TRUE(net.broadcast);
    EXPECT_TRUE(net.sends.empty()) << "no hello in broadcast mode";

    const uint64_t start = clock.NowMs();
    std::string frame = kBeep;
    EXPECT_EQ(comm->Exchange(frame), 0);
    EXPECT_TRUE(frame.empty());
    EXPECT_EQ(comm->Input(), "02 01 13 ");
    EXPECT_EQ(comm->Output(), "");
    ASSERT_EQ(net.SentBytes(), std::vector<std::string>{kBeep});
    EXPECT_EQ(net.sends[0].to, (platform::Ipv4Address{255, 255, 255, 255}));
    EXPECT_EQ(net.sends[0].port, 1111);
    EXPECT_EQ(clock.NowMs() - start, 70u);

    // Commands outside the broadcast set, the network commands included, send nothing.
    for (uint8_t command : {0x11, 0x0A, 0x0B, 0xFC, 0x30}) {
        frame = Bytes({0x02, 0x01, command});
        EXPECT_EQ(comm->Exchange(frame), -11) << int(command);
        EXPECT_TRUE(frame.empty());
        EXPECT_EQ(comm->Input(), "");
    }
    EXPECT_EQ(net.sends.size(), 1u);

    // A failed send does not pause.
    net.sendFailures = {true};
    const uint64_t before = clock.NowMs();
    // 0xC0 passes the set, as the -1 of the failed send instead of -11 shows.
    frame = Bytes({0x02, 0x03, 0xC0, 0x00, 0x00});
    EXPECT_EQ(comm->Exchange(frame), -1);
    EXPECT_EQ(clock.NowMs(), before);
}

TEST_F(UdpLinkTest, BroadcastAddressFromTheEnvironment) {
    test::ScopedEnv env("SKALOR_BROADCAST_ADDR", "127.255.255.255");
    auto comm = Open(false, true);
    std::string frame = kBeep;
    EXPECT_EQ(comm->Exchange(frame), 0);
    ASSERT_EQ(net.sends.size(), 1u);
    EXPECT_EQ(net.sends[0].to, (platform::Ipv4Address{127, 255, 255, 255}));
}

TEST_F(UdpLinkTest, WrongTypeGateSendsNothing) {
    auto comm = Open();
    comm->SetDeviceTypeAccepted(false);
    std::string frame = kGetWeight;
    EXPECT_EQ(comm->Exchange(frame), -18);
    EXPECT_TRUE(net.sends.empty());
}

// The synchronized form in order: ENQ until idle, the request tagged 0x03, an ACK for its answer,
// then ENQ until idle again. The answer loses its first byte, so 03 02 30 00 comes back as 02 30
// 00, where 02 is the length. In the traces a bar closes each send or receive.
TEST_F(UdpLinkTest, SynchronizedSetZero) {
    auto comm = Open(true);
    net.On(ENQ, ACK).On(kSetZeroTagged, Bytes({0x03, 0x02, 0x30, 0x00})).On(ACK).On(ENQ, ACK);
    std::string frame = kSetZero;
    EXPECT_EQ(comm->Exchange(frame), 0);
    EXPECT_EQ(frame, Bytes({0x02, 0x30, 0x00}));
    EXPECT_TRUE(net.mismatches.empty());
    EXPECT_EQ(net.sends.size(), 4u);
    EXPECT_EQ(comm->Output(), "06  | 03 02 30 00  | 06  | ");
    EXPECT_EQ(comm->Input(), "05 | " + TraceBytes(kSetZeroTagged) + " | 06 | 05 | ");
    EXPECT_TRUE(debug.empty()) << "the synchronized form writes no debug texts";
}

// Unlike the plain form, which returns 0x7B itself, the synchronized form returns 0 here. A caller
// has to read the error in the third byte of the frame.
TEST_F(UdpLinkTest, SynchronizedDeviceErrorIsInTheAnswer) {
    auto comm = Open(true);
    net.On(ENQ, ACK).On(kSetZeroTagged, Bytes({0x03, 0x02, 0x30, 0x7B})).On(ACK).On(ENQ, ACK);
    std::string frame = kSetZero;
    EXPECT_EQ(comm->Exchange(frame), 0);
    EXPECT_EQ(frame, Bytes({0x02, 0x30, 0x7B}));
}

// Synchronize does not reach every command: 0x38 goes out as is, with no ENQ before or after it.
TEST_F(UdpLinkTest, SynchronizeLeavesOtherCommandsPlain) {
    auto comm = Open(true);
    net.On(kGetWeight, kWeightAnswer);
    std::string frame = kGetWeight;
    EXPECT_EQ(comm->Exchange(frame), 0);
    EXPECT_EQ(comm->Output(), "02 04 38 00 10 27 ");
}

// Phase one: what the device says to ENQ before the request goes out.
TEST_F(UdpLinkTest, SynchronizedWaitForIdle) {
    const std::string answer = Bytes({0x03, 0x02, 0x30, 0x00});
    // An ACK to ENQ, a 0x02 answer or a malformed 0x03 one ends the wait and lets the request go.
    // A well-formed 0x03 answer is confirmed and kept, and the wait goes on. A busy datagram ends
    // the exchange with -13, and ten NAKs with -1. After a 0x02 answer IsPreviousAnswer is true
    // while PreviousAnswer is empty, so one cannot be derived from the other.
    struct Case {
        const char* what;
        std::vector<std::string> replies;  // to each ENQ of phase one, with an ACK after each 0x03 or 0x02
        int32_t result;
        bool requestSent;
        std::string previous;
        bool isPrevious;
    } cases[] = {
        {"late answer, then idle", {kLateWeight, ACK}, 0, true, kLateWeight, true},
        {"two late answers: the last is kept", {Bytes({0x03, 0x02, 0x38, 0x01}), kLateWeight, ACK}, 0, true,
         kLateWeight, true},
        {"plain answer ends the wait", {kWeightAnswer}, 0, true, "", true},
        {"malformed late answer ends the wait", {Bytes({0x03, 0x07, 0x38})}, 0, true, "", false},
        {"busy device", {kBusy}, -13, false, "", false},
        {"busy, then idle", {NAK, Bytes({0x44}), ACK}, 0, true, "", false},
        {"never idle", std::vector<std::string>(10, NAK), -1, false, "", false},
        {"silent", {}, -1, false, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto comm = Open(true);
        net.script.clear();
        for (const auto& r : c.replies) {
            net.On(ENQ, r);
            // Here a malformed 0x03 answer gets its ACK too, unlike in the busy poll of the plain
            // form.
            if (r[0] == 0x03 || r[0] == 0x02) net.On(ACK);
        }
        if (c.requestSent) net.On(kSetZeroTagged, answer).On(ACK).On(ENQ, ACK);
        std::string frame = kSetZero;
        EXPECT_EQ(comm->Exchange(frame), c.result);
        EXPECT_TRUE(net.mismatches.empty()) << net.mismatches.front();
        const auto sent = net.SentBytes();
        EXPECT_EQ(std::find(sent.begin(), sent.end(), kSetZeroTagged) != sent.end(), c.requestSent);
        EXPECT_EQ(comm->PreviousAnswer(), c.previous);
        EXPECT_EQ(comm->IsPreviousAnswer(), c.isPrevious);
        if (!c.requestSent) {
            EXPECT_TRUE(frame.empty());
        }
    }
}

// Phase two and three: the request, the polls after it and the confirmation.
TEST_F(UdpLinkTest, SynchronizedRequestAndConfirmation) {
    // After silence or NAK to the request, the reply to ENQ decides. ACK makes the link send the
    // request again, and a busy datagram gives -13. A well-formed 0x03 answer after silence is
    // confirmed and handed back; after NAK only its error byte is returned, with an empty frame
    // and no ACK.
    const std::string answer = Bytes({0x03, 0x02, 0x30, 0x00});
    struct Step {
        std::string expect, reply;
    };
    // The field sends counts the ENQ of the idle phase as well: the first case has 1 + 4 steps =
    // 5. In output a receive leaves its bytes and a bar, and a silent one the bar alone, which is
    // why that case's text begins with a bar.
    struct Case {
        const char* what;
        std::vector<Step> steps;  // after the idle phase
        int32_t result;
        std::string answer;
        std::string output;  // after the idle phase's "06  | "
        size_t sends;
    } cases[] = {
        {"no answer, a poll brings it",
         {{kSetZeroTagged, ""}, {ENQ, answer}, {ACK, ""}, {ENQ, ACK}},
         0,
         Bytes({0x02, 0x30, 0x00}),
         " | 03 02 30 00  | 06  | ",
         5},
        // A malformed reply to the poll is a failure, never a success with an empty answer.
        {"no answer, a poll brings a malformed one",
         {{kSetZeroTagged, ""}, {ENQ, Bytes({0x03, 0x05, 0x30, 0x00})}},
         -1,
         "",
         " | 03 05 30 00  | ",
         3},
        {"no answer, the device is idle again: the request goes again",
         {{kSetZeroTagged, ""}, {ENQ, ACK}, {kSetZeroTagged, answer}, {ACK, ""}, {ENQ, ACK}},
         0,
         Bytes({0x02, 0x30, 0x00}),
         " | 06  | 03 02 30 00  | 06  | ",
         6},
        {"no answer, a poll finds the device held by another client",
         {{kSetZeroTagged, ""}, {ENQ, kBusy}},
         -13,
         "",
         " | 0B A8 C0 05 01 D0 07  | ",
         3},
        {"busy, then idle: the request goes again",
         {{kSetZeroTagged, NAK}, {ENQ, ACK}, {kSetZeroTagged, answer}, {ACK, ""}, {ENQ, ACK}},
         0,
         Bytes({0x02, 0x30, 0x00}),
         "15  | 06  | 03 02 30 00  | 06  | ",
         6},
        {"busy, then a late answer: its error byte, nothing handed back, no ACK",
         {{kSetZeroTagged, NAK}, {ENQ, Bytes({0x03, 0x02, 0x30, 0x7B})}},
         0x7B,
         "",
         "15  | 03 02 30 7B  | ",
         3},
        {"malformed answer", {{kSetZeroTagged, Bytes({0x03, 0x03, 0x30, 0x00})}}, -1, "", "03 03 30 00  | ", 2},
        {"busy datagram", {{kSetZeroTagged, kBusy}}, -13, "", "0B A8 C0 05 01 D0 07  | ", 2},
        {"answered, but the device never reports idle", {{kSetZeroTagged, answer}, {ACK, ""}}, -1, "", "", 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto comm = Open(true);
        net.script.clear();
        net.On(ENQ, ACK);
        for (const auto& s : c.steps) net.On(s.expect, s.reply);
        std::string frame = kSetZero;
        EXPECT_EQ(comm->Exchange(frame), c.result);
        EXPECT_EQ(frame, c.answer);
        EXPECT_TRUE(net.mismatches.empty()) << net.mismatches.front();
        // The case without a final idle reaches 13: the first ENQ, the request, the ACK and ten
        // polls that stay silent.
        EXPECT_EQ(net.sends.size(), c.sends);
        if (!c.output.empty()) {
            EXPECT_EQ(comm->Output(), "06  | " + c.output);
        }
    }
}

// Every step counts against the ten of phases two and three together.
TEST_F(UdpLinkTest, SynchronizedStepsAreBounded) {
    auto comm = Open(true);
    net.On(ENQ, ACK);  // idle; then silence to the request and to every poll
    const uint64_t start = clock.NowMs();
    std::string frame = kSetZero;
    EXPECT_EQ(comm->Exchange(frame), -1);
    const auto sent = net.SentBytes();
    // ENQ of phase one, the request, then polls until the steps are used up.
    EXPECT_EQ(sent.size(), 12u);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), kSetZeroTagged), 1);
    // Eleven silent receives: one after the request and one after each of ten polls. The first ENQ
    // is answered without delay and adds nothing.
    EXPECT_EQ(clock.NowMs() - start, 11u * kTimeoutUdp);
    EXPECT_EQ(comm->Input(), "05 | " + TraceBytes(kSetZeroTagged) + " | " + [] {
        std::string polls;
        for (int i = 0; i < 10; ++i) polls += "05 | ";
        return polls;
    }());

    // A printing command waits long for its answer: 5000 ms and more, by TimeoutUDP receives.
    net.sends.clear();
    // The answer comes at 4900 ms, 49 times the receive timeout. Four sends in all prove that the
    // link only listened meanwhile, without polling or repeating the request.
    net.On(ENQ, ACK).On("", Bytes({0x03, 0x02, 0x41, 0x00}), 4900).On(ACK).On(ENQ, ACK);
    frame = Bytes({0x02, 0x05, 0x41}) + "8593";
    EXPECT_EQ(comm->Exchange(frame), 0);
    EXPECT_EQ(frame, Bytes({0x02, 0x41, 0x00}));
    EXPECT_EQ(net.sends.size(), 4u);
}

// The hello is stricter than the later polls: silence, NAK or a malformed answer ends it with -1
// after one ENQ. Late answers keep it going, up to five, each confirmed with ACK. A late answer is
// kept in PreviousAnswer when an idle ACK follows; after five without one, Open fails and keeps
// nothing.
TEST_F(UdpLinkTest, Hello) {
    const std::string late = Bytes({0x03, 0x05, 0x51, 0x00, 0x01, 0x02, 0x03});
    struct Case {
        const char* what;
        std::vector<std::string> replies;  // to each ENQ of the hello, an ACK after each late answer
        int32_t result;
        std::string previous;
    } cases[] = {
        {"idle", {ACK}, 0, ""},
        {"silent", {""}, -1, ""},
        {"busy with an earlier command", {NAK}, -1, ""},
        {"another client holds it", {kBusy}, -13, ""},
        {"a late answer, then idle", {late, ACK}, 0, late},
        {"late answers only", std::vector<std::string>(5, late), -1, ""},
        {"malformed late answer", {Bytes({0x03, 0x09, 0x51, 0x00})}, -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto comm = Unopened();
        net.sends.clear();
        net.script.clear();
        std::vector<std::string> expected;
        for (const auto& r : c.replies) {
            net.On(ENQ, r);
            expected.push_back(ENQ);
            if (r == late) {
                net.On(ACK);
                expected.push_back(ACK);
            }
        }
        EXPECT_EQ(comm->Open(), c.result);
        EXPECT_EQ(net.SentBytes(), expected);
        EXPECT_EQ(comm->PreviousAnswer(), c.previous);
        EXPECT_EQ(comm->IsPreviousAnswer(), !c.previous.empty());
        EXPECT_TRUE(net.mismatches.empty());
    }
    auto comm = Unopened();
    net.sendFailures = {true};
    EXPECT_EQ(comm->Open(), -1) << "the first ENQ could not go out";
}

TEST_F(UdpLinkTest, OpenAndClose) {
    auto comm = Unopened();
    net.takenPorts = {2000};
    // A taken port is told apart from other failures, -19 against -1, and leaves no socket open
    // and no hello sent.
    EXPECT_EQ(comm->Open(), -19);
    EXPECT_FALSE(net.open);
    EXPECT_TRUE(net.sends.empty());
    net.takenPorts.clear();
    net.openFails = true;
    EXPECT_EQ(comm->Open(), -1);
    net.openFails = false;

    net.On(ENQ, ACK);
    EXPECT_EQ(comm->Open(), 0);
    EXPECT_TRUE(net.open);
    EXPECT_FALSE(net.broadcast);
    EXPECT_EQ(net.boundPort, 2000);
    EXPECT_EQ(comm->Close(), 0);
    EXPECT_FALSE(net.open);
    // Close may be repeated: it returns 0 without an open socket, while CloseSocket of TMyUDP
    // returns -1 then.
    EXPECT_EQ(comm->Close(), 0);

    std::string frame = kGetWeight;
    EXPECT_EQ(comm->Exchange(frame), -1) << "a closed socket sends nothing";
    EXPECT_TRUE(frame.empty());
}

}  // namespace
}  // namespace skalor
