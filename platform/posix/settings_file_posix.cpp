// The file system under the settings file store on POSIX systems.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "platform/settings_file_io.h"

namespace skalor::platform::settings_file {
namespace {

namespace fs = std::filesystem;

// Owns the descriptor AcquireLock has locked, so the exclusion lasts as long as this object.
class FdLock : public Lock {
public:
    explicit FdLock(int fd) : fd_(fd) {}
    ~FdLock() override { ::close(fd_); }  // closing releases the lock

private:
    int fd_;
};

std::string SystemText(int error) { return std::strerror(error); }

// write() may take only a part: if it takes 6 of 10 bytes, the next call starts at offset 6 with 4
// left. Empty bytes succeed without a call.
bool WriteFully(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The name stays in the file's own folder, because the rename() in ReplaceContent cannot cross
// file systems. The generator is seeded once per process; its 64 bits become 16 hex digits, lowest
// four bits first.
std::string TempName(const fs::path& file) {
    static std::mt19937_64 random{std::random_device{}() ^ (uint64_t(::getpid()) << 32)};
    static const char digits[] = "0123456789abcdef";
    uint64_t v = random();
    std::string s = file.string() + ".tmp-";
    for (int i = 0; i < 16; ++i, v >>= 4) s += digits[v & 15];
    return s;
}

// When the temporary file cannot be given the old file's owner (a writer who is not the owner), the old
// file is rewritten in place, as the only way to keep its owner; the lock keeps other runs out meanwhile.
bool RewriteInPlace(const fs::path& file, const std::string& bytes, std::string& reason) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = "the settings file " + Quoted(file) + " cannot be written: " + SystemText(errno);
        return false;
    }
    // Truncating first keeps the tail of a longer old text from surviving behind a shorter new
    // one. The chain stops at the first step that fails.
    bool ok = ::ftruncate(fd, 0) == 0 && WriteFully(fd, bytes) && ::fsync(fd) == 0;
    if (!ok) reason = "the settings file " + Quoted(file) + " cannot be written: " + SystemText(errno);
    ::close(fd);
    return ok;
}

}  // namespace

// Waits without limit for the lock; null means it was not obtained. flock() belongs to the opened
// file, not to its path, so lockFile must not be the file ReplaceContent renames over: a later run
// would lock the new file while the old lock still stands.
std::unique_ptr<Lock> AcquireLock(const fs::path& lockFile) {
    std::error_code ec;
    if (lockFile.has_parent_path()) fs::create_directories(lockFile.parent_path(), ec);
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return nullptr;
        }
    }
    return std::make_unique<FdLock>(fd);
}

// Missing stands for ENOENT alone and leaves reason untouched; after Failed, bytes is empty and
// reason is set.
ReadResult ReadRegularFile(const fs::path& file, std::string& bytes, std::string& reason) {
    bytes.clear();
    // Not blocking: a FIFO in the file's place must not hang the caller.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return ReadResult::Missing;
        reason = "the settings file " + Quoted(file) + " cannot be read: " + SystemText(errno);
        return ReadResult::Failed;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        reason = "the settings file " + Quoted(file) +
                 (S_ISDIR(st.st_mode) ? " is a folder, not a file" : " is not a regular file");
        ::close(fd);
        return ReadResult::Failed;
    }
    // Straight into the string, sized for the whole file and a byte more to see the end (or a file that grew).
    size_t size = 0;
    // For a 100-byte file the buffer is 101: one read brings 100 bytes and the next, with one byte
    // free, finds the end. If the file grew and fills all 101, the buffer doubles to 202.
    bytes.resize(static_cast<size_t>(st.st_size > 0 ? st.st_size : 0) + 1);
    for (;;) {
        if (size == bytes.size()) bytes.resize(2 * size);
        const ssize_t n = ::read(fd, bytes.data() + size, bytes.size() - size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            reason = "the settings file " + Quoted(file) + " cannot be read: " + SystemText(errno);
            ::close(fd);
            bytes.clear();
            return ReadResult::Failed;
        }
        if (n == 0) break;
        size += static_cast<size_t>(n);
    }
    ::close(fd);
    bytes.resize(size);
    return ReadResult::Ok;
}

