// Where the driver keeps its settings, under the current user.
#pragma once

namespace skalor {

inline constexpr char16_t kParamKey[] = u"\\SOFTWARE\\Velmar\\Skalor\\Param";

}  // namespace skalor
