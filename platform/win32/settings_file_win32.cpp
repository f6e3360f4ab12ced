// The file system under the settings file store on Windows (the registry is the system's store there; the
// file store serves skalorctl's --settings and the tests).
#include <windows.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "platform/settings_file_io.h"

namespace skalor::platform::settings_file {
namespace {

namespace fs = std::filesystem;

class HandleLock : public Lock {
public:
    explicit HandleLock(HANDLE h) : h_(h) {}
    ~HandleLock() override { CloseHandle(h_); }  // closing releases the lock

private:
    HANDLE h_;
};

}  // namespace

std::unique_ptr<Lock> AcquireLock(const fs::path& lockFile) {
    std::error_code ec;
    if (lockFile.has_parent_path()) fs::create_directories(lockFile.parent_path(), ec);
    // The share modes let other processes open the file too, so that they get as far as LockFileEx
    // and wait there instead of failing here.
    HANDLE h = CreateFileW(lockFile.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    OVERLAPPED at{};
    // Without LOCKFILE_FAIL_IMMEDIATELY the call blocks until the present holder lets go. It locks
    // the one byte at offset 0, which need not exist, so an empty lock file will do.
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {
        CloseHandle(h);
        return nullptr;
    }
    return std::make_unique<HandleLock>(h);
}

ReadResult ReadRegularFile(const fs::path& file, std::string& bytes, std::string& reason) {
    bytes.clear();
    std::error_code ec;
    const fs::file_status st = fs::status(file, ec);
    // Tested before ec, because a missing file may set ec as well and is not an error here.
    if (st.type() == fs::file_type::not_found) return ReadResult::Missing;
    if (ec || st.type() != fs::file_type::regular) {
        reason = "the settings file " + Quoted(file) +
                 (st.type() == fs::file_type::directory ? " is a folder, not a file" : " is not a regular file");
        return ReadResult::Failed;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        // The file may have gone since the status call; that still counts as Missing.
        if (!fs::exists(file, ec) && !ec) return ReadResult::Missing;
        reason = "the settings file " + Quoted(file) + " cannot be read";
        return ReadResult::Failed;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        reason = "the settings file " + Quoted(file) + " cannot be read";
        return ReadResult::Failed;
    }
    return ReadResult::Ok;
}

bool Holds(const fs::path& file, std::string_view bytes) {
    std::error_code ec;
    if (fs::status(file, ec).type() != fs::file_type::regular || ec) return false;
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    char buffer[4096];
    size_t at = 0;
    while (in) {
        in.read(buffer, sizeof buffer);
        const auto got = static_cast<size_t>(in.gcount());
        // at never exceeds bytes.size(), so the subtraction cannot wrap. With 5000 expected bytes
        // the rounds bring 4096 and 904; a longer file fails as soon as got passes the rest.
        if (got > bytes.size() - at || std::memcmp(buffer, bytes.data() + at, got) != 0) return false;
        at += got;
    }
    return !in.bad() && at == bytes.size();
}

bool MayWrite(const fs::path& file, std::string& reason) {
    // Only the read-only attribute refuses. A file that is missing or whose attributes cannot be
    // read passes, and it is left to the write itself to fail.
    const DWORD attributes = GetFileAttributesW(file.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        reason = "the settings file " + Quoted(file) + " is read-only: the changes are not saved";
        return false;
    }
    return true;
}

// Writes a temporary file beside the target and moves it over the target, so a failed write leaves
// the old content in place. The same folder keeps the move on one volume.
bool ReplaceContent(const fs::path& file, const std::string& bytes, std::string& reason) {
    if (!CreateFolderOf(file, reason)) return false;
    std::error_code ec;
    static std::mt19937_64 random{std::random_device{}() ^
                                  uint64_t(std::chrono::steady_clock::now().time_since_epoch().count())};
    fs::path temp = file;
    temp += ".tmp-" + std::to_string(random());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        // The flush above brings out errors of buffered data, such as a full disk, before this
        // test. The file is closed first because Windows does not remove one this stream holds
        // open.
        if (!out.good()) {
            out.close();
            fs::remove(temp, ec);
            reason = "the settings file " + Quoted(file) + " cannot be replaced";
            return false;
        }
    }
    // A reader holding the file open can make the replace fail for a moment.
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(temp.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
        // Attempts 0 to 50 make 51 tries with 50 pauses of 10 ms, so a lasting failure takes at
        // least half a second to report.
        if (attempt >= 50) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    fs::remove(temp, ec);
    reason = "the settings file " + Quoted(file) + " cannot be replaced";
    return false;
}

}  // namespace skalor::platform::settings_file
