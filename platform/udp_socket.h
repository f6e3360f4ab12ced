// One IPv4 datagram socket bound to a local port. The object is created on the thread whose waits will see
// its datagrams (on Windows its notifications go to a hidden window of that thread); it may be opened and
// closed again and again over its life.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace skalor::platform {

using Ipv4Address = std::array<uint8_t, 4>;  // octets in the order of the dotted text

// Longest datagram a socket hands on; a longer one is read and dropped whole.
inline constexpr size_t kMaxDatagram = 255;

struct Datagram {
    std::string bytes;
    Ipv4Address from{};
    uint16_t port = 0;
};

enum class UdpOpenResult { Ok, AddressInUse, Failed };

class UdpSocket {
public:
    virtual ~UdpSocket() = default;

    // Opens a socket bound to localPort on every local address. broadcast: the socket may send to a
    // broadcast address and sees no arrivals at all. A failure leaves the socket closed.
    virtual UdpOpenResult Open(uint16_t localPort, bool broadcast) = 0;
    // False when no socket was open.
    virtual bool Close() = 0;
    virtual bool IsOpen() const = 0;

    // True when every byte went out in one datagram. Never waits.
    virtual bool Send(const Ipv4Address& to, uint16_t port, const std::string& bytes) = 0;

    // Waits at most maxMs for arrivals and hands every datagram read in that time to onDatagram, in the
    // order they came; returns after the first batch or when the time is up. On Windows the creating
    // thread's window messages are processed meanwhile, those of the host included.
    virtual void Wait(uint32_t maxMs, const std::function<void(const Datagram&)>& onDatagram) = 0;

    // Reads and drops every datagram already queued, without waiting.
    virtual void Discard() = 0;
};

// A new, closed socket of this system, or of the factory a test installed.
std::unique_ptr<UdpSocket> CreateUdpSocket();
using UdpFactory = std::function<std::unique_ptr<UdpSocket>()>;
// An empty factory restores the system's.
void SetUdpFactory(UdpFactory factory);

// The text of SKALOR_BROADCAST_ADDR, where tests name a loopback broadcast address; nullopt when unset or
// empty (the caller then uses 255.255.255.255).
std::optional<std::string> BroadcastAddressSetting();

// What a system backend supplies.
std::unique_ptr<UdpSocket> CreateSystemUdpSocket();

}  // namespace skalor::platform
