/*
 * Opens a pseudo-terminal pair, sets the slave to raw mode and, on request, publishes it under a
 * fixed path through a symbolic link. The constructor does everything in order and stops with an
 * exception at the first failed call. Release undoes whatever was reached, for a failed
 * constructor and for the destructor alike.
 */
#include "sim/pty_port.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <system_error>

namespace skalor::sim {

namespace {

// Reads errno, so it must be called before anything else overwrites it.
[[noreturn]] void Fail(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

}  // namespace

PtyPort::PtyPort(const std::string& linkPath) {
    try {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0) Fail("posix_openpt");
        if (grantpt(master_) != 0) Fail("grantpt");
        if (unlockpt(master_) != 0) Fail("unlockpt");
        const int flags = fcntl(master_, F_GETFL);
        if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) Fail("fcntl O_NONBLOCK");
        char name[PATH_MAX];
        if (ptsname_r(master_, name, sizeof name) != 0) Fail("ptsname_r");
        slavePath_ = name;

        // Possible only after unlockpt; until then the slave refuses to open.
        slaveHold_ = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (slaveHold_ < 0) Fail("open " + slavePath_);
        termios tio{};
        if (tcgetattr(slaveHold_, &tio) != 0) Fail("tcgetattr");
        cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        if (tcsetattr(slaveHold_, TCSANOW, &tio) != 0) Fail("tcsetattr");

        if (!linkPath.empty()) {
            struct stat st{};
            // lstat looks at the link itself, so a dangling old link is found and replaced too.
            if (lstat(linkPath.c_str(), &st) == 0) {
                if (!S_ISLNK(st.st_mode)) {
                    errno = EEXIST;
                    Fail(linkPath + " exists and is not a symbolic link");
                }
                if (unlink(linkPath.c_str()) != 0) Fail("unlink " + linkPath);
            }
            if (symlink(slavePath_.c_str(), linkPath.c_str()) != 0) Fail("symlink " + linkPath);
            // Set only once the link exists, so Release never removes one this port didn't make.
            linkPath_ = linkPath;
        }
    } catch (...) {
        // No destructor runs when a constructor throws.
        Release();
        throw;
    }
}

PtyPort::~PtyPort() { Release(); }

void PtyPort::Release() {
    if (!linkPath_.empty()) {
        // Only our own link: someone may have pointed the path elsewhere meanwhile.
        char target[PATH_MAX];
        // readlink adds no terminating zero, so the length comes from n.
        const ssize_t n = readlink(linkPath_.c_str(), target, sizeof target - 1);
        if (n >= 0 && std::string(target, static_cast<size_t>(n)) == slavePath_) unlink(linkPath_.c_str());
        linkPath_.clear();
    }
    if (slaveHold_ >= 0) close(slaveHold_);
    if (master_ >= 0) close(master_);
    slaveHold_ = master_ = -1;
}

}  // namespace skalor::sim
