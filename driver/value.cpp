#include "driver/value.h"

#include <cmath>

namespace skalor {

namespace {

// Days from 1 January of year 1 (proleptic Gregorian) to the given date; 1899-12-30 is the automation epoch.
int64_t DayNumber(int y, int m, int d) {
    // Shift the year to start in March, so that the leap day comes last.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

const int64_t kEpoch = DayNumber(1899, 12, 30);

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

bool DateParts::Valid() const {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
    const int days = kDays[month - 1] + (month == 2 && IsLeap(year));
    return day <= days && hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60;
}

Date ToDate(const DateParts& p) {
    if (!p.Valid()) return {};
    const double days = static_cast<double>(DayNumber(p.year, p.month, p.day) - kEpoch);
    const double time = (p.hour * 3600 + p.minute * 60 + p.second) / 86400.0;
    // Before the epoch the fraction counts away from zero, as the automation date does.
    return {days < 0 ? days - time : days + time};
}

namespace {

// The automation range: 0100-01-01 00:00:00 to 9999-12-31 23:59:59.999...
constexpr double kFirstDay = -657434;
constexpr double kPastLastDay = 2958466;

// Parts of a date in range, its time of day counted in units of 1/perDay of a day with the given rounding.
DateParts PartsOf(Date date, int64_t perDay, int64_t (*round)(double), int64_t unitsPerSecond) {
    double whole = std::trunc(date.days);
    int64_t units = round(std::fabs(date.days - whole) * static_cast<double>(perDay));
    if (units >= perDay) {
        units -= perDay;
        whole += date.days < 0 ? -1 : 1;
    }
    const int64_t seconds = units / unitsPerSecond;
    DateParts p;
    CivilFromDays(static_cast<int64_t>(whole) + kEpoch, p.year, p.month, p.day);
    p.hour = static_cast<int>(seconds / 3600);
    p.minute = static_cast<int>(seconds / 60 % 60);
    p.second = static_cast<int>(seconds % 60);
    return p;
}

int64_t Nearest(double x) { return std::llround(x); }

bool InRange(Date date) { return std::isfinite(date.days) && date.days > kFirstDay - 1 && date.days < kPastLastDay; }

}  // namespace

DateParts FromDate(Date date) {
    if (!InRange(date)) return {};
    DateParts p = PartsOf(date, 86400, Nearest, 1);
    return p.Valid() ? p : DateParts{};
}

std::optional<DateParts> PutDateParts(Date date) {
    if (!InRange(date)) return std::nullopt;
    const DateParts p = PartsOf(date, 86400000, Nearest, 1000);
    if (!p.Valid()) return std::nullopt;
    return p;
}

}  // namespace skalor
