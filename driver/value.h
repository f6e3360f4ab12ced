// The values that automation members take and give, apart from COM: the COM layer and skalorctl convert
// their own forms (VARIANT, BSTR, command-line text) to these at their boundary only.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace skalor {

// The type of a member's value as the type library declares it.
enum class VType : uint8_t { Long, ULong, Bool, Double, Currency, Date, Text };

// The automation currency: a count of ten-thousandths.
struct Currency {
    int64_t scaled = 0;
    friend bool operator==(Currency, Currency) = default;
};

// The automation date: days since 30 December 1899, the fraction the time of day.
struct Date {
    double days = 0;
    friend bool operator==(Date, Date) = default;
};

// One alternative per VType, in the same order.
using Value = std::variant<int32_t, uint32_t, bool, double, Currency, Date, std::u16string>;

constexpr VType TypeOf(const Value& v) { return static_cast<VType>(v.index()); }

// A calendar date and time; Valid() tells whether the parts make a real date of the automation range,
// the years 100 to 9999.
struct DateParts {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool Valid() const;
};
Date ToDate(const DateParts& parts);  // an invalid date gives 0
DateParts FromDate(Date date);        // rounded to the nearest second; outside the range: all parts 0
// A date as a put hands it to the device: rounded to the millisecond, then truncated to the second. Nothing
// for a value that is not finite or lies outside the years 100 to 9999.
std::optional<DateParts> PutDateParts(Date date);

}  // namespace skalor
