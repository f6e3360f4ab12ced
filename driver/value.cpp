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
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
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

DateParts FromDate(Date date) {
    double whole = std::trunc(date.days);
    int64_t seconds = std::llround(std::fabs(date.days - whole) * 86400.0);
    if (seconds >= 86400) {
        seconds -= 86400;
        whole += date.days < 0 ? -1 : 1;
    }
    DateParts p;
    CivilFromDays(static_cast<int64_t>(whole) + kEpoch, p.year, p.month, p.day);
    p.hour = static_cast<int>(seconds / 3600);
    p.minute = static_cast<int>(seconds / 60 % 60);
    p.second = static_cast<int>(seconds % 60);
    return p;
}

}  // namespace skalor
