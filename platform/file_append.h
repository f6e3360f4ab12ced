// Appends bytes to a file named by automation text, creating it when missing.
#pragma once
#include <string>

namespace skalor::platform {

// The file is open only for this call and not shared with other writers meanwhile. False when it cannot be
// opened or created, or the write fails; nothing is ever truncated.
bool AppendToFile(const std::u16string& path, const std::string& bytes);

}  // namespace skalor::platform
