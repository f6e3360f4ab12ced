#include "sim/serial_sim.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <system_error>

namespace skalor::sim {

namespace {

// After a hang-up the master reports POLLHUP without pause; look again this much later.
constexpr int kHangupPollMs = 10;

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

void SerialSim::Run() {
    const int master = port_.MasterFd();
    std::deque<Transmission> scheduled;
    Bytes pending;  // due, not yet taken by the pty
    uint8_t buf[4096];

    while (!stop_) {
        uint64_t now = MonotonicMs();
        while (!scheduled.empty() && scheduled.front().atMs <= now) {
            pending.insert(pending.end(), scheduled.front().bytes.begin(), scheduled.front().bytes.end());
            scheduled.pop_front();
        }
        if (!pending.empty()) {
            const ssize_t n = write(master, pending.data(), pending.size());
            if (n > 0) {
                record_.Add(Direction::DeviceToHost, std::span(pending.data(), static_cast<size_t>(n)), now);
                pending.erase(pending.begin(), pending.begin() + n);
            }
        }

        uint64_t wakeAt = UINT64_MAX;
        if (!scheduled.empty()) wakeAt = scheduled.front().atMs;
        if (const auto deadline = device_.NextDeadlineMs()) wakeAt = std::min(wakeAt, *deadline);
        int timeout = -1;
        if (wakeAt != UINT64_MAX) timeout = wakeAt <= now ? 0 : static_cast<int>(std::min<uint64_t>(wakeAt - now, 60000));

        pollfd fds[2] = {{master, static_cast<short>(POLLIN | (pending.empty() ? 0 : POLLOUT)), 0},
                         {wake_, POLLIN, 0}};
        if (poll(fds, 2, timeout) < 0 && errno != EINTR) break;
        if (fds[1].revents & POLLIN) {
            uint64_t value;
            [[maybe_unused]] const ssize_t n = read(wake_, &value, sizeof value);
            continue;
        }
        if (fds[0].revents & POLLIN) {
            const ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) {
                now = MonotonicMs();
                const std::span<const uint8_t> got(buf, static_cast<size_t>(n));
                record_.Add(Direction::HostToDevice, got, now);
                for (Transmission& t : device_.Receive(got, now)) scheduled.push_back(std::move(t));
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
