/*
 * Sends one request at a time to the device over a serial port or UDP and returns its answer
 * together with a result code. Open passes the stored settings to the chosen transport, and
 * Exchange then picks the serial, plain UDP, synchronized UDP or broadcast path. All of them work
 * with the same control bytes: ENQ asks for the device's state, and ACK, NAK or a tagged datagram
 * tells it. An answer to an earlier command that turns up on the way is stored apart through
 * KeepLateAnswer, so it is not taken for the current one, and TakePreviousAnswer hands it over
 * later.
 */
#include "link/comm.h"

#include <bitset>
#include <initializer_list>

#include "link/ipv4.h"
#include "link/trace.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/debug_output.h"

namespace skalor {
namespace {

constexpr int kSerialAttempts = 5;
// In ms. An uncollected answer may belong to a different command, so its wait does not depend on
// the command now being sent.
constexpr uint32_t kOlderAnswerWait = 1000;
constexpr uint8_t kGetDeviceMetrics = 0xFC;
constexpr int kUdpAttempts = 10;
constexpr int kLongCommandSends = 4;  // the last of them is not awaited
constexpr int kBusyPolls = 10;
// One budget for sends and polls together in phases 2 and 3 of the synchronized exchange, and
// separately the number of ENQ cycles in phase 1.
constexpr int kSyncSteps = 10;
constexpr int kHelloCycles = 5;
constexpr uint32_t kBusyPause = 1050;

// Byte 0 is the tag, byte 1 the length L and byte 2 the command. A frame too short to hold a
// command gives 0 instead of reading past its end.
uint8_t CommandOf(const std::string& frame) { return frame.size() > 2 ? uint8_t(frame[2]) : 0; }

std::bitset<256> CommandSet(std::initializer_list<uint8_t> commands) {
    std::bitset<256> set;
    for (uint8_t c : commands) set.set(c);
    return set;
}

const std::bitset<256> kSyncCommands = CommandSet({0x08, 0x16, 0x18, 0x19, 0x30, 0x31, 0x32, 0x37, 0x40, 0x41, 0x42,
                                                   0x43, 0x44, 0x45, 0xE1, 0xE2, 0xE3});
const std::bitset<256> kBroadcastCommands = CommandSet(
    {0x09, 0x13, 0x50, 0x52, 0x55, 0x57, 0x91, 0x93, 0x95, 0x97, 0x98, 0xB1, 0xC0, 0xC1, 0xC2});

const std::string kEnqDatagram(1, kEnq);
const std::string kAckDatagram(1, kAck);

// A tagged answer datagram: tag, L, command, error, data, with L matching the length.
bool WellFormed(const std::string& d) { return d.size() >= 4 && uint8_t(d[1]) == uint8_t(d.size() - 2); }

// The synchronized exchange waits long only where the device is known to work long.
uint32_t SyncWait(uint8_t command) {
    if (command == 0x17) return 17000;
    if ((command >= 0x40 && command <= 0x45) || command == 0x4F) return 5000;
    // With 0, Receive gives up as soon as a failed receive has taken measurable time, and the
    // exchange goes on to poll with ENQ.
    return 0;
}

void Append(std::u16string& text, const std::u16string& piece) { text += piece; }
void Append(std::u16string& text, size_t n) { text += platform::FromUtf8(std::to_string(n)); }

// The texts are built only when something listens, so that the exchange does not pay for them.
class DebugTexts {
public:
    // The choice is made once per object, so one exchange is reported either throughout or not at
    // all.
    explicit DebugTexts(bool wanted) : wanted_(wanted) {}
    template <typename... Pieces>
    void operator()(const Pieces&... pieces) const {
        if (!wanted_) return;
        std::u16string text;
        (Append(text, pieces), ...);
        platform::DebugOutput(platform::ToCp1251(text));
    }

private:
    const bool wanted_;
};

const std::string kStep = " | ";

}  // namespace

bool InSyncCommandSet(uint8_t command) { return kSyncCommands.test(command); }
bool InBroadcastCommandSet(uint8_t command) { return kBroadcastCommands.test(command); }

// ExchangeUdp treats a wait above 1000 as the mark of a long command. Raising the default would
// therefore also change how often ordinary commands are sent and how long they are awaited over
// UDP.
uint32_t AnswerWait(uint8_t command) {
    if (command == 0x17) return 17000;  // RestoreParam
    if ((command >= 0x40 && command <= 0x45) || command == 0x4F || command == 0x5A || command == 0x5B) return 5000;
    return 1000;
}

// XORs everything after the first byte, so L is covered and the tag is not: 02 01 FC gains 01 ^ FC
// = FD. ExchangeSerial checks answers by the same rule.
void TComm::AppendLrc(std::string& frame) {
    char x = 0;
    for (size_t i = 1; i < frame.size(); ++i) x ^= frame[i];
    frame.push_back(x);
}

int32_t TComm::Close() {
    Udp.CloseSocket();
    serialPort_.ClosePort();
    return 0;
}

// Closing first lets Open be called again after settings change. In broadcast mode the hello is
// skipped, because it needs a reply and broadcast receives nothing. Otherwise a UDP open returns
// the result of the hello, so an open socket alone does not count as success.
int32_t TComm::Open() {
    Close();
    switch (deviceInterface_) {
    case 0:
        serialPort_.SetComNumber(comNumber_);
        serialPort_.SetBaudRate(baudRate_);
        serialPort_.SetTimeout(timeout_);
        return serialPort_.OpenPort();
    case 1: {
        systemDebug_ = platform::SystemDebugOutputWanted();
        Udp.SetBroadcast(broadcast_);
        Udp.SetRemoteHost(remoteHost_);
        Udp.SetRemotePort(remotePort_);
        Udp.SetLocalPort(localPort_);
        Udp.SetTimeoutUDP(timeoutUdp_);
        const int32_t r = Udp.OpenSocket();
        if (r != 0 || broadcast_) return r;
        return Hello();
    }
    default:
        return -1;
    }
}

int32_t TComm::Exchange(std::string& frame) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // A call from a message handler while this thread waits in an exchange would interleave on the link.
    if (exchanging_) {
        frame.clear();
        return -1;
    }
    // The mutex is recursive and lets the same thread in again, so this flag is what stops a
    // nested call. Reset clears it on every way out, and before the lock is released, since it is
    // declared after the guard.
    exchanging_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{exchanging_};

