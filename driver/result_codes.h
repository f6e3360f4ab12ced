// The text of a result code: 0 success, 1..255 the device's error byte, negative the driver's own codes.
#pragma once
#include <cstdint>
#include <string_view>

namespace skalor {

// A code without a text gives "Неизвестная ошибка".
std::u16string_view ResultCodeText(int32_t code);

}  // namespace skalor
