/*
 * Converts text between UTF-16 and the system's ANSI code page. Each direction calls the Win32
 * converter twice, first without a buffer to learn the length, then to fill a string of exactly
 * that length. Empty input and a failed first call both give an empty string.
 */
#include <windows.h>

#include "platform/codepage.h"

namespace skalor::platform {

uint32_t AnsiCodePage() { return GetACP(); }

std::string ToAnsi(const std::u16string& text) {
    if (text.empty()) return {};
    auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    // No best-fit substitutes: a character the page cannot hold becomes '?'.
    int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, int(text.size()), nullptr, 0, "?", nullptr);
    std::string out(n > 0 ? n : 0, '\0');
    if (n > 0) WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, int(text.size()), out.data(), n, "?", nullptr);
    return out;
}

std::u16string FromAnsi(const std::string& bytes) {
    if (bytes.empty()) return {};
    int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    std::u16string out(n > 0 ? n : 0, u'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, bytes.data(), int(bytes.size()), reinterpret_cast<wchar_t*>(out.data()), n);
    return out;
}

}  // namespace skalor::platform
