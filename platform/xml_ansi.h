// Text to the system's ANSI code page at the rate the XML reader needs: each character's bytes are found once
// by the code-page layer and kept, so a large document costs a table lookup per character.
#pragma once
#include <string>
#include <string_view>

namespace skalor::platform {

// Appends the ANSI bytes of NUL-terminated UTF-8 text (what expat delivers), as ToAnsi(FromUtf8(text)) gives
// them.
void AppendAnsiOfUtf8(const char* utf8, std::string& out);

}  // namespace skalor::platform
