// Fixed locale rules where there is no Windows locale.
#include <cstdio>

#include "platform/locale.h"

namespace skalor::platform {

std::u16string UpperCase(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out) {
        if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x430 && c <= 0x44F)) {
            c = static_cast<char16_t>(c - 0x20);
        } else if (c >= 0x450 && c <= 0x45F) {  // ѐ to џ, ё among them
            c = static_cast<char16_t>(c - 0x50);
        } else if (c == 0xFF) {
            c = 0x178;
        } else if (c == 0x4CF) {
            c = 0x4C0;
        } else if (c >= 0x460 && c <= 0x4FF && !(c >= 0x482 && c <= 0x489) && c != 0x4C0) {
            // The Cyrillic pairs beyond the basic letters, ґ among them: the small letter second, but for the
            // run from U+04C1 where it comes first.
            const bool smallIsEven = c >= 0x4C1 && c <= 0x4CE;
            if ((c & 1) != smallIsEven) c = static_cast<char16_t>(c - 1);
        }
    }
    return out;
}

TimeTextRules UserTimeTextRules() { return {u":", u".", u"AM", u"PM"}; }

std::u16string FormatLongTime(int hour, int minute, int second) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", hour, minute, second);
    return std::u16string(buf, buf + std::char_traits<char>::length(buf));
}

}  // namespace skalor::platform
