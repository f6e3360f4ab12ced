// The datagram socket over BSD sockets. No window messages exist here: a wait is a poll() on the socket, and
// any thread may wait.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstring>

#include "platform/udp_socket.h"

namespace skalor::platform {
namespace {

constexpr int kBatchLimit = 1024;  // a flood of datagrams cannot hold the caller

class PosixUdpSocket : public UdpSocket {
public:
    ~PosixUdpSocket() override { Close(); }

    UdpOpenResult Open(uint16_t localPort, bool broadcast) override {
        Close();
        // Blocking: a wait is one read bounded by the socket's timeout.
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return UdpOpenResult::Failed;
        if (broadcast) {
            const int on = 1;
            if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
                ::close(fd);
                return UdpOpenResult::Failed;
            }
        }
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(localPort);
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
            const int error = errno;
            ::close(fd);
            return error == EADDRINUSE ? UdpOpenResult::AddressInUse : UdpOpenResult::Failed;
        }
        fd_ = fd;
        listening_ = !broadcast;
        receiveTimeoutMs_ = 0;
        return UdpOpenResult::Ok;
    }

    bool Close() override {
        if (fd_ < 0) return false;
        ::close(fd_);
        fd_ = -1;
        return true;
    }

    bool IsOpen() const override { return fd_ >= 0; }

    bool Send(const Ipv4Address& to, uint16_t port, const std::string& bytes) override {
        if (fd_ < 0) return false;
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(port);
        std::memcpy(&remote.sin_addr.s_addr, to.data(), 4);
        const ssize_t n = ::sendto(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL,
                                   reinterpret_cast<const sockaddr*>(&remote), sizeof remote);
        return n >= 0 && static_cast<size_t>(n) == bytes.size();
    }

    void Wait(uint32_t maxMs, const std::function<void(const Datagram&)>& onDatagram) override {
        if (fd_ < 0 || !listening_) {
            // Nothing can arrive: the wait only lets the time pass.
            ::poll(nullptr, 0, static_cast<int>(maxMs));
            return;
        }
        // One call waits for the first datagram and takes what is queued behind it.
        if (maxMs == 0 || !SetReceiveTimeout(maxMs)) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(maxMs)) <= 0) return;
            ReadQueued(&onDatagram, false);
            return;
        }
        ReadQueued(&onDatagram, true);
    }

    void Discard() override {
        if (fd_ < 0) return;
        // One plain read a datagram: the usual empty queue costs one call that finds nothing, without the
        // message headers of a batch.
        char dropped[kMaxDatagram + 1];
        for (int read = 0; read < kBatchLimit; ++read) {
            if (::recv(fd_, dropped, sizeof dropped, MSG_DONTWAIT) >= 0) continue;
            // A refusal of an earlier send is reported once by this call; what follows it may still be read.
            if (errno != EINTR && errno != ECONNREFUSED) return;  // EAGAIN: nothing more queued
        }
    }

private:
    static constexpr unsigned kBatch = 4;  // an answer comes alone or with one or two more

    // Every queued datagram, a batch per call, so that the common single answer costs one call. A datagram
    // over kMaxDatagram bytes is consumed and skipped.
    // The socket's own wait for a blocking read; set again only when it changes.
    bool SetReceiveTimeout(uint32_t ms) {
        if (ms == receiveTimeoutMs_) return true;
        const timeval t{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
        if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t) != 0) return false;
        receiveTimeoutMs_ = ms;
        return true;
    }

    void ReadQueued(const std::function<void(const Datagram&)>* onDatagram, bool waitForFirst) {
        char buffers[kBatch][kMaxDatagram + 1];
        sockaddr_in from[kBatch];
        iovec iov[kBatch];
        mmsghdr messages[kBatch];
        Datagram d;
        for (int read = 0; read < kBatchLimit;) {
            for (unsigned i = 0; i < kBatch; ++i) {
                iov[i] = {buffers[i], sizeof buffers[i]};
                messages[i] = {};
                messages[i].msg_hdr.msg_name = &from[i];
                messages[i].msg_hdr.msg_namelen = sizeof from[i];
                messages[i].msg_hdr.msg_iov = &iov[i];
                messages[i].msg_hdr.msg_iovlen = 1;
            }
            const int n = ::recvmmsg(fd_, messages, kBatch, waitForFirst ? MSG_WAITFORONE : MSG_DONTWAIT, nullptr);
            if (n < 0) {
                // A blocking wait that ends early is taken up again by the caller with the time left.
                if (waitForFirst) return;
                // A refusal of an earlier send is reported once by this call; what follows it may still be read.
                if (errno == EINTR || errno == ECONNREFUSED) continue;
                return;  // EAGAIN: nothing more queued
            }
            waitForFirst = false;
            for (int i = 0; i < n; ++i) {
                const mmsghdr& m = messages[i];
                if ((m.msg_hdr.msg_flags & MSG_TRUNC) || m.msg_len > kMaxDatagram || !onDatagram) continue;
                d.bytes.assign(buffers[i], m.msg_len);
                std::memcpy(d.from.data(), &from[i].sin_addr.s_addr, 4);
                d.port = ntohs(from[i].sin_port);
                (*onDatagram)(d);
            }
            read += n;
            if (n < static_cast<int>(kBatch)) return;  // drained
        }
    }

    int fd_ = -1;
    bool listening_ = false;
    uint32_t receiveTimeoutMs_ = 0;  // 0: never set on this socket
};

}  // namespace

std::unique_ptr<UdpSocket> CreateSystemUdpSocket() { return std::make_unique<PosixUdpSocket>(); }

}  // namespace skalor::platform
