// Where the driver keeps its settings, under the current user.
#pragma once

namespace skalor {

inline constexpr char16_t kParamKey[] = u"\\SOFTWARE\\Velmar\\Skalor\\Param";
inline constexpr char16_t kLogicalDevicesKey[] = u"\\SOFTWARE\\Velmar\\Skalor\\Logical Devices";
inline constexpr char16_t kGroupsOfSearchingKey[] = u"\\SOFTWARE\\Velmar\\Skalor\\GroupsOfSeaching";

}  // namespace skalor
