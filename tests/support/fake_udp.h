// A UDP network for unit tests: the driver's side is a platform::UdpSocket, the device's side a script of
// replies per sent datagram, and time is a FakeClock that waits advance, so the long waits cost nothing.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/udp_socket.h"

namespace skalor::test {

struct FakeNet {
    struct Datagram {
        std::string bytes;
        uint32_t delayMs = 0;  // after the send that triggers it, or after the call of Arrive
        std::string host;      // "" = the device's
        uint16_t port = 0;     // 0 = the device's
    };
    // The device's reply to one sent datagram; no replies is silence.
    struct Step {
        std::string expect;  // what the host must send ("" = anything)
        std::vector<Datagram> replies;
    };
    struct Sent {
        std::string bytes;
        platform::Ipv4Address to;
        uint16_t port;
        uint64_t at;
    };

    explicit FakeNet(platform::FakeClock& c) : clock(c) {}

    // The device answers the next send with reply after delayMs; an empty reply is silence.
    FakeNet& On(std::string expect, std::string reply = {}, uint32_t delayMs = 0) {
        Step step{std::move(expect), {}};
        if (!reply.empty()) step.replies.push_back({std::move(reply), delayMs, {}, 0});
        script.push_back(std::move(step));
        return *this;
    }
    // One more datagram in reply to the last scripted send, from the device or from elsewhere.
    FakeNet& Also(std::string bytes, uint32_t delayMs = 0, std::string host = {}, uint16_t port = 0) {
        script.back().replies.push_back({std::move(bytes), delayMs, std::move(host), port});
        return *this;
    }
    // A datagram that arrives delayMs from now whatever is sent.
    void Arrive(std::string bytes, uint32_t delayMs = 0, std::string host = {}, uint16_t port = 0);

    // Bytes of every datagram sent, in order.
    std::vector<std::string> SentBytes() const;

    // Installs this network as the factory of sockets for the life of the returned guard.
    std::shared_ptr<void> Install();

    platform::FakeClock& clock;
    std::string deviceHost = "10.0.0.9";
    uint16_t devicePort = 1111;

    std::deque<Step> script;   // consumed send by send; an empty script means silence
    std::vector<Sent> sends;   // every datagram that went out
    std::vector<std::string> mismatches;
    std::deque<bool> sendFailures;  // outcomes of the next sends: true fails one
    std::set<uint16_t> takenPorts;  // binding one of these reports "address in use"
    bool openFails = false;
    std::vector<uint16_t> triedPorts;
    std::vector<uint32_t> waits;  // the longest wait asked of every Wait
    std::function<void()> onWait;  // runs inside every Wait, as a host's message handler would
    int discards = 0;

    bool open = false;
    bool broadcast = false;
    uint16_t boundPort = 0;

    struct Pending {
        uint64_t at;
        platform::Datagram datagram;
    };
    std::deque<Pending> inbound;  // in order of arrival
    void Queue(const Datagram& d, uint64_t at);
};

}  // namespace skalor::test
