/*
 * Reports the file version of the module this code runs in, the Windows version and the text of
 * system error codes, and forwards two calls to the IP helper library. The functions share no
 * state. A failure shows in the result itself: nullopt, a default OsVersion or an empty text.
 */
#include <windows.h>

#include "platform/system_info.h"

namespace skalor::platform {
namespace {

HMODULE ThisModule() {
    HMODULE module = nullptr;
    // The address of a function in this code finds the module that holds it, which in a DLL is not
    // the host program. The reference count stays unchanged, so no FreeLibrary is owed.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ThisModule), &module);
    return module;
}

}  // namespace

std::optional<std::array<uint32_t, 2>> ModuleFileVersion() {
    HMODULE module = ThisModule();
    HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16) /* RT_VERSION */);
    if (!info) return std::nullopt;
    HGLOBAL handle = LoadResource(module, info);
    if (!handle) return std::nullopt;
    const auto* data = static_cast<const unsigned char*>(LockResource(handle));
    DWORD size = SizeofResource(module, info);
    std::optional<std::array<uint32_t, 2>> result;
    // The two words lie at offsets 48 and 52, so the last one ends at byte 56; a shorter resource
    // gives nullopt.
    if (data && size >= 56) {
        uint32_t ms, ls;
        memcpy(&ms, data + 48, 4);
        memcpy(&ls, data + 52, 4);
        result = std::array<uint32_t, 2>{ms, ls};
    }
    FreeResource(handle);
    return result;
}

OsVersion QueryOsVersion() {
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!GetVersionExW(&info)) return {};
#pragma GCC diagnostic pop
    return {info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion};
}

std::string SystemErrorText(uint32_t code) {
    char* buffer = nullptr;
    // The system allocates the buffer and stores its address through the cast pointer; LocalFree
    // below must release it.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
    // An unknown code leaves the text empty. Otherwise the line end and full stop are trimmed:
    // "Access is denied." plus CR LF becomes "Access is denied".
    std::string text(buffer ? buffer : "", n);
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (static_cast<unsigned char>(text.back()) <= ' ' || text.back() == '.')) text.pop_back();
    return text;
}

namespace {

// iphlpapi is loaded for each call and freed again: it may be missing on old systems.
template <typename Fn, typename... Args>
std::optional<uint32_t> CallIpHelper(const char* name, Args... args) {
    HMODULE lib = LoadLibraryW(L"iphlpapi.dll");
    if (!lib) return std::nullopt;
    std::optional<uint32_t> result;
    // nullopt means the library or the function is missing; otherwise the result is the function's
    // own code, with 0 for success.
    if (FARPROC proc = GetProcAddress(lib, name)) result = reinterpret_cast<Fn>(reinterpret_cast<void*>(proc))(args...);
    FreeLibrary(lib);
    return result;
}

}  // namespace

// size goes in as the table's room in bytes and comes back as the room needed when that was too
// small.
std::optional<uint32_t> CallGetIpNetTable(void* table, uint32_t* size, bool sorted) {
    using Fn = DWORD(WINAPI*)(void*, ULONG*, BOOL);
    static_assert(sizeof(ULONG) == sizeof(uint32_t));
    return CallIpHelper<Fn>("GetIpNetTable", table, reinterpret_cast<ULONG*>(size), BOOL(sorted));
}

std::optional<uint32_t> CallDeleteIpNetEntry(const void* row) {
    using Fn = DWORD(WINAPI*)(const void*);
    return CallIpHelper<Fn>("DeleteIpNetEntry", row);
}

}  // namespace skalor::platform

namespace skalor::platform {
uint32_t InvalidParameterError() { return ERROR_INVALID_PARAMETER; }
}  // namespace skalor::platform
