/*
 * Reads the setting from the environment at each call; unset and empty both give nullopt.
 */
#include <cstdlib>

#include "platform/udp_socket.h"

namespace skalor::platform {

std::optional<std::string> BroadcastAddressSetting() {
    const char* v = std::getenv("SKALOR_BROADCAST_ADDR");
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

}  // namespace skalor::platform
