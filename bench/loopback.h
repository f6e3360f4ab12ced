// UDP sockets on 127.0.0.1 for the benchmarks.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

namespace skalor::bench {

// Bound to the port given, or to any free one.
inline int LoopbackSocket(uint16_t port = 0) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("bind");
    return fd;
}

inline uint16_t PortOf(int fd) {
    sockaddr_in a{};
    socklen_t size = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    return ntohs(a.sin_port);
}

// A plain socket that sends a request to a port on 127.0.0.1 and waits for one answer: an exchange with
// nothing of the driver in it.
class BareUdpHost {
public:
    explicit BareUdpHost(uint16_t port) : host_(LoopbackSocket()) {
        to_.sin_family = AF_INET;
        to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to_.sin_port = htons(port);
    }
    ~BareUdpHost() { close(host_); }
    BareUdpHost(const BareUdpHost&) = delete;
    BareUdpHost& operator=(const BareUdpHost&) = delete;

    // The answer's size, or -1 when none comes within a second.
    ssize_t Exchange(const std::string& request) {
        sendto(host_, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&to_), sizeof to_);
        pollfd p{host_, POLLIN, 0};
        return poll(&p, 1, 1000) > 0 ? recv(host_, buf_, sizeof buf_, 0) : -1;
    }

private:
    const int host_;
    sockaddr_in to_{};
    char buf_[256];
};

// Two sockets and nothing in between: a device thread that answers every datagram with the same answer, and
// the host that sends a request and waits for it - the limit of this machine.
class BareUdpExchange {
public:
    explicit BareUdpExchange(std::string answer)
        : answer_(std::move(answer)), device_(LoopbackSocket()), host_(PortOf(device_)) {
        answering_ = std::thread([this] { Answer(); });
    }
    ~BareUdpExchange() {
        stop_ = true;
        answering_.join();
        close(device_);
    }
    BareUdpExchange(const BareUdpExchange&) = delete;
    BareUdpExchange& operator=(const BareUdpExchange&) = delete;

    // False when the answer does not come within a second.
    bool Exchange(const std::string& request) { return host_.Exchange(request) == ssize_t(answer_.size()); }

private:
    void Answer() {
        std::string buf(65536, '\0');
        while (!stop_) {
            pollfd p{device_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            sockaddr_in from{};
            socklen_t size = sizeof from;
            if (recvfrom(device_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &size) > 0) {
                sendto(device_, answer_.data(), answer_.size(), 0, reinterpret_cast<sockaddr*>(&from), size);
            }
        }
    }

    const std::string answer_;
    const int device_;
    BareUdpHost host_;
    std::atomic<bool> stop_{false};
    std::thread answering_;
};

}  // namespace skalor::bench
