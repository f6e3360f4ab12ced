// The time of day as text in the user's locale, both ways.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "driver/value.h"

namespace skalor::addin77 {

// The time of day of a date in the user's long time format, rounded to the second; the date is not shown.
std::u16string TimeOfDayText(Date date);

// A time of day read by the user's separators and designators: [marker] hours [sep minutes [sep seconds
// [decimal milliseconds]]] [marker, when none came first], spaces before every part and at the end. The
// result has no date part; nullopt when the text is no time of day.
std::optional<Date> ParseTimeOfDay(std::u16string_view text);

}  // namespace skalor::addin77