    // A moved-from string has an unspecified value, hence the clear. From here on the caller's
    // frame stays empty until the answer is put into it at the end.
    std::string request = std::move(frame);
    frame.clear();
    int32_t result = -1;
    output_.clear();
    input_.clear();
    std::string answer;

    // Until the device type is accepted only command 0xFC passes, because its answer is needed
    // before a type can be accepted. Anything else ends with -18 and no traffic.
    if (!deviceTypeAccepted_ && CommandOf(request) != kGetDeviceMetrics) {
        result = -18;
    } else if (deviceInterface_ == 0) {
        // Only the serial path adds the check byte; the UDP paths send the request without it.
        AppendLrc(request);
        answer = std::move(request);
        result = ExchangeSerial(answer);
    } else if (deviceInterface_ == 1) {
        // A datagram left from an earlier exchange must never pass for the answer to this one.
        Udp.DiscardPending();
        const uint8_t command = CommandOf(request);
        if (broadcast_) {
            result = InBroadcastCommandSet(command) ? SendBroadcast(request) : -11;
        } else if (synchronize_ && InSyncCommandSet(command)) {
            answer = std::move(request);
            result = ExchangeUdpSync(answer);
        } else {
            answer = std::move(request);
            result = ExchangeUdp(answer);
            if (!answer.empty()) {
                // ExchangeUdp returns the answer without its leading STX, so the trace gets that
                // byte back here.
                output_ = "02 ";
                output_.AppendBytes(answer);
            }
        }
    } else {
        // No such transport: nothing is sent and the request comes back as it was.
        answer = std::move(request);
    }
    frame = std::move(answer);
    return result;
}

