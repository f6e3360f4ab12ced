// Serial ports through termios. The descriptor stays non-blocking and every wait is a poll() with a
// deadline on the monotonic clock, so the read timeouts behave like the Windows ones: a total of
// count * multiplier + constant, and an interval of silence that ends a read once a byte has come.
// A write waits (bounded) for the output queue to empty, and the read after it counts its timeouts from the
// moment the bytes can have left the line: an answer's timeout must not start while a long frame is still
// on its way (a Windows write completes only once its bytes are sent).
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/output_drain.h"
#include "platform/system_info.h"

namespace skalor::platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kNotFound = 2;       // the Windows codes the caller's log distinguishes
constexpr uint32_t kAccessDenied = 5;
constexpr uint32_t kIoPending = 997;

std::string PortPath(int comNumber) {
    const std::string name = "SKALOR_COM" + std::to_string(comNumber);
    if (const char* path = std::getenv(name.c_str()); path && *path) return path;
    return "/dev/ttyS" + std::to_string(comNumber - 1);
}

bool SpeedOf(uint32_t baud, speed_t* speed) {
    switch (baud) {
    case 2400: *speed = B2400; return true;
    case 4800: *speed = B4800; return true;
    case 9600: *speed = B9600; return true;
    case 19200: *speed = B19200; return true;
    case 38400: *speed = B38400; return true;
    case 57600: *speed = B57600; return true;
    case 115200: *speed = B115200; return true;
    default: return false;
    }
}

// Milliseconds left until a deadline, rounded up so that poll() never wakes just before it.
int MsUntil(Clock::time_point deadline) {
    auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return int(std::min<int64_t>(ms, 1 << 30));
}

class PosixSerialDevice final : public SerialDevice {
public:
    ~PosixSerialDevice() override { Close(); }

