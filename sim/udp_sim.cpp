#include "sim/udp_sim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <system_error>

namespace skalor::sim {

namespace {

constexpr size_t kReceiveBuffer = 65536;  // the device reads whatever the host sends, whole

sockaddr_in ToSockaddr(const Endpoint& endpoint) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(endpoint.address);
    a.sin_port = htons(endpoint.port);
    return a;
}

Endpoint FromSockaddr(const sockaddr_in& a) { return {ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)}; }

[[noreturn]] void Fail(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

int OpenSocket() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) Fail("socket");
    return fd;
}

// Binds fd; on failure leaves errno set and returns false.
bool TryBind(int fd, const Endpoint& at, Endpoint& bound) {
    const sockaddr_in a = ToSockaddr(at);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) return false;
    sockaddr_in got{};
    socklen_t size = sizeof got;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&got), &size) != 0) return false;
    bound = FromSockaddr(got);
    return true;
}

void Bind(int fd, const Endpoint& at, Endpoint& bound) {
    if (!TryBind(fd, at, bound)) Fail("bind " + EndpointText(at));
}

// The loopback address beside address, not its network's broadcast address.
uint32_t NeighbourLoopback(uint32_t address) {
    const uint32_t next = address + 1;
    return IsLoopback(next) && (next & 0xFF) != 0xFF ? next : address - 1;
}

const char* DirectionText(Direction d) { return d == Direction::HostToDevice ? "host>dev" : "dev>host"; }

}  // namespace

void DatagramRecord::Add(RecordedDatagram datagram) {
    std::lock_guard lock(mutex_);
    if (enabled_) datagrams_.push_back(std::move(datagram));
}

bool DatagramRecord::Enabled() const { return enabled_; }

void DatagramRecord::SetEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    enabled_ = enabled;
}

void DatagramRecord::Clear() {
    std::lock_guard lock(mutex_);
    datagrams_.clear();
}

std::vector<RecordedDatagram> DatagramRecord::Datagrams() const {
    std::lock_guard lock(mutex_);
    return datagrams_;
}

std::vector<uint8_t> DatagramRecord::Bytes(Direction direction) const {
    std::lock_guard lock(mutex_);
    std::vector<uint8_t> out;
    for (const RecordedDatagram& d : datagrams_) {
        if (d.direction == direction) out.insert(out.end(), d.bytes.begin(), d.bytes.end());
    }
    return out;
}

std::string DatagramRecord::ToText() const {
    const std::vector<RecordedDatagram> datagrams = Datagrams();
    std::string text;
    char buf[48];
    for (const RecordedDatagram& d : datagrams) {
        std::snprintf(buf, sizeof buf, "%8llu %s ",
                      static_cast<unsigned long long>(d.timeMs - datagrams.front().timeMs),
                      DirectionText(d.direction));
        text += buf + EndpointText(d.from) + '>' + EndpointText(d.to);
        for (uint8_t b : d.bytes) {
            std::snprintf(buf, sizeof buf, " %02X", b);
            text += buf;
        }
        text += '\n';
    }
    return text;
}

UdpSim::UdpSim(DeviceModel& model, const UdpSimOptions& options) : model_(model) {
    const uint32_t broadcastAddress = options.broadcastAddress.value_or(options.address);
    // Where replies "from another address" leave; 0: nowhere.
    uint32_t otherAddress = 0;
    if (options.otherAddress) {
        otherAddress = *options.otherAddress;
    } else if (IsLoopback(options.address)) {
        otherAddress = NeighbourLoopback(options.address);
    }
    if (!options.allowNetwork) {
        const bool loopback = IsLoopback(options.address) && (otherAddress == 0 || IsLoopback(otherAddress)) &&
                              (!options.broadcastPort || IsLoopback(broadcastAddress));
        if (!loopback) throw std::invalid_argument("an address outside 127.0.0.0/8 was not allowed");
    }
    try {
        wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_ < 0) Fail("eventfd");
        for (SocketIndex i : {kDevice, kOtherPort}) sockets_[i].fd = OpenSocket();
        Bind(sockets_[kDevice].fd, {options.address, options.port}, sockets_[kDevice].bound);
        Bind(sockets_[kOtherPort].fd, {options.address, 0}, sockets_[kOtherPort].bound);
        if (otherAddress != 0) {
            // The device's port on the other address when free, so that only the address differs.
            Socket& other = sockets_[kOtherAddress];
            other.fd = OpenSocket();
            if (!TryBind(other.fd, {otherAddress, Bound().port}, other.bound)) {
                Bind(other.fd, {otherAddress, 0}, other.bound);
            }
        }
        if (options.broadcastPort) {
            Socket& listener = sockets_[kBroadcast];
            listener.fd = OpenSocket();
            Bind(listener.fd, {broadcastAddress, *options.broadcastPort}, listener.bound);
        }
        // One wait over every socket and the wake, registered once rather than at every wait.
        epoll_ = epoll_create1(EPOLL_CLOEXEC);
        if (epoll_ < 0) Fail("epoll_create1");
        for (int i = 0; i <= kSocketCount; ++i) {
            const int fd = i == kSocketCount ? wake_ : sockets_[i].fd;
            if (fd < 0) continue;
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.u32 = static_cast<uint32_t>(i);
            if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) Fail("epoll_ctl");
        }
    } catch (...) {
        for (Socket& s : sockets_) {
            if (s.fd >= 0) close(s.fd);
        }
        if (wake_ >= 0) close(wake_);
        if (epoll_ >= 0) close(epoll_);
        throw;
    }
}

