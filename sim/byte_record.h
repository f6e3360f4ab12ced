// Every byte on the simulated line, both ways, with the monotonic time it passed.
#pragma once
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace skalor::sim {

enum class Direction : uint8_t { HostToDevice, DeviceToHost };

struct RecordedByte {
    uint64_t timeMs;
    Direction direction;
    uint8_t byte;
};

// Milliseconds of the steady clock (never the driver's clock, which tests may fake).
uint64_t MonotonicMs();

class ByteRecord {
public:
    void Add(Direction direction, std::span<const uint8_t> bytes, uint64_t timeMs);
    void Add(Direction direction, std::span<const uint8_t> bytes) { Add(direction, bytes, MonotonicMs()); }
    void Clear();
    std::vector<RecordedByte> Bytes() const;
    // Only the bytes one way, in order.
    std::vector<uint8_t> Bytes(Direction direction) const;

    // One line per run of bytes going the same way without a pause over 2 ms:
    // "<ms since the first byte> host>dev 05" or "... dev>host 15".
    std::string ToText() const;

private:
    mutable std::mutex mutex_;
    std::vector<RecordedByte> bytes_;
};

}  // namespace skalor::sim
