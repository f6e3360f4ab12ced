/*
 * Shows a plain system message box and appends bytes to a file, passing UTF-16 strings straight to
 * the wide-character Win32 calls.
 */
#include <windows.h>

#include "platform/file_append.h"
#include "platform/message_box.h"

namespace skalor::platform {

namespace {
const wchar_t* Wide(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
}  // namespace

void ShowSystemMessageBox(const std::u16string& text) {
    ::MessageBoxW(nullptr, Wide(text), nullptr, MB_OK);
}

bool AppendToFile(const std::u16string& path, const std::string& bytes) {
    // OPEN_ALWAYS creates a missing file and opens an existing one; share mode 0 makes the open
    // fail while another handle holds the file.
    HANDLE file = ::CreateFileW(Wide(path), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = ::SetFilePointer(file, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER;
    DWORD written = 0;
    ok = ok && ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
    ::CloseHandle(file);
    return ok;
}

}  // namespace skalor::platform
