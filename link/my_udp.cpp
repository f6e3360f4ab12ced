/*
 * Sends datagrams to one device or to the broadcast address and waits for the device's answer.
 * ReceiveDatagram clears received_ and arrived_, then lets the socket's Wait call ReadDatagram,
 * which filters by sender and fills both.
 */
#include "link/my_udp.h"

#include "link/ipv4.h"
#include "platform/clock.h"

namespace skalor {
namespace {

platform::Ipv4Address BroadcastAddress() {
    // A setting that is absent or does not parse falls back to 255.255.255.255.
    if (auto text = platform::BroadcastAddressSetting()) {
        if (auto address = ParseIpv4(*text)) return *address;
    }
    return {255, 255, 255, 255};
}

}  // namespace

TMyUDP::TMyUDP() : socket_(platform::CreateUdpSocket()), remoteAddress_(ParseIpv4(remoteHost_)) {}

TMyUDP::~TMyUDP() { CloseSocket(); }

void TMyUDP::SetRemoteHost(const std::string& v) {
    remoteHost_ = v;
    remoteAddress_ = ParseIpv4(v);
}

int32_t TMyUDP::OpenSocket() {
    CloseSocket();
    switch (socket_->Open(localPort_, broadcast_)) {
    case platform::UdpOpenResult::Ok:
        return 0;
    case platform::UdpOpenResult::AddressInUse:
        return -19;
    default:
        return -1;
    }
}

int32_t TMyUDP::CloseSocket() { return socket_->Close() ? 0 : -1; }

int32_t TMyUDP::SendDatagram(const std::string& bytes) {
    platform::Ipv4Address to;
    if (broadcast_) {
        to = BroadcastAddress();
    } else if (remoteAddress_) {
        to = *remoteAddress_;
    } else {
        return -1;
    }
    return socket_->Send(to, remotePort_, bytes) ? 0 : -1;
}

int32_t TMyUDP::ReceiveDatagram(std::string& bytes) {
    platform::Clock& clock = platform::CurrentClock();
    const uint64_t start = clock.NowMs();
    received_.clear();
    arrived_ = false;
    for (;;) {
        const uint64_t passed = clock.NowMs() - start;
        if (passed >= timeoutUdp_ || arrived_) break;
        // A wait may end on a foreign datagram, so only the rest is waited for: with a timeout of
        // 500 and 120 ms gone, 380.
        socket_->Wait(static_cast<uint32_t>(timeoutUdp_ - passed),
                      [this](const platform::Datagram& d) { ReadDatagram(d); });
    }
    bytes.swap(received_);
    // An empty datagram from the device ends the wait but still returns -1.
    return bytes.empty() ? -1 : 0;
}

void TMyUDP::DiscardPending() { socket_->Discard(); }

void TMyUDP::ReadDatagram(const platform::Datagram& d) {
    // Only the device's address and port count; a broadcast socket listens to nobody.
    if (broadcast_) return;
    if (!remoteAddress_ || d.from != *remoteAddress_ || d.port != remotePort_) return;
    // Overwrites, so the last of several matching datagrams in one wait wins.
    received_ = d.bytes;
    arrived_ = true;
}

}  // namespace skalor
