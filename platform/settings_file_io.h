// What the settings file store needs of the file system, one backend per system: reading a regular file,
// a lock between processes, and replacing the file atomically without changing its mode or owner.
#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace skalor::platform::settings_file {

// Held for its lifetime: no other process holds the same lock meanwhile.
class Lock {
public:
    virtual ~Lock() = default;
};

// Waits for the lock named by lockFile (created when missing). nullptr when it cannot be created, for
// example in a folder the user may not write, where no writer can replace the settings file either.
std::unique_ptr<Lock> AcquireLock(const std::filesystem::path& lockFile);

enum class ReadResult { Ok, Missing, Failed };
// The whole content of a regular file; Failed with a reason for a folder, a FIFO, a device or a read error.
ReadResult ReadRegularFile(const std::filesystem::path& file, std::string& bytes, std::string& reason);

// Whether the file is a regular file that holds exactly these bytes, read a piece at a time: a file that
// has not changed is told so without room for a second copy of it.
bool Holds(const std::filesystem::path& file, std::string_view bytes);

// False with a reason when the file exists and the user may not write it, or nobody may.
bool MayWrite(const std::filesystem::path& file, std::string& reason);

// Puts bytes in place of the file: a new file written in full, then renamed over it, with the old file's
// mode and owner. Creates the missing folders. False with a reason on failure; the old file is then intact.
bool ReplaceContent(const std::filesystem::path& file, const std::string& bytes, std::string& reason);

// Shared by the backends: the file's name as their reasons quote it (UTF-8), and the missing folders above the
// file created, false with a reason when they cannot be.
std::string Quoted(const std::filesystem::path& file);
bool CreateFolderOf(const std::filesystem::path& file, std::string& reason);

}  // namespace skalor::platform::settings_file
