/*
 * Plays the far end of a serial cable with a pseudo-terminal: bytes written to the master arrive
 * at the slave, whose path can be opened like a serial port. The object also holds its own slave
 * descriptor, through which it reads the settings that another opener of the terminal has made.
 * System errors during setup, sending or inspection throw, while receiving just ends early.
 */
#ifndef _WIN32
#include "tests/support/pty_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace skalor::test {
namespace {

[[noreturn]] void Fail(const char* what) { throw std::runtime_error(std::string(what) + ": " + std::strerror(errno)); }

void MakeRaw(int fd) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) Fail("tcgetattr");
    cfmakeraw(&tio);
    // TCSANOW: the flushing variants drop what is already queued.
    if (tcsetattr(fd, TCSANOW, &tio) != 0) Fail("tcsetattr");
}

}  // namespace

PtyPeer::PtyPeer(bool raw) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) Fail("posix_openpt");
    // The slave cannot be opened before it is unlocked.
    if (grantpt(master_) != 0 || unlockpt(master_) != 0) Fail("grantpt/unlockpt");
    const char* name = ptsname(master_);
    if (!name) Fail("ptsname");
    slavePath_ = name;
    // Held open for the object's life, since on Linux a read from the master fails once no slave
    // descriptor is left.
    slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) Fail("open slave");
    if (raw) MakeRaw(slave_);
}

PtyPeer::~PtyPeer() {
    if (slave_ >= 0) close(slave_);
    CloseMaster();
}

void PtyPeer::CloseMaster() {
    if (master_ >= 0) close(master_);
    // Lets the destructor run after a test has already closed the master.
    master_ = -1;
}

void PtyPeer::Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail("write master");
        done += size_t(n);
    }
}

// The timeout applies to each wait, not to the whole: 10 bytes arriving 90 ms apart all get
// through with a timeout of 100.
std::string PtyPeer::Receive(size_t count, int timeoutMs) {
    std::string out;
    while (out.size() < count) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0 || !(p.revents & POLLIN)) break;
        char buffer[4096];
        ssize_t n = read(master_, buffer, std::min(sizeof buffer, count - out.size()));
        if (n <= 0) break;
        out.append(buffer, size_t(n));
    }
    return out;
}

size_t PtyPeer::Drain(size_t count, int timeoutMs) {
    size_t total = 0;
    while (total < count) {
        std::string chunk = Receive(std::min<size_t>(count - total, 4096), timeoutMs);
        // Only an empty chunk ends the loop, so a short supply costs two timeouts: one in the
        // partial chunk, one in the empty one.
        if (chunk.empty()) break;
        total += chunk.size();
    }
    return total;
}

PtyPeer::Settings PtyPeer::SlaveSettings() const {
    termios tio{};
    if (tcgetattr(slave_, &tio) != 0) Fail("tcgetattr");
    Settings s;
    switch (cfgetospeed(&tio)) {
    case B2400: s.baud = 2400; break;
    case B4800: s.baud = 4800; break;
    case B9600: s.baud = 9600; break;
    case B19200: s.baud = 19200; break;
    case B38400: s.baud = 38400; break;
    case B57600: s.baud = 57600; break;
    case B115200: s.baud = 115200; break;
    default: break;
    }
    // CSIZE covers several bits, hence the comparison; a set CSTOPB would mean two stop bits.
    s.raw8N1 = (tio.c_cflag & CSIZE) == CS8 && !(tio.c_cflag & (PARENB | CSTOPB)) &&
               !(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) && !(tio.c_oflag & OPOST) &&
               !(tio.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | INPCK));
    s.localAndRead = (tio.c_cflag & (CLOCAL | CREAD)) == (CLOCAL | CREAD);
    s.flowControl = (tio.c_cflag & CRTSCTS) || (tio.c_iflag & (IXON | IXOFF));
    return s;
}

bool PtyPeer::SlaveExclusive() const {
    int exclusive = 0;
    // The flag belongs to the terminal, so this descriptor sees it whoever set it.
    if (ioctl(slave_, TIOCGEXCL, &exclusive) != 0) Fail("TIOCGEXCL");
    return exclusive != 0;
}

}  // namespace skalor::test
#endif
