#include <cstring>

#include "platform/system_info.h"

namespace skalor::platform {

// Without a version resource the module reports the version it was built as.
std::optional<std::array<uint32_t, 2>> ModuleFileVersion() {
    return std::array<uint32_t, 2>{(uint32_t(SKALOR_VERSION_MAJOR) << 16) | uint32_t(SKALOR_VERSION_MINOR),
                                   (uint32_t(SKALOR_VERSION_PATCH) << 16) | uint32_t(SKALOR_VERSION_TWEAK)};
}

// Platform id 2 (the NT family) keeps every caller on its ordinary path.
OsVersion QueryOsVersion() { return {2, 10, 0}; }

std::string SystemErrorText(uint32_t code) {
    std::string text = std::strerror(int(code));
    while (!text.empty() && (static_cast<unsigned char>(text.back()) <= ' ' || text.back() == '.')) text.pop_back();
    return text;
}

// There is no ARP table call here: the table is unavailable.
std::optional<uint32_t> CallGetIpNetTable(void*, uint32_t*, bool) { return std::nullopt; }
std::optional<uint32_t> CallDeleteIpNetEntry(const void*) { return std::nullopt; }

}  // namespace skalor::platform

#include <cerrno>

namespace skalor::platform {
uint32_t InvalidParameterError() { return EINVAL; }
}  // namespace skalor::platform