// Each attempt starts with ENQ. NAK means the device is ready for the frame, which it must confirm
// with ACK; ACK means it still holds an answer, which is read without sending the frame. Any
// failed step moves on to the next of five attempts, starting again from ENQ.
int32_t TComm::ExchangeSerial(std::string& frame) {
    input_.AppendBytes(frame);
    const uint8_t command = CommandOf(frame);
    const std::string enq(1, kEnq);
    platform::Clock& clock = platform::CurrentClock();

    std::string answer;  // L and the L bytes
    char lrc = 0;
    bool taken = false;
    for (int attempt = 1; attempt <= kSerialAttempts && !taken; ++attempt) {
        bool older = false;
        std::string b;
        if (!serialPort_.WriteBytes(enq)) continue;
        if (!serialPort_.ReadBytes(b, 1, 0)) continue;
        if (b[0] == kAck) {
            older = true;  // the device still holds an answer nobody collected
        } else if (b[0] == kNak) {
            if (!serialPort_.WriteBytes(frame)) continue;
            if (!serialPort_.ReadBytes(b, 1, 0) || b[0] != kAck) continue;
        } else {
            clock.SleepMs(10);
            continue;
        }

        const uint32_t wait = older ? kOlderAnswerWait : AnswerWait(command);
        const uint64_t start = clock.NowMs();
        bool started = false;
        // Each read has the port's own timeout, so the loop repeats reads until a byte arrives or
        // the total wait has passed.
        for (;;) {
            if (serialPort_.ReadBytes(b, 1, 0)) {
                started = true;
                break;
            }
            if (clock.NowMs() - start > wait) break;
        }
        if (!started || b[0] != kStx) continue;

        std::string length, body, check;
        if (!serialPort_.ReadBytes(length, 1, 0)) continue;
        // The cast matters where char is signed: an L of 0x80 or more would otherwise turn into a
        // negative count.
        if (!serialPort_.ReadBytes(body, uint8_t(length[0]), 0)) continue;
        if (!serialPort_.ReadBytes(check, 1, 0)) continue;
        char x = length[0];
        for (char c : body) x ^= c;
        if (x != check[0]) {
            serialPort_.WriteBytes(std::string(1, kNak));
            continue;
        }
        if (!serialPort_.WriteBytes(std::string(1, kAck))) continue;

        // The request has not been sent in this attempt, so the loop goes round again for it.
        // Collecting an old answer uses up one of the five attempts.
        if (older) {
            KeepLateAnswer(std::string(1, kStx) + length + body);
            continue;
        }
        answer = length + body;
        lrc = check[0];
        taken = true;
    }

    frame.clear();
    if (!taken) return -1;
    output_ = "02 ";
    output_.AppendBytes(answer);
    output_.AppendBytes(std::string(1, lrc));
    frame = answer;
    // An answer too short to carry an error byte is no valid answer.
    if (answer.size() < 3) return -1;
    return uint8_t(answer[2]);
}

// The stored form is tag, L and L bytes, so the size must be L + 2. For example, 03 02 FC 00 has L
// = 2 and size 4; the caller gets 02 FC 00 and the result is its error byte, 0. With nothing
// stored, the result is 0 and the answer is empty.
int32_t TComm::TakePreviousAnswer(std::string& answer) {
    answer.clear();
    output_.clear();
    output_.AppendBytes(previousAnswer_);
    isPreviousAnswer_ = false;
    if (previousAnswer_.empty()) return 0;
    if (previousAnswer_.size() < 4) return -1;
    if (previousAnswer_.size() != size_t(uint8_t(previousAnswer_[1])) + 2) {
        previousAnswer_.clear();
        return -1;
    }
    answer = previousAnswer_.substr(1);
    previousAnswer_.clear();
    return uint8_t(answer[2]);
}

