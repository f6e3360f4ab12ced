// Conversions between automation text (UTF-16) and 8-bit text.
#pragma once
#include <cstdint>
#include <string>

namespace skalor::platform {

// Windows-1251, built in and the same on every system: the fixed Russian texts of logs and messages.
std::string ToCp1251(const std::u16string& text);
std::u16string FromCp1251(const std::string& bytes);
// UTF-8 (what the source literals and the terminal use) to and from UTF-16.
std::u16string FromUtf8(const std::string& text);
std::string ToUtf8(const std::u16string& text);
// Well-formed UTF-8: no broken or overlong sequence, no encoded surrogate, nothing past U+10FFFF.
bool IsValidUtf8(const std::string& text);

// The system's ANSI code page: Windows' active one there; elsewhere the page that SKALOR_ANSI_CODEPAGE names,
// read at the first use, else Windows-1251.
uint32_t AnsiCodePage();
// One byte per character of a single-byte page, one or two on a double-byte one; a character the page cannot
// hold becomes '?'.
std::string ToAnsi(const std::u16string& text);
std::u16string FromAnsi(const std::string& bytes);
#ifndef _WIN32
// Reads SKALOR_ANSI_CODEPAGE again. For tests; not while another thread converts.
void ReloadAnsiCodePage();
#endif

}  // namespace skalor::platform