UdpSim::~UdpSim() {
    Stop();
    for (Socket& s : sockets_) {
        if (s.fd >= 0) close(s.fd);
    }
    close(wake_);
    close(epoll_);
}

std::optional<Endpoint> UdpSim::BroadcastBound() const {
    if (sockets_[kBroadcast].fd < 0) return std::nullopt;
    return sockets_[kBroadcast].bound;
}

std::optional<Endpoint> UdpSim::OtherAddressBound() const {
    if (sockets_[kOtherAddress].fd < 0) return std::nullopt;
    return sockets_[kOtherAddress].bound;
}

void UdpSim::Start() {
    if (thread_.joinable()) return;
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
}

void UdpSim::Stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(wake_, &one, sizeof one);
    thread_.join();
    scheduled_.clear();
}

void UdpSim::Run() {
    epoll_event events[kSocketCount + 1];
    while (!stop_) {
        const uint64_t now = MonotonicMs();
        const auto due = std::find_if(scheduled_.begin(), scheduled_.end(),
                                      [&](const OutDatagram& d) { return d.atMs > now; });
        SendAll({scheduled_.begin(), due});
        scheduled_.erase(scheduled_.begin(), due);

        int timeout = -1;
        if (!scheduled_.empty()) {
            timeout = static_cast<int>(std::min<uint64_t>(scheduled_.front().atMs - now, 60000));
        }
        const int n = epoll_wait(epoll_, events, std::size(events), timeout);
        if (n < 0 && errno != EINTR) break;
        bool woken = false;
        for (int i = 0; i < n; ++i) woken = woken || events[i].data.u32 == kSocketCount;
        if (woken) {
            uint64_t value;
            [[maybe_unused]] const ssize_t r = read(wake_, &value, sizeof value);
            continue;
        }
        for (int i = 0; i < n; ++i) ReadOne(static_cast<SocketIndex>(events[i].data.u32));
    }
}

void UdpSim::ReadOne(SocketIndex index) {
    // One datagram a wake: the wait reports the socket again while more are queued, and the common single
    // request costs no second read that only finds the queue empty.
    static thread_local Bytes buffer(kReceiveBuffer);
    sockaddr_in from{};
    socklen_t size = sizeof from;
    const ssize_t n = recvfrom(sockets_[index].fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&from), &size);
    if (n < 0) return;  // nothing queued, or an error report of an earlier send: nothing to serve
    Serve(index, FromSockaddr(from), {buffer.data(), static_cast<size_t>(n)});
}

void UdpSim::Serve(SocketIndex index, const Endpoint& client, std::span<const uint8_t> datagram) {
    const uint64_t now = MonotonicMs();
    if (record_.Enabled()) {
        record_.Add({now, Direction::HostToDevice, client, sockets_[index].bound, Bytes(datagram.begin(), datagram.end())});
    }
    if (index == kBroadcast) {
        device_.ReceiveBroadcast(datagram);
    } else if (index == kDevice) {
        replies_.clear();
        device_.Receive(client, datagram, now, replies_);
        // What is due now goes at once, unless something waits before it.
        auto later = replies_.begin();
        if (scheduled_.empty()) {
            later = std::find_if(replies_.begin(), replies_.end(), [&](const OutDatagram& d) { return d.atMs > now; });
            SendAll({replies_.begin(), later});
        }
        for (auto d = std::make_move_iterator(later); d != std::make_move_iterator(replies_.end()); ++d) {
            // Stable: replies of one time keep their order.
            const auto at = std::upper_bound(scheduled_.begin(), scheduled_.end(), d->atMs,
                                             [](uint64_t t, const OutDatagram& s) { return t < s.atMs; });
            scheduled_.insert(at, *d);
        }
    }
    // The stranger sockets only ever send; what reaches them is recorded and dropped.
}

void UdpSim::SendAll(std::span<const OutDatagram> datagrams) {
    // The datagrams of one socket go in one call: an answer sent twice reaches the host as one burst, as a
    // device's does, not with a pause between the two whenever this thread loses the processor.
    constexpr size_t kBurst = 8;
    while (!datagrams.empty()) {
        const SocketIndex index = SocketOf(datagrams.front());
        size_t n = 0;
        while (n < datagrams.size() && n < kBurst && SocketOf(datagrams[n]) == index) ++n;
        const Socket& socket = sockets_[index];
        if (socket.fd >= 0) {  // else no other address to send from
            sockaddr_in to[kBurst];
            iovec iov[kBurst];
            mmsghdr messages[kBurst] = {};
            for (size_t i = 0; i < n; ++i) {
                const OutDatagram& d = datagrams[i];
                // Recorded first, so that a host holding the datagram finds it in the record; on loopback a
                // send does not fail short of a full buffer.
                if (record_.Enabled()) record_.Add({MonotonicMs(), Direction::DeviceToHost, socket.bound, d.to, d.bytes});
                to[i] = ToSockaddr(d.to);
                iov[i] = {const_cast<uint8_t*>(d.bytes.data()), d.bytes.size()};
                messages[i].msg_hdr.msg_name = &to[i];
                messages[i].msg_hdr.msg_namelen = sizeof to[i];
                messages[i].msg_hdr.msg_iov = &iov[i];
                messages[i].msg_hdr.msg_iovlen = 1;
            }
            sendmmsg(socket.fd, messages, static_cast<unsigned>(n), 0);
        }
        datagrams = datagrams.subspan(n);
    }
}

UdpSim::SocketIndex UdpSim::SocketOf(const OutDatagram& datagram) {
    return datagram.via == Via::OtherAddress ? kOtherAddress : datagram.via == Via::OtherPort ? kOtherPort : kDevice;
}

}  // namespace skalor::sim