// The clock is read only after a failed receive, so at least one receive is made, and the total
// may exceed waitMs by the length of the last one.
bool TComm::Receive(std::string& datagram, uint32_t waitMs) {
    platform::Clock& clock = platform::CurrentClock();
    const uint64_t start = clock.NowMs();
    for (;;) {
        if (Udp.ReceiveDatagram(datagram) == 0) return true;
        if (clock.NowMs() - start > waitMs) return false;
    }
}

// Each pair of address bytes arrives swapped: bytes 1 to 4 holding 2 1 4 3 give the octets 1 2 3
// 4. The port comes low byte first, so 39 30 is 0x3039, or 12345.
int32_t TComm::Busy(const std::string& d) {
    if (d.size() != 7) return -1;
    const uint8_t octets[4] = {uint8_t(d[2]), uint8_t(d[1]), uint8_t(d[4]), uint8_t(d[3])};
    invader_ = FormatIpv4(octets);
    invaderPort_ = uint16_t(uint8_t(d[5]) + 256 * uint8_t(d[6]));
    return -13;
}

// No answer confirms a broadcast, so 0 means only that the datagram was sent. The pause runs under
// the exchange lock and so also spaces out consecutive broadcasts.
int32_t TComm::SendBroadcast(const std::string& request) {
    input_.AppendBytes(request);
    if (Udp.SendDatagram(request) != 0) return -1;
    platform::CurrentClock().SleepMs(broadcastPause_);
    return 0;
}

// Sends the request again until a reply decides the outcome. Ordinary commands get up to ten sends
// with a short receive after each; long ones are awaited at most three times, which for 0x17 means
// a little over 3 x 17 s = 51 s without a reply.
int32_t TComm::ExchangeUdp(std::string& frame) {
    const std::string request = std::move(frame);
    frame.clear();
    input_.AppendBytes(request);
    // A sink may come at any time; the system's output is asked for when the link opens.
    const DebugTexts debug(systemDebug_ || platform::DebugSinkSet());
    const uint32_t wait = AnswerWait(request.size() > 2 ? uint8_t(request[2]) : 0);
    const bool isLong = wait > 1000;
    platform::Clock& clock = platform::CurrentClock();

    for (int attempt = 1; attempt <= kUdpAttempts; ++attempt) {
        debug(u"Посылка строки");
        if (Udp.SendDatagram(request) != 0) continue;
        // A long command is awaited three times; the last send only tells the device once more.
        if (isLong && attempt >= kLongCommandSends) return -1;
        debug(u"Прием ответа");
        std::string d;
        if (!Receive(d, isLong ? wait : 0)) {
            debug(u"Длина ответа 0");
            continue;
        }
        switch (d[0]) {
        case kStx:
            debug(u"Ответ начинается STX, длина ", d.size());
            if (!WellFormed(d)) return -1;
            // Dropping the tag leaves L, command, error and data, the same layout the serial path
            // returns.
            frame = d.substr(1);
            return uint8_t(d[3]);
        case kBusy:
            debug(u"Ответ начинается BUSY, длина ", d.size());
            if (d.size() != 7) {
                debug(u"Ответ начинается ", platform::FromUtf8(TraceBytes(d.substr(0, 1)).substr(0, 2)),
                      u"h, длина ", d.size());
            }
            return Busy(d);
        case kNak: {
            debug(u"Ответ начинается NAK, длина ", d.size());
            // The device still works on an earlier command: collect its answer; this request was not run.
            std::string late;
            // An ACK reply means the device has nothing more to deliver, and only then is the
            // collected answer stored. Every way out of this case returns -1, so the caller has to
            // issue its request again.
            for (int cycle = 1; cycle <= kBusyPolls; ++cycle) {
                debug(u"Посылка ENQ");
                if (Udp.SendDatagram(kEnqDatagram) != 0) continue;
                debug(u"Прием ответа на ENQ");
                std::string reply;
                if (Udp.ReceiveDatagram(reply) != 0) continue;
                if (reply[0] == kSyncTag) {
                    if (!WellFormed(reply)) return -1;
                    debug(u"Посылка ACK");
                    Udp.SendDatagram(kAckDatagram);
                    late = reply;
                } else if (reply[0] == kAck) {
                    if (!late.empty()) KeepLateAnswer(late);
                    return -1;
                } else if (reply[0] == kNak) {
                    clock.SleepMs(kBusyPause);
                }
            }
            return -1;
        }
        default:
            // An unknown first byte leaves only the switch, so the request is sent again while
            // attempts remain.
            break;
        }
    }
    return -1;
}