    SerialOpenResult Open(int comNumber) override {
        Close();
        SerialOpenResult result;
        int fd = ::open(PortPath(comNumber).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            const int e = errno;
            result.errorText = SystemErrorText(uint32_t(e));
            if (e == ENOENT || e == ENXIO || e == ENODEV) {
                result.kind = SerialOpenResult::NotFound;
                result.error = kNotFound;
            } else if (e == EBUSY) {  // held under TIOCEXCL by another; no permission is an error of its own
                result.kind = SerialOpenResult::AccessDenied;
                result.error = kAccessDenied;
            } else {
                result.kind = SerialOpenResult::Other;
                result.error = uint32_t(e);
            }
            return result;
        }
        // Anything but a terminal (a file, a socket) would open here and fail at every later step.
        if (!::isatty(fd)) {
            const int e = errno == EBADF ? EBADF : ENOTTY;
            ::close(fd);
            result.kind = SerialOpenResult::Other;
            result.error = uint32_t(e);
            result.errorText = SystemErrorText(uint32_t(e));
            return result;
        }
        // TIOCEXCL keeps other users out but not root; the lock (one per open file description) keeps out
        // everyone who asks, this process included.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int e = errno;
            ::close(fd);
            result.kind = e == EWOULDBLOCK ? SerialOpenResult::AccessDenied : SerialOpenResult::Other;
            result.error = e == EWOULDBLOCK ? kAccessDenied : uint32_t(e);
            result.errorText = SystemErrorText(uint32_t(e));
            return result;
        }
        ::ioctl(fd, TIOCEXCL);
        fd_ = fd;
        result.kind = SerialOpenResult::Ok;
        return result;
    }

    bool Configure(uint32_t baud, const SerialTimeouts& timeouts, std::string* errorText) override {
        auto fail = [&](int e) {
            if (errorText) *errorText = SystemErrorText(uint32_t(e));
            return false;
        };
        if (fd_ < 0) return fail(EBADF);
        speed_t speed;
        if (!SpeedOf(baud, &speed)) return fail(EINVAL);
        termios tio{};
        if (::tcgetattr(fd_, &tio) != 0) return fail(errno);
        ::cfmakeraw(&tio);
        tio.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY | INPCK | ISTRIP);
        tio.c_iflag |= IGNBRK;
        tio.c_cflag &= ~tcflag_t(CSIZE | PARENB | CSTOPB | CRTSCTS);
        tio.c_cflag |= CS8 | CLOCAL | CREAD;
        // With O_NONBLOCK an empty line reads as EAGAIN and a hung-up one as 0: the two stay apart.
        tio.c_cc[VMIN] = 1;
        tio.c_cc[VTIME] = 0;
        ::cfsetispeed(&tio, speed);
        ::cfsetospeed(&tio, speed);
        // TCSANOW: a flush here would drop bytes the other side has already sent or not yet read.
        if (::tcsetattr(fd_, TCSANOW, &tio) != 0) return fail(errno);
        // A pseudo-terminal has no modem lines; there this fails and does not matter.
        int lines = TIOCM_DTR | TIOCM_RTS;
        ::ioctl(fd_, TIOCMBIC, &lines);
        timeouts_ = timeouts;
        baud_ = baud;
        return true;
    }

    void Close() override {
        if (fd_ < 0) return;
        // The exclusive flag belongs to the terminal, not to this descriptor: it would outlive the close
        // while anyone else still holds the terminal open.
        ::ioctl(fd_, TIOCNXCL);
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
        fd_ = -1;
        baud_ = 0;
        lineFreeAt_ = {};
    }

    bool IsOpen() const override { return fd_ >= 0; }

    void SetReadConstant(uint32_t ms) override { timeouts_.readConstant = ms; }

    SerialReadResult Read(size_t count) override {
        SerialReadResult result;
        if (fd_ < 0) {
            result.kind = SerialReadResult::FailedAtOnce;
            result.error = EBADF;
            result.errorText = SystemErrorText(EBADF);
            return result;
        }
        result.kind = SerialReadResult::Done;
        if (count == 0) return result;

        // The bytes written last may still be on the line, where a pseudo-terminal or a USB adapter's buffer
        // does not show them; the device cannot answer before they are through.
        const auto start = std::max(Clock::now(), lineFreeAt_);
        // A zero multiplier with the constant 0 the caller passes would make the read endless.
        const uint64_t totalMs = uint64_t(count) * std::max<uint32_t>(timeouts_.readMultiplier, 1) +
                                 timeouts_.readConstant;
        const auto totalDeadline = start + std::chrono::milliseconds(totalMs);
        const auto interval = std::chrono::milliseconds(timeouts_.readInterval);
        Clock::time_point lastByte{};

        bool first = true;
        while (result.data.size() < count) {
            char buffer[256];
            const size_t want = std::min(count - result.data.size(), sizeof buffer);
            ssize_t n = ::read(fd_, buffer, want);
            if (n > 0) {
                result.data.append(buffer, size_t(n));
                lastByte = Clock::now();
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                // 0 with VMIN 1 is a hang-up (the device went away).
                const int e = n == 0 ? EIO : errno;
                result.kind = SerialReadResult::PendingFailed;
                result.error = uint32_t(e);
                result.errorText = SystemErrorText(uint32_t(e));
                return result;
            }
            if (first) {
                result.kind = SerialReadResult::PendingDone;
                first = false;
            }
            Clock::time_point deadline = totalDeadline;
            if (!result.data.empty() && timeouts_.readInterval != 0)
                deadline = std::min(deadline, lastByte + interval);
            const int waitMs = MsUntil(deadline);
            if (waitMs == 0) break;
            pollfd p{fd_, POLLIN, 0};
            int r = ::poll(&p, 1, waitMs);
            if (r < 0 && errno != EINTR) {
                const int e = errno;
                result.kind = SerialReadResult::PendingFailed;
                result.error = uint32_t(e);
                result.errorText = SystemErrorText(uint32_t(e));
                return result;
            }
            // On POLLIN, POLLHUP or POLLERR the next read() tells what happened.
        }
        if (first) result.kind = SerialReadResult::Done;
        return result;
    }

    void PurgeInput() override {
        if (fd_ < 0) return;
        // Output is drained, never flushed: on a pseudo-terminal a flush of the output queue would throw
        // away bytes the peer has not read yet, such as the final ACK of the previous exchange. The drain
        // is bounded (tcdrain is not): a line that stopped sending must not hold the caller.
        WaitForOutput([this] { return QueuedOutput(); },
                      CurrentClock().NowMs() + LineTimeMs(QueuedOutput(), baud_) + kDrainMarginMs);
        ::tcflush(fd_, TCIFLUSH);
    }

    size_t QueuedInput() override {
        int n = 0;
        if (fd_ < 0 || ::ioctl(fd_, FIONREAD, &n) != 0 || n < 0) return 0;
        return size_t(n);
    }

    SerialWriteResult Write(const std::string& bytes, uint32_t waitMs) override {
        SerialWriteResult result;
        auto failed = [&](int e) {
            result.kind = SerialWriteResult::Failed;
            result.error = uint32_t(e);
            result.errorText = SystemErrorText(uint32_t(e));
            return result;
        };
        if (fd_ < 0) return failed(EBADF);
        const Start start{Clock::now(), CurrentClock().NowMs(), QueuedOutput()};

        size_t done = 0;
        auto writeSome = [&]() -> int {  // 0, or the errno that stopped the write
            while (done < bytes.size()) {
                ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
                if (n > 0) {
                    done += size_t(n);
                } else if (n < 0 && errno == EINTR) {
                    continue;
                } else if (n < 0 && errno != EAGAIN) {
                    return errno;
                } else {
                    break;
                }
            }
            return 0;
        };
        if (int e = writeSome()) return failed(e);
        if (done == bytes.size()) {
            AwaitSent(start, bytes.size(), waitMs);
            result.kind = SerialWriteResult::Done;
            return result;
        }

        // The kernel's buffer is full: from here on it is a pending write, as on Windows.
        result.error = kIoPending;
        result.errorText = "Overlapped I/O operation is in progress";
        const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
        while (done < bytes.size()) {
            const int left = MsUntil(deadline);
            if (left == 0) {
                result.kind = SerialWriteResult::WaitTimeout;
                return result;
            }
            pollfd p{fd_, POLLOUT, 0};
            int r = ::poll(&p, 1, left);
            int e = r < 0 && errno != EINTR ? errno : 0;
            if (!e && r > 0) e = writeSome();
            if (e) {
                result.kind = SerialWriteResult::WaitFailed;
                result.waitErrorText = SystemErrorText(uint32_t(e));
                return result;
            }
        }
        AwaitSent(start, bytes.size(), waitMs);
        result.kind = SerialWriteResult::WaitDone;
        return result;
    }

