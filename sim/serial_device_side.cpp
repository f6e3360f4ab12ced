/*
 * Runs the device's end of the serial protocol as a state machine over bytes and timestamps.
 * Receive collects a frame byte by byte, checks it, passes it to the model and returns the replies
 * with the time each may leave. The answer is kept in held_ so that an ENQ can fetch it again,
 * until an ACK clears it or the next accepted request replaces it. Receive and Tick take the
 * mutex, and the private helpers rely on it being held.
 */
#include "sim/serial_device_side.h"

#include "sim/locked.h"

namespace skalor::sim {

uint8_t Lrc(std::span<const uint8_t> bytes) {
    uint8_t x = 0;
    for (uint8_t b : bytes) x ^= b;
    return x;
}

SerialDeviceSide::SerialDeviceSide(DeviceModel& model) : model_(model) {}

std::vector<Transmission> SerialDeviceSide::Receive(std::span<const uint8_t> bytes, uint64_t nowMs) {
    std::lock_guard lock(mutex_);
    std::vector<Transmission> out;
    DropStaleFrame(nowMs);
    if (silent_) {
        inFrame_ = false;
        return out;
    }
    // Still working on the last request: what arrives now is lost, as on the real device.
    if (nowMs < busyUntilMs_) return out;
    for (uint8_t byte : bytes) ReceiveByte(byte, nowMs, out);
    return out;
}

void SerialDeviceSide::Tick(uint64_t nowMs) {
    std::lock_guard lock(mutex_);
    DropStaleFrame(nowMs);
}

std::optional<uint64_t> SerialDeviceSide::NextDeadlineMs() const {
    std::lock_guard lock(mutex_);
    if (!inFrame_) return std::nullopt;
    // The extra millisecond matches the strict comparison in DropStaleFrame: with the last byte at
    // 1000 and a gap of 500, the frame survives 1500 and is dropped at 1501.
    return lastByteMs_ + gapMs_ + 1;
}

void SerialDeviceSide::DropStaleFrame(uint64_t nowMs) {
    if (inFrame_ && nowMs > lastByteMs_ + gapMs_) inFrame_ = false;
}

void SerialDeviceSide::ReceiveByte(uint8_t byte, uint64_t nowMs, std::vector<Transmission>& out) {
    if (inFrame_) {
        frame_.push_back(byte);
        lastByteMs_ = nowMs;
        // frame_ = L, the L bytes, LRC; a block's fixed L gives way to its record count.
        const auto body = RequestBodyLength(frame_);
        // The 2 covers L itself and the LRC: a body of 3 bytes is complete at 5. Inside a frame
        // control codes count as data, so a 0x05 here is no ENQ.
        if (body && frame_.size() == *body + 2) {
            inFrame_ = false;
            FrameComplete(nowMs, out);
        }
        return;
    }
    switch (byte) {
    case kEnq:
        // Garbage takes precedence and leaves held_ alone, so the answer can still be fetched once
        // the count has run out.
        if (garbage_ > 0) {
            --garbage_;
            out.push_back({nowMs, {garbageByte_}});
        } else if (held_) {
            out.push_back({nowMs, {kAck}});
            SendAnswer(*held_, nowMs, out);
        } else {
            out.push_back({nowMs, {kNak}});
        }
        break;
    case kStx:
        inFrame_ = true;
        frame_.clear();
        lastByteMs_ = nowMs;
        break;
    case kAck:
        held_.reset();  // the host has the answer
        break;
    default:
        break;  // NAK keeps the answer held for the next ENQ; anything else is noise
    }
}

void SerialDeviceSide::FrameComplete(uint64_t nowMs, std::vector<Transmission>& out) {
    const std::span<const uint8_t> body(frame_.data(), frame_.size() - 1);
    const bool good = Lrc(body) == frame_.back();
    // Only frames with a correct check byte use up the refusal count.
    const bool refused = good && refuse_ > 0;
    if (refused) --refuse_;
    if (!good || refused) {
        out.push_back({nowMs, {kNak}});
        return;
    }
    out.push_back({nowMs, {kAck}});
    // A request without an answer empties held_, so the host gets the ACK alone and a later ENQ
    // finds nothing to collect.
    held_ = model_.Handle(body);
    if (held_) SendAnswer(*held_, nowMs, out);
}

void SerialDeviceSide::SendAnswer(const Bytes& answer, uint64_t nowMs, std::vector<Transmission>& out) {
    // An answer set through SetOlderAnswer may be shorter than two bytes; the delay is then looked
    // up for command 0.
    Transmission t{nowMs + delayMs_ + model_.AnswerDelayMs(answer.size() > 1 ? answer[1] : 0), {kStx}};
    t.bytes.insert(t.bytes.end(), answer.begin(), answer.end());
    uint8_t lrc = Lrc(answer);
    if (badLrc_ > 0) {
        --badLrc_;
        lrc ^= 0xFF;
    }
    t.bytes.push_back(lrc);
    // Without a delay this equals nowMs, so the next Receive is served at once.
    busyUntilMs_ = t.atMs;
    out.push_back(std::move(t));
}

std::optional<Bytes> SerialDeviceSide::HeldAnswer() const {
    std::lock_guard lock(mutex_);
    return held_;
}

void SerialDeviceSide::SetSilent(bool silent) { LockedSet(mutex_, silent_, silent); }

void SerialDeviceSide::SetAnswerDelayMs(uint32_t ms) { LockedSet(mutex_, delayMs_, ms); }

void SerialDeviceSide::SetBadLrcCount(uint32_t count) { LockedSet(mutex_, badLrc_, count); }

void SerialDeviceSide::SetOlderAnswer(const Bytes& answer) { LockedSet(mutex_, held_, answer); }

void SerialDeviceSide::SetGarbageCount(uint32_t count, uint8_t byte) {
    std::lock_guard lock(mutex_);
    garbage_ = count;
    garbageByte_ = byte;
}

void SerialDeviceSide::SetRefuseCount(uint32_t count) { LockedSet(mutex_, refuse_, count); }

void SerialDeviceSide::SetFrameGapMs(uint32_t ms) { LockedSet(mutex_, gapMs_, ms); }

uint32_t SerialDeviceSide::BadLrcLeft() const {
    std::lock_guard lock(mutex_);
    return badLrc_;
}

uint32_t SerialDeviceSide::GarbageLeft() const {
    std::lock_guard lock(mutex_);
    return garbage_;
}

uint32_t SerialDeviceSide::RefuseLeft() const {
    std::lock_guard lock(mutex_);
    return refuse_;
}

}  // namespace skalor::sim
