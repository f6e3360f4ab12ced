// The device's half of the serial handshake, driven by the bytes it receives and the time; it does no I/O.
//
// Idle, an ENQ gets NAK (ready), or ACK and the held answer when the host never acknowledged the last one.
// A frame STX L <L bytes> LRC gets ACK and then the model's answer, or NAK on a bad check byte. An answer
// stays held until the host's ACK. A frame left incomplete for longer than the byte gap is dropped.
// While a delayed answer waits to go out the device is busy and drops what it receives.
//
// The fault knobs may be changed from any thread at any time; they take effect at the next byte.
#pragma once
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "sim/device_model.h"

namespace skalor::sim {

inline constexpr uint8_t kStx = 0x02;
inline constexpr uint8_t kEnq = 0x05;
inline constexpr uint8_t kAck = 0x06;
inline constexpr uint8_t kNak = 0x15;

// XOR of every byte given: pass L and the bytes after it.
uint8_t Lrc(std::span<const uint8_t> bytes);

// Bytes to send no earlier than atMs.
struct Transmission {
    uint64_t atMs = 0;
    Bytes bytes;
};

class SerialDeviceSide {
public:
    explicit SerialDeviceSide(DeviceModel& model);
    SerialDeviceSide(const SerialDeviceSide&) = delete;
    SerialDeviceSide& operator=(const SerialDeviceSide&) = delete;

    // Bytes from the host that arrived at nowMs; what to send in reply, in order.
    std::vector<Transmission> Receive(std::span<const uint8_t> bytes, uint64_t nowMs);
    // Time passing without input (drops a stale partial frame).
    void Tick(uint64_t nowMs);
    // When Tick has something to do, if ever.
    std::optional<uint64_t> NextDeadlineMs() const;

    // An answer (L, command, error, data) that the next ENQ gets after ACK, until the host ACKs it.
    std::optional<Bytes> HeldAnswer() const;

    // Knobs.
    void SetSilent(bool silent);                 // neither hear nor answer anything
    void SetAnswerDelayMs(uint32_t ms);          // before every answer frame
    void SetBadLrcCount(uint32_t count);         // the next answer frames carry a wrong check byte
    void SetOlderAnswer(const Bytes& answer);    // as if this answer (L, command, error, data) was never collected
    void SetGarbageCount(uint32_t count, uint8_t byte = 0x55);  // the next ENQs get this byte instead
    void SetRefuseCount(uint32_t count);         // the next good frames get NAK
    void SetFrameGapMs(uint32_t ms);             // longest pause inside a frame

    uint32_t BadLrcLeft() const;
    uint32_t GarbageLeft() const;
    uint32_t RefuseLeft() const;

private:
    void ReceiveByte(uint8_t byte, uint64_t nowMs, std::vector<Transmission>& out);
    void FrameComplete(uint64_t nowMs, std::vector<Transmission>& out);
    void SendAnswer(const Bytes& answer, uint64_t nowMs, std::vector<Transmission>& out);
    void DropStaleFrame(uint64_t nowMs);

    DeviceModel& model_;
    mutable std::mutex mutex_;

    // Receiving a frame: STX seen, frame_ holds L and what followed.
    bool inFrame_ = false;
    Bytes frame_;
    uint64_t lastByteMs_ = 0;
    uint64_t busyUntilMs_ = 0;
    std::optional<Bytes> held_;

    bool silent_ = false;
    uint32_t delayMs_ = 0;
    uint32_t badLrc_ = 0;
    uint32_t garbage_ = 0;
    uint8_t garbageByte_ = 0x55;
    uint32_t refuse_ = 0;
    uint32_t gapMs_ = 500;
};

}  // namespace skalor::sim
