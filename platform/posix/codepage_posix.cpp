#include "platform/codepage.h"

namespace skalor::platform {

// Without a system code page the driver behaves as on a Russian Windows.
uint32_t AnsiCodePage() { return 1251; }
std::string ToAnsi(const std::u16string& text) { return ToCp1251(text); }
std::u16string FromAnsi(const std::string& bytes) { return FromCp1251(bytes); }

}  // namespace skalor::platform
