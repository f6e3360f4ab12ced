// The network sweep's echo through the system's ICMP calls, with the socket library of version 1.1 started
// for the search; every handle is released when the search ends.
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <icmpapi.h>

#include <vector>

#include "ui/search_threads.h"

namespace skalor::ui {

namespace {

constexpr DWORD kTimeoutMs = 100;
constexpr size_t kPayload = 32;

class Win32SearchNet : public SearchNet {
public:
    ~Win32SearchNet() override {
        if (icmp_ != INVALID_HANDLE_VALUE) IcmpCloseHandle(icmp_);
        if (started_) WSACleanup();
    }
    bool StartSockets() override {
        icmp_ = IcmpCreateFile();
        WSADATA data;
        started_ = WSAStartup(MAKEWORD(1, 1), &data) == 0;
        return started_;
    }
    bool Echo(uint32_t address) override {
        if (icmp_ == INVALID_HANDLE_VALUE) return false;
        char request[kPayload];
        for (size_t i = 0; i < kPayload; ++i) request[i] = static_cast<char>('a' + i % 23);
        std::vector<unsigned char> reply(sizeof(ICMP_ECHO_REPLY) + kPayload + 8 + 64);
        const DWORD replies = IcmpSendEcho(icmp_, htonl(address), request, static_cast<WORD>(kPayload), nullptr,
                                           reply.data(), static_cast<DWORD>(reply.size()), kTimeoutMs);
        // An echo counts as answered by its replies, never by the thread's last error.
        return replies > 0;
    }

private:
    HANDLE icmp_ = INVALID_HANDLE_VALUE;
    bool started_ = false;
};

}  // namespace

std::unique_ptr<SearchNet> CreateSystemSearchNet() { return std::make_unique<Win32SearchNet>(); }

}  // namespace skalor::ui