// A failed send is not checked separately: it shows up as a missing reply, with code -1 and return
// value 0. After NAK the pause happens here, so callers can poll in a tight loop. A malformed 0x03
// reply still returns its tag, and only code -1 tells it from a good one.
uint8_t TComm::PollUdp(int32_t& code, std::string& answer) {
    code = 0;
    Udp.SendDatagram(kEnqDatagram);
    input_ += "05" + kStep;
    std::string d;
    if (Udp.ReceiveDatagram(d) != 0) {
        code = -1;
        return 0;
    }
    output_.AppendBytes(d);
    output_ += kStep;
    switch (d[0]) {
    case kSyncTag:
        if (WellFormed(d)) {
            code = uint8_t(d[3]);
            answer = d;
        } else {
            code = -1;
        }
        break;
    case kAck:
        break;
    case kBusy:
        code = Busy(d);
        break;
    case kNak:
        platform::CurrentClock().SleepMs(kBusyPause);
        break;
    default:
        code = -1;
        break;
    }
    return uint8_t(d[0]);
}

// Runs in three phases: bring the device to idle, send the request until it is answered, then
// acknowledge the answer and wait for idle again. The frame is filled only when that last ACK
// reply arrives; on every other return it stays empty.
int32_t TComm::ExchangeUdpSync(std::string& frame) {
    const std::string request = std::move(frame);
    frame.clear();
    input_.clear();
    output_.clear();
    platform::Clock& clock = platform::CurrentClock();

    // Phase 1: wait until the device is idle, collecting what it still holds.
    std::string late;
    bool idle = false;
    for (int cycle = 1; cycle <= kSyncSteps && !idle; ++cycle) {
        if (Udp.SendDatagram(kEnqDatagram) != 0) continue;
        input_ = "05" + kStep;
        std::string d;
        if (Udp.ReceiveDatagram(d) != 0) continue;
        output_.AppendBytes(d);
        output_ += kStep;
        switch (d[0]) {
        case kAck:
            if (!late.empty()) KeepLateAnswer(late);
            idle = true;
            break;
        case kSyncTag:
            Udp.SendDatagram(kAckDatagram);
            if (WellFormed(d)) {
                late = d;
            } else {
                idle = true;
            }
            break;
        case kStx:
            Udp.SendDatagram(kAckDatagram);
            KeepLateAnswer(late);
            idle = true;
            break;
        case kBusy:
            return Busy(d);
        default:
            clock.SleepMs(kBusyPause);
            break;
        }
    }
    if (!idle) return -1;

    // Phase 2: send the request until the device answers it or the steps are used up.
    int32_t result = -1;
    std::string answer;
    std::string tagged = request;
    // The tag 0x03 replaces the first byte of the request. Phase 2 accepts an answer only with
    // this tag; a reply starting with STX is passed over and the request is sent again.
    if (!tagged.empty()) tagged[0] = kSyncTag;
    const uint32_t wait = SyncWait(request.size() > 2 ? uint8_t(request[2]) : 0);
    int n = 0;
    // Polls until the device is idle or has an answer (or is held by another client, where busyEnds), or the
    // steps are used up; every poll is a step.
    auto pollUntil = [&](bool busyEnds, int32_t& code, std::string& polled) {
        uint8_t reply = 0;
        do {
            reply = PollUdp(code, polled);
            // If the first send (n = 1) gets no reply, the polls take n from 2 to 11 and then
            // stop, which makes ten polls at most.
            ++n;
            result = code;
        } while (reply != kAck && reply != kSyncTag && !(busyEnds && reply == kBusy) && n <= kSyncSteps);
        return reply;
    };
    for (;;) {
        ++n;
        if (Udp.SendDatagram(tagged) == 0) {
            input_.AppendBytes(tagged);
            input_ += kStep;
            std::string d;
            const bool got = Receive(d, wait);
            output_.AppendBytes(d);
            output_ += kStep;
            if (!got) {
                if (n > kSyncSteps) return -1;
                int32_t code = 0;
                std::string polled;
                const uint8_t reply = pollUntil(true, code, polled);
                if (reply == kSyncTag) {
                    // A malformed reply carries no answer: that is a failure, not a success without data.
                    if (code == -1) return -1;
                    answer = polled.substr(1);
                    break;
                }
                if (reply == kBusy) return code;
                // ACK here means the device is idle and holds no answer, so the request is sent
                // again if steps remain.
                if (reply != kAck) return -1;
            } else if (d[0] == kSyncTag) {
                if (!WellFormed(d)) return -1;
                result = uint8_t(d[3]);
                answer = d.substr(1);
                break;
            } else if (d[0] == kBusy) {
                return Busy(d);
            } else if (d[0] == kNak) {
                if (n > kSyncSteps) return -1;
                int32_t code = 0;
                std::string polled;
                const uint8_t reply = pollUntil(false, code, polled);
                // The device answered what it was busy with; this request's answer is not handed back.
                if (reply == kSyncTag) return code;
                if (reply != kAck) return -1;
            }
        }
        if (n > kSyncSteps) break;
    }

    // Phase 3: confirm the answer and wait for the device to be idle again.
    --n;
    for (;;) {
        ++n;
        if (Udp.SendDatagram(kAckDatagram) != 0) {
            if (n <= kSyncSteps) continue;
            return result;
        }
        input_ += "06" + kStep;
        while (n <= kSyncSteps) {
            ++n;
            int32_t code = 0;
            std::string polled;
            const uint8_t reply = PollUdp(code, polled);
            result = code;
            if (reply == kAck) {
                // The answer is the one from phase 2; whatever these polls bring is dropped. The
                // return value is 0, and the device's error byte is found at index 2 of the frame.
                frame = answer;
                return 0;
            }
        }
        return -1;
    }
}

// A late answer is stored before it is acknowledged. The code -12 tells Hello that the device had
// something to deliver and must be asked again.
int32_t TComm::ReadConnectReply() {
    std::string d;
    if (Udp.ReceiveDatagram(d) != 0) return -1;
    switch (d[0]) {
    case kAck:
        return 0;
    case kSyncTag:
        if (!WellFormed(d)) return -1;
        KeepLateAnswer(d);
        Udp.SendDatagram(kAckDatagram);
        return -12;
    case kBusy:
        return Busy(d);
    default:
        return -1;
    }
}

// Repeats ENQ only while late answers keep coming, five times at most. One late answer followed by
// ACK gives 0, and that answer stays available to TakePreviousAnswer.
int32_t TComm::Hello() {
    Udp.DiscardPending();
    int32_t r = -1;
    for (int cycle = 1; cycle <= kHelloCycles; ++cycle) {
        if (Udp.SendDatagram(kEnqDatagram) != 0) break;
        r = ReadConnectReply();
        if (r != -12) break;
    }
    if (r == -12) {
        // Still delivering late answers: none of them is trustworthy as the state of this connection.
        previousAnswer_.clear();
        isPreviousAnswer_ = false;
        return -1;
    }
    return r;
}

}  // namespace skalor
