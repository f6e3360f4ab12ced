// The device's half of the UDP link, driven by the datagrams it receives and the time; it does no I/O.
//
// One frame per datagram, no check byte. From the client that holds the device:
//   02 L cmd password data  the model's answer 02 L cmd err data
//   03 L cmd password data  executed once; the answer 03 L cmd err data goes back and stays held
//   05 (ENQ)                15 while busy, the held answer 03 ... until the host's ACK, else 06
//   06 (ACK)                the held answer is collected; nothing goes back
// Any other client gets the BusyDatagram naming the holder. A busy spell (a knob) starts at a request: that
// request is executed in the background, it and every later request of the spell get 15, and when the spell
// is over its answer is held as a late answer 03 ... for the next ENQ.
// The broadcast listener executes the commands allowed in broadcasts and never answers.
//
// The fault knobs may be changed from any thread at any time; they take effect at the next datagram.
#pragma once
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/device_model.h"
#include "sim/serial_device_side.h"

namespace skalor::sim {

inline constexpr uint8_t kSyncTag = 0x03;
inline constexpr uint8_t kBusyTag = 0x0B;
inline constexpr size_t kBusyDatagramSize = 7;
// Longer than any datagram the host reads.
inline constexpr size_t kOversizeDatagramSize = 300;

// The commands a broadcast may carry.
bool IsBroadcastCommand(uint8_t command);

// An IPv4 address and port, both in host byte order.
struct Endpoint {
    uint32_t address = 0;
    uint16_t port = 0;
    friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

constexpr uint32_t Ipv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return uint32_t{a} << 24 | uint32_t{b} << 16 | uint32_t{c} << 8 | d;
}
inline constexpr uint32_t kLoopback = Ipv4(127, 0, 0, 1);
constexpr bool IsLoopback(uint32_t address) { return address >> 24 == 127; }

// Dotted decimal "127.0.0.1"; "127.0.0.1:2000" for an endpoint.
std::optional<uint32_t> ParseIpv4(std::string_view text);
std::optional<Endpoint> ParseEndpoint(std::string_view text);
std::string Ipv4Text(uint32_t address);
std::string EndpointText(const Endpoint& endpoint);

// The device's socket a datagram leaves from: its own, or one of the two that fake a stranger.
enum class Via : uint8_t { Device, OtherPort, OtherAddress };

struct OutDatagram {
    uint64_t atMs = 0;  // not to go out earlier
    Via via = Via::Device;
    Endpoint to;
    Bytes bytes;
};

class UdpDeviceSide {
public:
    explicit UdpDeviceSide(DeviceModel& model);
    UdpDeviceSide(const UdpDeviceSide&) = delete;
    UdpDeviceSide& operator=(const UdpDeviceSide&) = delete;

    // A datagram on the device's port, from a client, at nowMs; what to send back, in order.
    std::vector<OutDatagram> Receive(const Endpoint& from, std::span<const uint8_t> datagram, uint64_t nowMs);
    // The same, added to out: a caller that keeps out allocates nothing for it from one datagram to the next.
    void Receive(const Endpoint& from, std::span<const uint8_t> datagram, uint64_t nowMs,
                 std::vector<OutDatagram>& out);
    // A datagram on the broadcast listener. Never answered.
    void ReceiveBroadcast(std::span<const uint8_t> datagram);

    // The answer the next ENQ gets, with its tag 03, until the host's ACK.
    std::optional<Bytes> HeldAnswer() const;
    std::optional<Endpoint> Holder(uint64_t nowMs) const;
    bool Busy(uint64_t nowMs) const;

    // Holding. By default the first client holds the device until released.
    void SetHolder(const Endpoint& client, uint64_t nowMs);  // as if it had just talked to the device
    void Release();
    // The hold ends this long after the holder's last datagram; 0: no client ever holds the device;
    // none: it lasts until released.
    void SetHolderTimeMs(std::optional<uint32_t> ms);

    // Busy spells, starting at the next request.
    // Requests and ENQs get 15 while the spell lasts; setting one kind disarms the other; 0 disarms.
    void SetBusyRequests(uint32_t count);  // lasts for that request and the count - 1 after it
    void SetBusyMs(uint32_t ms);           // lasts ms from that request
    // An answer (L, command, error, data) never collected: held as 03 ... for the next ENQ.
    void SetLateAnswer(const Bytes& answer);

    // Faults.
    void SetSilent(bool silent);          // neither hear nor answer anything
    void SetFromOtherPort(bool on);       // every reply from another port of the device's address
    void SetFromOtherAddress(bool on);    // every reply from another address
    void SetOversize(bool on);            // a datagram over 255 bytes before every answer
    void SetDuplicate(bool on);           // every answer twice
    void SetMalformed(bool on);           // every answer with an L one too big
    void SetDelayMs(uint32_t ms);         // before every reply

private:
    struct Spell {
        std::optional<uint32_t> requestsLeft;  // a spell by count
        std::optional<uint64_t> untilMs;       // a spell by time, once started
        std::optional<Bytes> work;             // the answer of the request it began with
        std::optional<Bytes> workRequest;
    };

    bool HeldBy(const Endpoint& client, uint64_t nowMs) const;
    void EndSpellIfOver(uint64_t nowMs);
    void Request(const Endpoint& from, std::span<const uint8_t> datagram, uint64_t nowMs,
                 std::vector<OutDatagram>& out);
    void Reply(const Endpoint& to, Bytes bytes, uint64_t nowMs, std::vector<OutDatagram>& out) const;
    void Answer(const Endpoint& to, uint8_t tag, Bytes answer, uint64_t nowMs,
                std::vector<OutDatagram>& out) const;

    DeviceModel& model_;
    mutable std::mutex mutex_;

    std::optional<Endpoint> holder_;
    uint64_t holderSeenMs_ = 0;
    std::optional<uint32_t> holderTimeMs_;

    std::optional<Bytes> held_;         // L, command, error, data
    std::optional<Bytes> heldRequest_;  // the synchronized request that made it, L onwards

    std::optional<uint32_t> busyRequests_;  // armed, not started
    std::optional<uint32_t> busyMs_;
    std::optional<Spell> spell_;

    bool silent_ = false;
    bool fromOtherPort_ = false;
    bool fromOtherAddress_ = false;
    bool oversize_ = false;
    bool duplicate_ = false;
    bool malformed_ = false;
    uint32_t delayMs_ = 0;
};

}  // namespace skalor::sim