// Compares block by block without loading the whole file. A file that cannot be opened or read
// counts as different; an empty regular file holds empty bytes.
bool Holds(const fs::path& file, std::string_view bytes) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) == bytes.size();
    char buffer[4096];
    size_t at = 0;
    while (same) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            same = n == 0 && at == bytes.size();
            break;
        }
        const auto got = static_cast<size_t>(n);
        // The length test comes before memcmp(), so a file that grew after fstat() cannot carry
        // the comparison past the end of bytes.
        same = got <= bytes.size() - at && std::memcmp(buffer, bytes.data() + at, got) == 0;
        at += got;
    }
    ::close(fd);
    return same;
}

bool MayWrite(const fs::path& file, std::string& reason) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return true;  // missing: made anew
    // A file that nobody may write is kept as it is, by root too.
    if ((st.st_mode & 0222) == 0) {
        reason = "the settings file " + Quoted(file) + " is read-only: the changes are not saved";
        return false;
    }
    // access() would let root write a 0444 file, hence the mode test before it. Another user's
    // 0644 file passes that test and is refused here for an ordinary user.
    if (::access(file.c_str(), W_OK) != 0) {
        reason = "the settings file " + Quoted(file) + " may not be written (" + SystemText(errno) +
                 "): the changes are not saved";
        return false;
    }
    return true;
}

// Builds the new content in a temporary file beside the old one, gives it the old owner and mode,
// syncs it and renames it over the old name, so that a reader opening the path during the rename
// gets either the whole old file or the whole new one.
bool ReplaceContent(const fs::path& file, const std::string& bytes, std::string& reason) {
    if (!CreateFolderOf(file, reason)) return false;
    struct stat old {};
    const bool existed = ::stat(file.c_str(), &old) == 0;
    const std::string temp = TempName(file);
    // O_EXCL refuses a name already taken. A replacement stays at 0600 until it gets the old mode,
    // so its content is never more open than before; a new file gets 0666 less the umask.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, existed ? 0600 : 0666);
    if (fd < 0) {
        reason = "the settings file " + Quoted(file) + " cannot be replaced: " + SystemText(errno);
        return false;
    }
    // Only for use while fd is open; the failures after close() clean up by themselves. The error
    // text is made before the call, so close() and unlink() cannot change the errno it reports.
    auto fail = [&](const std::string& what) {
        reason = "the settings file " + Quoted(file) + " cannot be replaced: " + what;
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    };
    if (existed) {
        struct stat mine {};
        const bool sameOwner = ::fstat(fd, &mine) == 0 && mine.st_uid == old.st_uid && mine.st_gid == old.st_gid;
        if (!sameOwner && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
            ::close(fd);
            ::unlink(temp.c_str());
            return RewriteInPlace(file, bytes, reason);
        }
        // Set after fchown(), which may clear the set-user-ID and set-group-ID bits that 07777
        // includes.
        if (::fchmod(fd, old.st_mode & 07777) != 0) return fail(SystemText(errno));
    }
    // Synced before the rename, so the settings name is not moved to data still waiting to reach
    // the disk.
    if (!WriteFully(fd, bytes) || ::fsync(fd) != 0) return fail(SystemText(errno));
    if (::close(fd) != 0) {
        reason = "the settings file " + Quoted(file) + " cannot be replaced: " + SystemText(errno);
        ::unlink(temp.c_str());
        return false;
    }
    if (::rename(temp.c_str(), file.c_str()) != 0) {
        reason = "the settings file " + Quoted(file) + " cannot be replaced: " + SystemText(errno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace skalor::platform::settings_file
