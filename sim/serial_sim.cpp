#include "sim/serial_sim.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <deque>
#include <system_error>

namespace skalor::sim {

namespace {

// After a hang-up the master reports POLLHUP without pause; look again this much later.
constexpr int kHangupPollMs = 10;

uint64_t MonotonicNs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

SerialSim::SerialSim(const std::string& linkPath) : port_(linkPath) {
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

SerialSim::~SerialSim() {
    Stop();
    close(wake_);
}

void SerialSim::Start() {
    if (thread_.joinable()) return;
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
}

void SerialSim::Stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(wake_, &one, sizeof one);
    thread_.join();
}

void SerialSim::SetLineRate(uint32_t baud) {
    lineRate_ = baud;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(wake_, &one, sizeof one);
}

// With a line rate every byte takes ten bit times on the line, each way: what the host writes reaches the
// device only when its last byte would have, and the device's bytes leave no faster than the line carries.
void SerialSim::Run() {
    const int master = port_.MasterFd();
    std::deque<Transmission> scheduled;
    struct Arrival {
        uint64_t atNs;  // when the last byte is in
        Bytes bytes;
    };
    std::deque<Arrival> arriving;
    Bytes pending;  // due, not yet on the line
    uint64_t rxFreeNs = 0;  // when the line to the device is free again
    uint64_t txFreeNs = 0;  // the same, from the device
    uint8_t buf[4096];

    while (!stop_) {
        const uint32_t rate = lineRate_;
        const uint64_t byteNs = rate == 0 ? 0 : 10'000'000'000ull / rate;
        uint64_t nowNs = MonotonicNs();
        uint64_t now = nowNs / 1'000'000;
        while (!arriving.empty() && arriving.front().atNs <= nowNs) {
            for (Transmission& t : device_.Receive(arriving.front().bytes, now)) scheduled.push_back(std::move(t));
            arriving.pop_front();
        }
        while (!scheduled.empty() && scheduled.front().atMs <= now) {
            if (pending.empty()) txFreeNs = std::max(txFreeNs, nowNs);
            pending.insert(pending.end(), scheduled.front().bytes.begin(), scheduled.front().bytes.end());
            scheduled.pop_front();
        }
        // The bytes whose ten bits have gone by.
        size_t ready = pending.size();
        if (byteNs != 0) {
            ready = 0;
            while (ready < pending.size() && txFreeNs + (ready + 1) * byteNs <= nowNs) ++ready;
        }
        if (ready > 0) {
            const ssize_t n = write(master, pending.data(), ready);
            if (n > 0) {
                record_.Add(Direction::DeviceToHost, std::span(pending.data(), static_cast<size_t>(n)), now);
                pending.erase(pending.begin(), pending.begin() + n);
                txFreeNs += static_cast<uint64_t>(n) * byteNs;
            }
        }

        uint64_t wakeNs = UINT64_MAX;
        if (!scheduled.empty()) wakeNs = scheduled.front().atMs * 1'000'000;
        if (!arriving.empty()) wakeNs = std::min(wakeNs, arriving.front().atNs);
        if (!pending.empty() && byteNs != 0) wakeNs = std::min(wakeNs, txFreeNs + byteNs);
        if (const auto deadline = device_.NextDeadlineMs()) wakeNs = std::min(wakeNs, *deadline * 1'000'000);
        timespec timeout{};
        timespec* wait = nullptr;
        if (wakeNs != UINT64_MAX) {
            const uint64_t left = wakeNs <= nowNs ? 0 : std::min<uint64_t>(wakeNs - nowNs, 60'000'000'000ull);
            timeout = {static_cast<time_t>(left / 1'000'000'000), static_cast<long>(left % 1'000'000'000)};
            wait = &timeout;
        }

        const bool writable = !pending.empty() && ready > 0;
        pollfd fds[2] = {{master, static_cast<short>(POLLIN | (writable ? POLLOUT : 0)), 0}, {wake_, POLLIN, 0}};
        if (ppoll(fds, 2, wait, nullptr) < 0 && errno != EINTR) break;
        if (fds[1].revents & POLLIN) {
            uint64_t value;
            [[maybe_unused]] const ssize_t n = read(wake_, &value, sizeof value);
            continue;
        }
        if (fds[0].revents & POLLIN) {
            const ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) {
                nowNs = MonotonicNs();
                now = nowNs / 1'000'000;
                const std::span<const uint8_t> got(buf, static_cast<size_t>(n));
                record_.Add(Direction::HostToDevice, got, now);
                if (byteNs == 0 && arriving.empty()) {
                    for (Transmission& t : device_.Receive(got, now)) scheduled.push_back(std::move(t));
                } else {
                    rxFreeNs = std::max(rxFreeNs, nowNs) + got.size() * byteNs;
                    arriving.push_back({rxFreeNs, Bytes(got.begin(), got.end())});
                }
                continue;
            }
        }
        if (fds[0].revents & (POLLHUP | POLLERR)) {
            // No slave open (cannot happen while the port holds its own); do not spin.
            pollfd w{wake_, POLLIN, 0};
            poll(&w, 1, kHangupPollMs);
        }
        device_.Tick(MonotonicMs());
    }
}

}  // namespace skalor::sim
