/*
 * Shows messages on standard error and appends bytes to files, turning the UTF-16 text or path
 * into UTF-8 first. The two functions share no state.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>

#include "platform/codepage.h"
#include "platform/file_append.h"
#include "platform/message_box.h"

namespace skalor::platform {

void ShowSystemMessageBox(const std::u16string& text) {
    std::string line = ToUtf8(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

bool AppendToFile(const std::u16string& path, const std::string& bytes) {
    const int fd = ::open(ToUtf8(path).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // Another writer holding the file makes this line fail, as an exclusive open would.
    bool ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    size_t done = 0;
    // A short write goes on from done. When a later write fails, the bytes already appended stay
    // in the file although the result is false.
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            ok = false;
        } else {
            done += static_cast<size_t>(n);
        }
    }
    ::close(fd);
    return ok;
}

}  // namespace skalor::platform
