#include "link/comm.h"

#include "link/trace.h"
#include "platform/clock.h"

namespace skalor {
namespace {

constexpr int kSerialAttempts = 5;
constexpr uint32_t kOlderAnswerWait = 1000;
constexpr uint8_t kGetDeviceMetrics = 0xFC;

uint8_t CommandOf(const std::string& frame) { return frame.size() > 2 ? uint8_t(frame[2]) : 0; }

}  // namespace

uint32_t AnswerWait(uint8_t command) {
    if (command == 0x17) return 17000;  // RestoreParam
    if ((command >= 0x40 && command <= 0x45) || command == 0x4F || command == 0x5A || command == 0x5B) return 5000;
    return 1000;
}

void TComm::AppendLrc(std::string& frame) {
    char x = 0;
    for (size_t i = 1; i < frame.size(); ++i) x ^= frame[i];
    frame.push_back(x);
}

int32_t TComm::Close() {
    serialPort_.ClosePort();
    return 0;
}

int32_t TComm::Open() {
    Close();
    switch (deviceInterface_) {
    case 0:
        serialPort_.SetComNumber(comNumber_);
        serialPort_.SetBaudRate(baudRate_);
        serialPort_.SetTimeout(timeout_);
        return serialPort_.OpenPort();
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
    exchanging_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{exchanging_};

    std::string request = std::move(frame);
    frame.clear();
    int32_t result = -1;
    output_.clear();
    input_.clear();
    std::string answer;

    if (!deviceTypeAccepted_ && CommandOf(request) != kGetDeviceMetrics) {
        result = -18;
    } else if (deviceInterface_ == 0) {
        AppendLrc(request);
        answer = std::move(request);
        result = ExchangeSerial(answer);
    } else {
        // No other transport yet: nothing is sent and the request comes back as it was.
        answer = std::move(request);
    }
    frame = std::move(answer);
    return result;
}

int32_t TComm::ExchangeSerial(std::string& frame) {
    input_ += TraceBytes(frame);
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
        if (!serialPort_.ReadBytes(body, uint8_t(length[0]), 0)) continue;
        if (!serialPort_.ReadBytes(check, 1, 0)) continue;
        char x = length[0];
        for (char c : body) x ^= c;
        if (x != check[0]) {
            serialPort_.WriteBytes(std::string(1, kNak));
            continue;
        }
        if (!serialPort_.WriteBytes(std::string(1, kAck))) continue;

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
    output_ = "02 " + TraceBytes(answer) + TraceBytes(std::string(1, lrc));
    frame = answer;
    // An answer too short to carry an error byte is no valid answer.
    if (answer.size() < 3) return -1;
    return uint8_t(answer[2]);
}

int32_t TComm::TakePreviousAnswer(std::string& answer) {
    answer.clear();
    output_ = TraceBytes(previousAnswer_);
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

}  // namespace skalor
