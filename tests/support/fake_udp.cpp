/*
 * Simulates datagram traffic between a socket and a scripted device on a fake clock. The sockets
 * keep their state in the shared FakeNet, which must outlive them and the installed factory. A
 * send that goes out takes one script step and queues its replies by arrival time; Wait moves the
 * clock to the first of them and hands over what is due.
 */
#include "tests/support/fake_udp.h"

#include <algorithm>

#include "link/ipv4.h"

namespace skalor::test {
namespace {

class FakeUdpSocket : public platform::UdpSocket {
public:
    explicit FakeUdpSocket(FakeNet& net) : net_(net) {}

    platform::UdpOpenResult Open(uint16_t localPort, bool broadcast) override {
        Close();
        net_.triedPorts.push_back(localPort);
        if (net_.takenPorts.count(localPort)) return platform::UdpOpenResult::AddressInUse;
        if (net_.openFails) return platform::UdpOpenResult::Failed;
        net_.open = true;
        net_.broadcast = broadcast;
        net_.boundPort = localPort;
        // Close does nothing on a closed net, so datagrams that Arrive queued before this open are
        // dropped here.
        net_.inbound.clear();
        return platform::UdpOpenResult::Ok;
    }

    bool Close() override {
        if (!net_.open) return false;
        net_.open = false;
        net_.inbound.clear();
        return true;
    }

    bool IsOpen() const override { return net_.open; }

    bool Send(const platform::Ipv4Address& to, uint16_t port, const std::string& bytes) override {
        if (!net_.open) return false;
        // An entry of false is used up too and lets its send through. A failed send is not
        // recorded and leaves the script step for the next one.
        if (!net_.sendFailures.empty()) {
            const bool fail = net_.sendFailures.front();
            net_.sendFailures.pop_front();
            if (fail) return false;
        }
        net_.sends.push_back({bytes, to, port, net_.clock.NowMs()});
        if (net_.script.empty()) return true;
        FakeNet::Step step = net_.script.front();
        net_.script.pop_front();
        if (!step.expect.empty() && step.expect != bytes)
            net_.mismatches.push_back("send " + std::to_string(net_.sends.size()));
        for (const auto& d : step.replies) net_.Queue(d, net_.clock.NowMs() + d.delayMs);
        return true;
    }

    void Wait(uint32_t maxMs, const std::function<void(const platform::Datagram&)>& onDatagram) override {
        net_.waits.push_back(maxMs);
        if (net_.onWait) net_.onWait();
        // Read after onWait, so time that the handler spends does not shorten this wait.
        const uint64_t now = net_.clock.NowMs();
        auto& in = net_.inbound;
        // A broadcast socket is told of nothing.
        if (!net_.open || net_.broadcast || in.empty() || in.front().at > now + maxMs) {
            net_.clock.Advance(maxMs);
            return;
        }
        // With the first datagram due in 30 ms and maxMs at 100, the wait ends after 30 ms.
        if (in.front().at > now) net_.clock.Advance(in.front().at - now);
        while (!in.empty() && in.front().at <= net_.clock.NowMs()) {
            // Copied and removed before the call, because the callback may send or close, which
            // changes the queue. An oversized datagram is dropped silently but still ends the
            // wait.
            const platform::Datagram d = in.front().datagram;
            in.pop_front();
            if (d.bytes.size() <= platform::kMaxDatagram) onDatagram(d);
        }
    }

    void Discard() override {
        ++net_.discards;
        auto& in = net_.inbound;
        while (!in.empty() && in.front().at <= net_.clock.NowMs()) in.pop_front();
    }

private:
    FakeNet& net_;
};

}  // namespace

void FakeNet::Queue(const Datagram& d, uint64_t at) {
    platform::Datagram datagram;
    datagram.bytes = d.bytes;
    datagram.from = *ParseIpv4(d.host.empty() ? deviceHost : d.host);
    datagram.port = d.port ? d.port : devicePort;
    // Finds the place after entries with the same time, so datagrams due together keep the order
    // in which they were queued.
    auto pos = std::upper_bound(inbound.begin(), inbound.end(), at,
                                [](uint64_t t, const Pending& p) { return t < p.at; });
    inbound.insert(pos, {at, std::move(datagram)});
}

void FakeNet::Arrive(std::string bytes, uint32_t delayMs, std::string host, uint16_t port) {
    Queue({std::move(bytes), delayMs, std::move(host), port}, clock.NowMs() + delayMs);
}

std::vector<std::string> FakeNet::SentBytes() const {
    std::vector<std::string> out;
    for (const auto& s : sends) out.push_back(s.bytes);
    return out;
}

std::shared_ptr<void> FakeNet::Install() {
    platform::SetUdpFactory([this] { return std::make_unique<FakeUdpSocket>(*this); });
    return std::shared_ptr<void>(nullptr, [](void*) { platform::SetUdpFactory({}); });
}

}  // namespace skalor::test
