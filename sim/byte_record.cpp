/*
 * Logs bytes with their direction and time, and renders the log as text. One mutex guards the
 * list, and readers are given copies, so callers on different threads never hold references into
 * it.
 */
#include "sim/byte_record.h"

#include <chrono>
#include <cstdio>

namespace skalor::sim {

namespace {

constexpr uint64_t kRunPauseMs = 2;

const char* DirectionText(Direction d) { return d == Direction::HostToDevice ? "host>dev" : "dev>host"; }

}  // namespace

uint64_t MonotonicMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void ByteRecord::Add(Direction direction, std::span<const uint8_t> bytes, uint64_t timeMs) {
    std::lock_guard lock(mutex_);
    // The lock covers the whole block, so bytes of two calls never interleave; they share one
    // time, so a pause can only show between calls.
    for (uint8_t b : bytes) bytes_.push_back({timeMs, direction, b});
}

void ByteRecord::Clear() {
    std::lock_guard lock(mutex_);
    bytes_.clear();
}

std::vector<RecordedByte> ByteRecord::Bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

std::vector<uint8_t> ByteRecord::Bytes(Direction direction) const {
    std::lock_guard lock(mutex_);
    std::vector<uint8_t> out;
    for (const RecordedByte& r : bytes_) {
        if (r.direction == direction) out.push_back(r.byte);
    }
    return out;
}

std::string ByteRecord::ToText() const {
    // Bytes() takes the non-recursive lock itself, so it must not be held here; formatting then
    // works on the copy.
    const std::vector<RecordedByte> bytes = Bytes();
    std::string text;
    char buf[48];
    for (size_t i = 0; i < bytes.size(); ++i) {
        const RecordedByte& r = bytes[i];
        // The pause counts from the previous byte, not the run's start: bytes at 10, 12 and 14 ms
        // share a line, one at 17 ms opens a new one.
        const bool newRun = i == 0 || r.direction != bytes[i - 1].direction ||
                            r.timeMs > bytes[i - 1].timeMs + kRunPauseMs;
        if (newRun) {
            if (i != 0) text += '\n';
            std::snprintf(buf, sizeof buf, "%8llu %s", static_cast<unsigned long long>(r.timeMs - bytes[0].timeMs),
                          DirectionText(r.direction));
            text += buf;
        }
        std::snprintf(buf, sizeof buf, " %02X", r.byte);
        text += buf;
    }
    if (!text.empty()) text += '\n';
    return text;
}

}  // namespace skalor::sim
