// The portable stand-in for VariantChangeTypeEx over the payload types, with the locale's decimal separator.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "addin77/conversions.h"
#include "addin77/host_value.h"
#include "addin77/time_text.h"
#include "driver/value.h"
#include "platform/locale.h"

namespace skalor::addin77 {

namespace {

// The types whose payload is a plain whole number. VtBool, VtCy and VtError use the same field but
// are left out, so callers must treat them separately.
bool IsInteger(uint16_t vt) {
    switch (vt) {
    case VtI1: case VtI2: case VtI4: case VtI8: case VtUi1: case VtUi2: case VtUi4: case VtUi8: case VtInt:
    case VtUint:
        return true;
    default:
        return false;
    }
}

// Copies char by char, which is right for ASCII only; the callers pass digits and date
// punctuation.
std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Numeric text: spaces around, a sign, digits with the locale's decimal separator, an exponent.
std::optional<double> ParseNumber(const std::u16string& text) {
    // The text is rebuilt in ASCII with a point, the one form std::from_chars reads whatever the
    // locale. With a comma as separator, " +1,5e3 " becomes "1.5e3" and gives 1500.
    const std::u16string decimal = platform::UserTimeTextRules().decimalSeparator;
    size_t i = 0, end = text.size();
    while (i < end && text[i] == u' ') ++i;
    while (end > i && text[end - 1] == u' ') --end;
    std::string ascii;
    bool digits = false;
    if (i < end && (text[i] == u'+' || text[i] == u'-')) ascii += static_cast<char>(text[i++]);
    auto takeDigits = [&] {
        bool any = false;
        while (i < end && text[i] >= u'0' && text[i] <= u'9') ascii += static_cast<char>(text[i++]), any = true;
        return any;
    };
    digits = takeDigits();
    // Digits may stand on either side of the separator, so ",5" and "5," both pass, but a
    // separator alone does not. An empty separator is skipped because it would match anywhere.
    if (!decimal.empty() && text.compare(i, decimal.size(), decimal) == 0) {
        i += decimal.size();
        ascii += '.';
        digits |= takeDigits();
    }
    if (!digits) return std::nullopt;
    if (i < end && (text[i] == u'e' || text[i] == u'E')) {
        ascii += 'e';
        ++i;
        if (i < end && (text[i] == u'+' || text[i] == u'-')) ascii += static_cast<char>(text[i++]);
        if (!takeDigits()) return std::nullopt;
    }
    // Anything left over refuses the whole text, such as the inner space of "12 3".
    if (i != end) return std::nullopt;
    // std::from_chars accepts a minus but no plus. The digits found above guarantee that ascii is
    // not empty.
    if (ascii[0] == '+') ascii.erase(0, 1);
    double v = 0;
    const auto r = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
    if (r.ec != std::errc() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// The value as a number, where it has one.
std::optional<double> NumberOf(const HostValue& v) {
    // A true VtBool counts as -1, its payload.
    if (IsInteger(v.vt) || v.vt == VtBool) return static_cast<double>(v.integer);
    switch (v.vt) {
    case VtEmpty:
        return 0.0;
    case VtR4: case VtR8: case VtDate:
        return v.real;
    case VtCy:
        return static_cast<double>(v.integer) / 10000.0;
    case VtBstr:
        return ParseNumber(v.text);
    default:
        return std::nullopt;
    }
}

std::u16string NumberText(double v, int precision) {
    char buf[40];
    // %G drops trailing zeros and turns to an exponent for large values: at 15 digits 0.1 stays
    // "0.1" and 1e20 becomes "1E+20".
    std::snprintf(buf, sizeof buf, "%.*G", precision, v);
    std::u16string out;
    for (const char* p = buf; *p; ++p) {
        if (*p == '.') {
            out += platform::UserTimeTextRules().decimalSeparator;
        } else {
            out += static_cast<char16_t>(*p);
        }
    }
    return out;
}

std::u16string CurrencyText(int64_t scaled) {
    const bool negative = scaled < 0;
    // Negated as unsigned, since the lowest int64_t has no positive counterpart.
    const uint64_t m = negative ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
    std::u16string out = Widen(std::to_string(m / 10000));
    // Adding 10000 keeps the leading zeros: a remainder of 500 gives "10500", then "0500", and
    // "05" once the trailing zeros go.
    std::string fraction = std::to_string(10000 + m % 10000).substr(1);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) out += platform::UserTimeTextRules().decimalSeparator + Widen(fraction);
    return negative ? u"-" + out : out;
}

std::u16string DateText(double days) {
    const DateParts p = FromDate(Date{days});
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.year, p.month, p.day);
    const bool wholeDay = p.hour == 0 && p.minute == 0 && p.second == 0;
    // A time on day zero is written without its date, while day zero at midnight keeps the date,
    // so the result is never empty.
    if (std::trunc(days) == 0 && !wholeDay) return TimeOfDayText(Date{days});
    return Widen(buf) + (wholeDay ? u"" : u" " + TimeOfDayText(Date{days}));
}

std::optional<HostValue> ToText(const HostValue& v) {
    // True becomes "-1" and false "0", not words.
    if (IsInteger(v.vt) || v.vt == VtBool) return HostValue::Bstr(Widen(std::to_string(v.integer)));
    switch (v.vt) {
    case VtEmpty:
        return HostValue::Bstr(u"");
    case VtBstr:
        return v;
    case VtR4:
        // Seven digits hide the noise of a float held in a double: 0.1f is about 0.100000001490116
        // there but reads "0.1".
        return HostValue::Bstr(NumberText(v.real, 7));
    case VtR8:
        return HostValue::Bstr(NumberText(v.real, 15));
    case VtCy:
        return HostValue::Bstr(CurrencyText(v.integer));
    // Written as a negated comparison so that NaN is refused too, before FromDate sees it.
    case VtDate:
        // Years 100 to 9999, as automation dates go.
        if (!(std::fabs(v.real) < 2958466.0) || v.real < -657434.0 || !FromDate(Date{v.real}).Valid()) {
            return std::nullopt;
        }
        return HostValue::Bstr(DateText(v.real));
    default:
        return std::nullopt;
    }
}

bool EqualsIgnoringCase(const std::u16string& a, std::u16string_view b) {
    return platform::UpperCase(a) == platform::UpperCase(b);
}

}  // namespace

std::optional<int32_t> RoundToLong(double v) {
    if (!std::isfinite(v)) return std::nullopt;
    const double r = std::nearbyint(v);  // a half to the even neighbour
    // Tested after rounding: 2147483647.4 still fits, while 2147483647.5 rounds up and is refused.
    if (r < -2147483648.0 || r > 2147483647.0) return std::nullopt;
    return static_cast<int32_t>(r);
}

std::optional<int64_t> RoundToCurrency(double v) {
    if (!std::isfinite(v)) return std::nullopt;
    const double r = std::nearbyint(v * 10000.0);
    // The upper bound is 2^63 itself, which int64_t cannot hold, hence >=; the lower bound -2^63
    // does fit. A product that overflowed to infinity is refused here as well.
    if (r < -9.2233720368547758e18 || r >= 9.2233720368547758e18) return std::nullopt;
    return static_cast<int64_t>(r);
}

std::optional<int32_t> CurrencyToLong(int64_t scaled) {
    // Whole units, a half to even, without going through a double.
    int64_t q = scaled / 10000, r = scaled % 10000;
    // Turns truncation into rounding down, so that one rule serves both signs. For -15000, q = -1
    // and r = -5000 become q = -2 and r = 5000; q is even, so the result is -2. For 35000, q = 3
    // is odd and goes up to 4.
    if (r < 0) r += 10000, --q;
    if (r > 5000 || (r == 5000 && (q & 1))) ++q;
    if (q < INT32_MIN || q > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(q);
}

std::optional<HostValue> PortableCoercion(const HostValue& value, uint16_t target) {
    if (target == VtBstr) return ToText(value);
    // Text other than these two words falls through to the number reading below, so "2" is true
    // and "yes" does not convert.
    if (value.vt == VtBstr && target == VtBool) {
        const std::u16string t = value.text;
        if (EqualsIgnoringCase(t, u"True")) return HostValue::Bool(true);
        if (EqualsIgnoringCase(t, u"False")) return HostValue::Bool(false);
    }
    // VtEmpty joins the integers because its payload is 0.
    const bool integer = IsInteger(value.vt) || value.vt == VtBool || value.vt == VtEmpty;
    switch (target) {
    case VtI4: {
        if (integer) {
            if (value.integer < INT32_MIN || value.integer > INT32_MAX) return std::nullopt;
            return HostValue::I4(static_cast<int32_t>(value.integer));
        }
        if (value.vt == VtCy) {
            const auto l = CurrencyToLong(value.integer);
            return l ? std::optional(HostValue::I4(*l)) : std::nullopt;
        }
        const auto n = NumberOf(value);
        if (!n) return std::nullopt;
        const auto l = RoundToLong(*n);
        return l ? std::optional(HostValue::I4(*l)) : std::nullopt;
    }
    case VtBool: {
        // Currency is tested unrounded, so even 0.0001 is true.
        if (integer || value.vt == VtCy) return HostValue::Bool(value.integer != 0);
        const auto n = NumberOf(value);
        return n ? std::optional(HostValue::Bool(*n != 0)) : std::nullopt;
    }
    case VtR8: {
        const auto n = NumberOf(value);
        return n ? std::optional(HostValue::R8(*n)) : std::nullopt;
    }
    case VtCy: {
        if (value.vt == VtCy) return value;
        if (integer) {
            // Bounded before the multiplication, which could otherwise overflow a signed integer.
            if (value.integer > INT64_MAX / 10000 || value.integer < INT64_MIN / 10000) return std::nullopt;
            return HostValue::Cy(value.integer * 10000);
        }
        const auto n = NumberOf(value);
        if (!n) return std::nullopt;
        const auto c = RoundToCurrency(*n);
        return c ? std::optional(HostValue::Cy(*c)) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

}  // namespace skalor::addin77
