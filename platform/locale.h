// The user's locale as far as the 1C:Enterprise 7.7 adapter needs it: upper-casing, the separators and
// designators of a time of day, the long time format. Windows asks the user's default locale; elsewhere the
// rules are fixed: a colon and a point, "AM" and "PM", 24 hours with two digits each.
#pragma once
#include <string>
#include <string_view>

namespace skalor::platform {

// Upper case by the locale's rules; Latin and Cyrillic letters at least.
std::u16string UpperCase(std::u16string_view text);

struct TimeTextRules {
    std::u16string timeSeparator;
    std::u16string decimalSeparator;
    std::u16string am, pm;  // may be empty
};
TimeTextRules UserTimeTextRules();

// A time of day (hour 0..23) in the user's long time format.
std::u16string FormatLongTime(int hour, int minute, int second);

}  // namespace skalor::platform
