// Small facts of the running system: module version, OS version, error texts, the IPv4 ARP table.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace skalor::platform {

// The fixed file version of the module this code is linked into (the DLL, not the host), as the 8 bytes at
// offset 48 of its version resource: the most significant double word, then the least. Empty when the
// module has no version resource.
std::optional<std::array<uint32_t, 2>> ModuleFileVersion();

// The system's platform id and version (major, minor).
struct OsVersion {
    uint32_t platformId = 0;
    uint32_t major = 0;
    uint32_t minor = 0;
};
OsVersion QueryOsVersion();

// The system's message for an error code, ANSI bytes, trailing blanks, line breaks and dots removed.
std::string SystemErrorText(uint32_t code);

// The ARP table calls, loaded at run time. nullopt when the library or the entry point is missing.
std::optional<uint32_t> CallGetIpNetTable(void* table, uint32_t* size, bool sorted);
std::optional<uint32_t> CallDeleteIpNetEntry(const void* row);

}  // namespace skalor::platform

namespace skalor::platform {

// The system's code for "invalid parameter" (87 on Windows, EINVAL elsewhere), for SystemErrorText.
uint32_t InvalidParameterError();

}  // namespace skalor::platform
