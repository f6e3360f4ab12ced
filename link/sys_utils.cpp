/*
 * Unrelated helpers: three wrap platform calls and choose a result for when the call or the data
 * is unavailable, one tests the system version, and one parses numbers without throwing on bad
 * text.
 */
#include "link/sys_utils.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/system_info.h"

namespace skalor {

TFileVersion GetFileVersion() {
    TFileVersion v;
    if (auto words = platform::ModuleFileVersion()) {
        // Each word packs two numbers, high half first: 0x00020005 gives Major 2, Minor 5.
        v.Major = uint16_t((*words)[0] >> 16);
        v.Minor = uint16_t((*words)[0] & 0xFFFF);
        v.Release = uint16_t((*words)[1] >> 16);
        v.Build = uint16_t((*words)[1] & 0xFFFF);
    }
    return v;
}

uint32_t GetIpNetTableDyn(void* table, uint32_t* size, bool sorted) {
    if (auto status = platform::CallGetIpNetTable(table, size, sorted)) return *status;
    if (table && size && *size >= sizeof(uint32_t)) std::memset(table, 0, sizeof(uint32_t));
    return kErrorNotSupported;
}

uint32_t DeleteIpNetEntryDyn(const void* row) { return platform::CallDeleteIpNetEntry(row).value_or(0); }

bool IsLegacyPlatform() {
    platform::OsVersion v = platform::QueryOsVersion();
    return v.platformId == 0 && v.major == 4 && v.minor == 0;
}

double ParseFloatDef(const std::string& text, double def) {
    // Either separator is accepted: the first "." and then the first "," become the one separator.
    std::string s = text;
    if (auto dot = s.find('.'); dot != std::string::npos) s[dot] = '.';
    // "1,5" becomes "1.5". "1,2.3" becomes "1.2.3", where parsing stops early, so the default is
    // returned.
    if (auto comma = s.find(','); comma != std::string::npos) s[comma] = '.';
    size_t begin = s.find_first_not_of(" \t");
    size_t end = s.find_last_not_of(" \t");
    if (begin == std::string::npos) return def;
    const char* first = s.data() + begin;
    const char* last = s.data() + end + 1;
    // std::from_chars accepts no leading plus, so it is skipped here; a lone "+" leaves nothing
    // and gives the default.
    if (*first == '+') ++first;
    if (first == last) return def;
    // Only digits, one separator, a sign and an exponent make a number; no "inf" or "nan".
    for (const char* p = first; p != last; ++p)
        if (!std::strchr("0123456789.-+eE", *p)) return def;
    double value = 0;
    auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    // The whole text must be used up: "12e" stops after 12 and gives the default, as does "1e999",
    // which is out of range.
    if (ec != std::errc() || ptr != last || !std::isfinite(value)) return def;
    return value;
}

}  // namespace skalor