private:
    size_t QueuedOutput() const {
        int n = 0;
        if (fd_ < 0 || ::ioctl(fd_, TIOCOUTQ, &n) != 0 || n < 0) return 0;
        return size_t(n);
    }

    struct Start {
        Clock::time_point at;
        uint64_t clockMs;  // the same moment on the clock the drain waits with
        size_t queued;     // output still waiting from earlier writes
    };

    // The kernel has taken the bytes, not sent them: wait until its queue is empty, but never longer than
    // the bytes would take on the line and a margin, nor than the write's own wait, so that a line that
    // stopped sending cannot hold the caller. An empty queue is not the end: a UART's FIFO, a USB adapter
    // and a pseudo-terminal hide bytes still on their way, and none can have left before their line time.
    void AwaitSent(const Start& start, size_t count, uint32_t waitMs) {
        if (count == 0 || baud_ == 0) return;
        const uint64_t lineMs = std::min<uint64_t>(LineTimeMs(start.queued + count, baud_), waitMs);
        lineFreeAt_ = std::max(lineFreeAt_, start.at + std::chrono::milliseconds(lineMs));
        WaitForOutput([this] { return QueuedOutput(); },
                      start.clockMs + std::min<uint64_t>(lineMs + kDrainMarginMs, waitMs));
    }

    int fd_ = -1;
    uint32_t baud_ = 0;
    Clock::time_point lineFreeAt_{};  // when the bytes written so far can all have left
    SerialTimeouts timeouts_;
};

}  // namespace

std::unique_ptr<SerialDevice> CreateSystemSerialDevice() { return std::make_unique<PosixSerialDevice>(); }

}  // namespace skalor::platform
