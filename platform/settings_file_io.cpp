/*
 * Turns a path into quoted UTF-8 for error texts and makes sure its parent folder exists.
 */
#include "platform/settings_file_io.h"

namespace skalor::platform::settings_file {

namespace fs = std::filesystem;

std::string Quoted(const fs::path& file) {
    const std::u8string s = file.u8string();
    return "\"" + std::string(s.begin(), s.end()) + "\"";
}

bool CreateFolderOf(const fs::path& file, std::string& reason) {
    std::error_code ec;
    if (!file.has_parent_path() || fs::is_directory(file.parent_path(), ec)) return true;
    fs::create_directories(file.parent_path(), ec);
    // The folder's presence decides, not ec: another process may have created it in the meantime.
    if (fs::is_directory(file.parent_path(), ec)) return true;
    reason = "the folder of the settings file " + Quoted(file) + " cannot be created";
    return false;
}

}  // namespace skalor::platform::settings_file
