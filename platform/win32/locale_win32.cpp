// The user's default locale.
#include <windows.h>

#include "platform/locale.h"

namespace skalor::platform {

namespace {

std::u16string LocaleText(LCTYPE type) {
    wchar_t buf[80];
    // The count includes the closing zero, so n - 1 drops it: "AM" gives 3 and yields two
    // characters. Text that does not fit in 80 with its zero fails and yields an empty string.
    const int n = GetLocaleInfoW(LOCALE_USER_DEFAULT, type, buf, 80);
    return n > 0 ? std::u16string(reinterpret_cast<const char16_t*>(buf), n - 1) : std::u16string();
}

}  // namespace

std::u16string UpperCase(std::u16string_view text) {
    std::u16string out(text);
    if (!out.empty()) CharUpperBuffW(reinterpret_cast<LPWSTR>(out.data()), static_cast<DWORD>(out.size()));
    return out;
}

TimeTextRules UserTimeTextRules() {
    return {LocaleText(LOCALE_STIME), LocaleText(LOCALE_SDECIMAL), LocaleText(LOCALE_S1159), LocaleText(LOCALE_S2359)};
}

std::u16string FormatLongTime(int hour, int minute, int second) {
    SYSTEMTIME t{};
    t.wYear = 2000;
    t.wMonth = 1;
    t.wDay = 1;
    t.wHour = static_cast<WORD>(hour);
    t.wMinute = static_cast<WORD>(minute);
    t.wSecond = static_cast<WORD>(second);
    wchar_t buf[80];
    // An hour, minute or second out of range makes the call fail, and the result is empty; the
    // date fields are ignored for a time.
    const int n = GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &t, nullptr, buf, 80);
    return n > 0 ? std::u16string(reinterpret_cast<const char16_t*>(buf), n - 1) : std::u16string();
}

}  // namespace skalor::platform
