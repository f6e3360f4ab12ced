// The network sweep's echo over an ICMP socket: a raw one where the process may open it (root, or root of
// its own network namespace), else the unprivileged datagram kind.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "ui/search_threads.h"

namespace skalor::ui {

namespace {

constexpr int kTimeoutMs = 100;
constexpr size_t kPayload = 32;

// Adds the bytes as big-endian 16-bit words, with an odd last byte as the high half of a word,
// folds the carries back in and inverts the result. Words FFFF and 0002 add up to 10001, fold to
// 0002 and give FFFD.
uint16_t Checksum(const uint8_t* p, size_t n) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < n; i += 2) sum += static_cast<uint32_t>(p[i] << 8 | p[i + 1]);
    if (n & 1) sum += static_cast<uint32_t>(p[n - 1] << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

class PosixSearchNet : public SearchNet {
public:
    ~PosixSearchNet() override {
        if (fd_ >= 0) close(fd_);
    }
    bool StartSockets() override {
        fd_ = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
        // Decides how Echo reads replies: a raw socket delivers the IP header before the ICMP
        // message, the datagram one does not.
        raw_ = fd_ >= 0;
        if (fd_ < 0) fd_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
        return true;  // without a socket no address answers, as with a failed echo handle
    }
    bool Echo(uint32_t address) override {
        if (fd_ < 0) return false;
        uint8_t packet[8 + kPayload] = {ICMP_ECHO, 0};
        const uint16_t id = static_cast<uint16_t>(getpid());
        // Counts up per echo, wrapping after 65535, so that a late reply to an earlier request
        // carries a different number and is passed over.
        const uint16_t seq = ++seq_;
        packet[4] = static_cast<uint8_t>(id >> 8);
        packet[5] = static_cast<uint8_t>(id);
        packet[6] = static_cast<uint8_t>(seq >> 8);
        packet[7] = static_cast<uint8_t>(seq);
        for (size_t i = 0; i < kPayload; ++i) packet[8 + i] = static_cast<uint8_t>('a' + i % 23);
        // The checksum field must still hold zeros here, since it is part of the summed bytes; its
        // value goes in afterwards.
        const uint16_t sum = Checksum(packet, sizeof packet);
        packet[2] = static_cast<uint8_t>(sum >> 8);
        packet[3] = static_cast<uint8_t>(sum);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(address);
        if (sendto(fd_, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) return false;
        // One deadline for the whole wait: unrelated packets send the loop round again without
        // extending it.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            uint8_t in[1500];
            sockaddr_in from{};
            socklen_t size = sizeof from;
            const ssize_t n = recvfrom(fd_, in, sizeof in, 0, reinterpret_cast<sockaddr*>(&from), &size);
            // A raw socket also gets copies of other ICMP traffic, so a packet from another
            // address is skipped and the deadline is tested again.
            if (n <= 0 || from.sin_addr.s_addr != to.sin_addr.s_addr) continue;
            const uint8_t* icmp = in;
            size_t len = static_cast<size_t>(n);
            if (raw_) {
                // The low four bits count the header in 32-bit words: a first byte of 0x45 gives 5
                // * 4 = 20 bytes.
                const size_t header = (in[0] & 0x0F) * 4u;
                if (len < header + 8) continue;
                icmp += header;
                len -= header;
            }
            if (len < 8 || icmp[0] != ICMP_ECHOREPLY) continue;
            const uint16_t gotSeq = static_cast<uint16_t>(icmp[6] << 8 | icmp[7]);
            // A datagram socket's id is the kernel's; the sequence tells our reply.
            if (gotSeq == seq) return true;
        }
    }

private:
    int fd_ = -1;
    bool raw_ = false;
    uint16_t seq_ = 0;
};

}  // namespace

std::unique_ptr<SearchNet> CreateSystemSearchNet() { return std::make_unique<PosixSearchNet>(); }

}  // namespace skalor::ui
