// The two documents the driver hands to 1C:Enterprise 8: its parameters and its additional actions.
#pragma once
#include <string>
#include <string_view>

namespace skalor::addin8 {

// The document of that name ("Settings" or "Actions", case ignored) as the module keeps it: Windows-1251 bytes
// under an XML declaration that names UTF-8. Throws std::out_of_range for any other name.
std::string LoadResourceText(std::string_view name);

}  // namespace skalor::addin8
