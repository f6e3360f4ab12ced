// The device's general settings: decimal point, clock and its formats, language, scale number, sound,
// currency rate; the PLU handling switches; the advertising line; the beep and the restoring of parameters.
#include <bit>
#include <cmath>
#include <limits>

#include "driver/bindings.h"

namespace skalor::bind {

namespace {

// Byte offsets into StatusRecord. The date takes bytes 21 to 23 and the time 24 to 26, directly
// before the date format at 27, so a write longer than three bytes would spill into the next
// field.
constexpr size_t kScalesNumber = 14;
constexpr size_t kDate = status::kDate;  // day, month, year - 2000
constexpr size_t kTime = 24;             // hour, minute, second
constexpr size_t kDateFormat = 27;
constexpr size_t kTimeFormat = 28;
constexpr size_t kLanguage = 29;
constexpr size_t kPointPosition = 30;
constexpr size_t kCurrencyRate = 54;  // IEEE-754 single
constexpr uint8_t kReclameWidth = 22;

// The automation date of day zero, 30 December 1899: what a time of day alone counts from.
constexpr DateParts kDayZero{1899, 12, 30};

// The bytes run day, month, year, the reverse of DateParts: 5, 3, 24 reads as 5 March 2024. Bytes
// that make no real date, such as a zero month, give date 0 through ToDate.
Value GetDate(TSkalor& s) {
    const uint8_t* d = &s.StatusRecord[kDate];
    return ToDate({2000 + d[2], d[1], d[0]});
}
// Changes the record only; method 30 is bound to these same three bytes. A refused value leaves
// them untouched and sets ParamOutOfRange, which the next command reports.
void PutDate(TSkalor& s, const Value& v) {
    const auto p = PutDateParts(std::get<Date>(v));
    if (!p) return s.RefusePut();
    uint8_t* d = &s.StatusRecord[kDate];
    d[0] = static_cast<uint8_t>(p->day);
    d[1] = static_cast<uint8_t>(p->month);
    // The record holds two digits of the year: 2024 is stored as 24, and GetDate adds the 2000
    // back.
    d[2] = static_cast<uint8_t>(p->year % 100);
}

Value GetTime(TSkalor& s) {
    const uint8_t* t = &s.StatusRecord[kTime];
    // ToDate rejects the year 0 of a default DateParts, so without a real day every time would
    // read as 0. Day zero adds no whole days: 12:30:00 gives 45000 / 86400, about 0.5208.
    DateParts p = kDayZero;
    p.hour = t[0];
    p.minute = t[1];
    p.second = t[2];
    return ToDate(p);
}
// The day part is dropped, yet it must still lie in the range PutDateParts accepts. Rounding to
// the millisecond first keeps a double just short of 10:15:30 from becoming 10:15:29, while
// 10:15:30.7 still stores 30.
void PutTime(TSkalor& s, const Value& v) {
    const auto p = PutDateParts(std::get<Date>(v));
    if (!p) return s.RefusePut();
    uint8_t* t = &s.StatusRecord[kTime];
    t[0] = static_cast<uint8_t>(p->hour);
    t[1] = static_cast<uint8_t>(p->minute);
    t[2] = static_cast<uint8_t>(p->second);
}

Value GetCurrencyCourse(TSkalor& s) {
    // Widening to double is exact, but the put has already narrowed the value, so 0.1 reads back
    // as about 0.1000000015.
    return static_cast<double>(std::bit_cast<float>(LoadLE(&s.StatusRecord[kCurrencyRate], 4)));
}
// Sent as a single: a value that would go out as an infinity or a NaN is refused.
void PutCurrencyCourse(TSkalor& s, const Value& v) {
    const double x = std::get<double>(v);
    // Checked while still a double, because narrowing an out-of-range value is undefined in C++.
    // 1e39 is refused; a tiny value such as 1e-50 passes and is stored as 0.
    if (!std::isfinite(x) || std::fabs(x) > std::numeric_limits<float>::max()) return s.RefusePut();
    // The bits are stored low byte first: 1.0 is 0x3F800000 and becomes 00 00 80 3F.
    StoreLE(&s.StatusRecord[kCurrencyRate], 4, std::bit_cast<uint32_t>(static_cast<float>(x)));
}

// The device keeps the inverse of the free-price switch.
int32_t SetFreePriceMode(TSkalor& s) { return s.RunCommand(0x89, std::string(1, static_cast<char>(s.FreePriceON ^ 1))); }

// Putting a property and sending it are separate steps: property 32 fills the date bytes, method
// 30 sends them. Offset and size must therefore agree between the two rows. Method 330 has its own
// function because its byte goes out inverted: FreePriceON 1 is sent as 0.
const MemberBinding kRows[] = {
    Prop(29, StatusLong<kPointPosition, 1>, PutStatusLong<kPointPosition, 1, 0, 255>),
    Prop(32, GetDate, PutDate),
    Prop(33, GetTime, PutTime),
    Prop(75, StatusLong<kDateFormat, 1>, PutStatusLong<kDateFormat, 1, 0, 255>),
    Prop(77, StatusLong<kTimeFormat, 1>, PutStatusLong<kTimeFormat, 1, 0, 255>),
    Prop(38, StatusLong<kLanguage, 1>, PutStatusLong<kLanguage, 1, 0, 255>),
    Prop(271, StatusLong<kScalesNumber, 1>, PutStatusLong<kScalesNumber, 1, 0, 255>),
    Prop(60, Flag<&TSkalor::SoundON>, PutFlag<&TSkalor::SoundON>),
    Prop(73, GetCurrencyCourse, PutCurrencyCourse),
    Prop(154, Flag<&TSkalor::ChangePLUPriceON>, PutFlag<&TSkalor::ChangePLUPriceON>),
    Prop(162, Flag<&TSkalor::WritingPLUON>, PutFlag<&TSkalor::WritingPLUON>),
    Prop(185, Flag<&TSkalor::ResetPLUafterPrintON>, PutFlag<&TSkalor::ResetPLUafterPrintON>),
    Prop(201, Flag<&TSkalor::RecordKeepingON>, PutFlag<&TSkalor::RecordKeepingON>),
    Prop(326, Flag<&TSkalor::FreePriceON>, PutFlag<&TSkalor::FreePriceON>),
    Prop(452, Flag<&TSkalor::PrintONPLUSelectionProp>, PutFlag<&TSkalor::PrintONPLUSelectionProp>),
    Prop(449, Long<&TSkalor::UseGroupCodeAsProp>, PutLong<&TSkalor::UseGroupCodeAsProp, 0, 255>),
    Prop(460, Long<&TSkalor::ResetPLUbyTimerProp>, PutLong<&TSkalor::ResetPLUbyTimerProp, 0, 255>),
    Prop(139, Text<&TSkalor::ReclameString>, PutText<&TSkalor::ReclameString>),

    Method(67, Send<0x13>),
    Method(70, Send<0x17>),
    Method(28, SendStatus<0x20, kPointPosition, 1>),
    Method(31, SendStatus<0x21, kTime, 3>),
    Method(30, SendStatus<0x22, kDate, 3>),
    Method(78, SendStatus<0x23, kTimeFormat, 1>),
    Method(76, SendStatus<0x24, kDateFormat, 1>),
    Method(87, SendStatus<0x25, kScalesNumber, 1>),
    Method(85, SendStatus<0x26, kLanguage, 1>),
    Method(82, SendField<0x2A, &TSkalor::SoundON>),
    Method(102, SendStatus<0x2B, kCurrencyRate, 4>),
    Method(217, Send<0x80>),
    Method(218, SendField<0x81, &TSkalor::ChangePLUPriceON>),
    Method(219, Send<0x82>),
    Method(220, SendField<0x83, &TSkalor::WritingPLUON>),
    Method(221, Send<0x84>),
    Method(222, SendField<0x85, &TSkalor::ResetPLUafterPrintON>),
    Method(223, Send<0x86>),
    Method(224, SendField<0x87, &TSkalor::RecordKeepingON>),
    Method(329, Send<0x88>),
    Method(330, SetFreePriceMode),
    Method(455, Send<0x8A>),
    Method(456, SendField<0x8B, &TSkalor::PrintONPLUSelectionProp>),
    Method(453, Send<0x8C>),
    Method(454, SendField<0x8D, &TSkalor::UseGroupCodeAsProp>),
    Method(458, Send<0x8E>),
    Method(459, SendField<0x8F, &TSkalor::ResetPLUbyTimerProp>),
    Method(178, Send<0x96>),
    Method(179, SendText<0x97, &TSkalor::ReclameString, kReclameWidth>),
    Method(180, SendText<0x98, &TSkalor::ReclameString, kReclameWidth>),
};

}  // namespace

// The span refers to the static table, so it stays valid while the program runs and the caller
// owns nothing.
std::span<const MemberBinding> SettingBindings() { return kRows; }

}  // namespace skalor::bind
