// The UDP transport of the link: one socket bound to a local port, datagrams to the device (or to the
// broadcast address), and of what arrives only the device's datagrams, the latest of each wait.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/udp_socket.h"

namespace skalor {

class TMyUDP {
public:
    // The socket object is made on the calling thread: on Windows its notifications go to that thread.
    TMyUDP();
    ~TMyUDP();
    TMyUDP(const TMyUDP&) = delete;
    TMyUDP& operator=(const TMyUDP&) = delete;

    // Setters store and check nothing; they take effect at the next OpenSocket or send.
    void SetRemoteHost(const std::string& v);
    void SetRemotePort(uint16_t v) { remotePort_ = v; }
    void SetLocalPort(uint16_t v) { localPort_ = v; }
    void SetTimeoutUDP(uint16_t v) { timeoutUdp_ = v; }
    void SetBroadcast(bool v) { broadcast_ = v; }
    const std::string& RemoteHost() const { return remoteHost_; }
    uint16_t RemotePort() const { return remotePort_; }
    uint16_t LocalPort() const { return localPort_; }
    uint16_t TimeoutUDP() const { return timeoutUdp_; }
    bool Broadcast() const { return broadcast_; }

    // 0 open, -19 the local port is in use, -1 any other failure.
    int32_t OpenSocket();
    // 0 when an open socket was closed, -1 when none was open.
    int32_t CloseSocket();
    // 0 when every byte went out in one datagram. An unparsable RemoteHost sends nothing: -1.
    int32_t SendDatagram(const std::string& bytes);
    // 0 and the latest datagram from RemoteHost:RemotePort that arrived within TimeoutUDP ms, else -1 and
    // empty. In broadcast mode nothing is ever received.
    int32_t ReceiveDatagram(std::string& bytes);
    // Drops whatever is queued, so that a datagram of an earlier exchange is never taken for an answer.
    void DiscardPending();

private:
    void ReadDatagram(const platform::Datagram& d);

    bool arrived_ = false;
    std::unique_ptr<platform::UdpSocket> socket_;
    std::string received_;
    std::string remoteHost_ = "192.168.0.202";
    std::optional<platform::Ipv4Address> remoteAddress_;  // remoteHost_ parsed once, not at every datagram
    uint16_t timeoutUdp_ = 500;
    uint16_t remotePort_ = 1111;
    uint16_t localPort_ = 2000;
    bool broadcast_ = false;
};

}  // namespace skalor
