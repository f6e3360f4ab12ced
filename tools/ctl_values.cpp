/*
 * Converts command-line text to driver values and driver values to text. ParseValue picks a parser
 * by the member's type, and each parser writes value only on success and reason only on failure.
 * FormatValue goes the other way, choosing by the type the value holds. The parsers must use up
 * the whole text, so trailing characters make it invalid. Integers and currency amounts are built
 * in unsigned arithmetic with the limits tested before a step could wrap. The functions share no
 * state and need no order of calls.
 */
#include "tools/ctl_values.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

#include "platform/codepage.h"

namespace skalor::ctl {

namespace {

// A plain comparison takes negative chars too, such as the bytes of UTF-8 letters, which
// std::isdigit must not be given without a cast.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

enum class IntResult { Ok, NotANumber, OutOfRange };

// An optional sign, then one or more decimal digits and nothing else.
IntResult ParseInteger(std::string_view text, int64_t lo, int64_t hi, int64_t& out) {
    bool negative = false;
    size_t i = 0;
    // Steps past the sign while noting it. A sign with nothing after it is caught on the next
    // line.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return IntResult::NotANumber;
    uint64_t magnitude = 0;
    bool tooBig = false;
    for (; i < text.size(); ++i) {
        if (!IsDigit(text[i])) return IntResult::NotANumber;
        // Tested before the multiplication, so magnitude stays near 10 * 2^40 at most and cannot
        // wrap. The scan goes on after an overflow, so that a long run of digits ending in a
        // letter is reported as not a number rather than out of range.
        if (magnitude > (uint64_t{1} << 40)) tooBig = true;  // far beyond any range asked for
        if (!tooBig) magnitude = magnitude * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    if (tooBig) return IntResult::OutOfRange;
    const int64_t v = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    if (v < lo || v > hi) return IntResult::OutOfRange;
    out = v;
    return IntResult::Ok;
}

// Both 32-bit ranges fit in int64_t, so one parser serves the two types. 4294967295 is accepted as
// unsigned and out of range as signed; for unsigned, "-1" is out of range while "-0" gives 0.
bool ParseLong(std::string_view text, bool isUnsigned, Value& value, std::string& reason) {
    const int64_t lo = isUnsigned ? 0 : std::numeric_limits<int32_t>::min();
    const int64_t hi = isUnsigned ? std::numeric_limits<uint32_t>::max() : std::numeric_limits<int32_t>::max();
    int64_t v = 0;
    switch (ParseInteger(text, lo, hi, v)) {
    case IntResult::Ok:
        if (isUnsigned) {
            // The cast selects the alternative that Value holds, and FormatValue later reads it
            // back by that type.
            value = static_cast<uint32_t>(v);
        } else {
            value = static_cast<int32_t>(v);
        }
        return true;
    case IntResult::NotANumber:
        reason = Quoted(text) + " is not a whole number";
        return false;
    case IntResult::OutOfRange:
        reason = Quoted(text) + " is out of range";
        return false;
    }
    return false;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Ignores case for ASCII letters only; other bytes must match exactly.
bool SameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

// Only -1 stands for true among the numbers; "1" is refused, and the reason lists what is
// accepted.
bool ParseBool(std::string_view text, Value& value, std::string& reason) {
    if (SameWord(text, "true") || text == "-1") {
        value = true;
        return true;
    }
    if (SameWord(text, "false") || text == "0") {
        value = false;
        return true;
    }
    reason = Quoted(text) + " is not true, false, -1 or 0";
    return false;
}

bool ParseDouble(std::string_view text, Value& value, std::string& reason) {
    std::string_view body = text;
    if (!body.empty() && body[0] == '+') body.remove_prefix(1);
    // from_chars takes no '+', and neither infinities nor NaN belong on a command line: the number starts
    // with a digit or a '.', after a '-' at most. The rest of its grammar is the C locale's strtod without
    // hexadecimal.
    std::string_view digits = body;
    // The sizes are equal only if no '+' was removed. For "+-5" the '-' therefore stays in place,
    // is no digit, and the text is refused.
    if (!digits.empty() && digits[0] == '-' && body.size() == text.size()) digits.remove_prefix(1);
    const bool plain = !digits.empty() && (IsDigit(digits[0]) || digits[0] == '.');
    double v = 0;
    if (plain) {
        const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
        // The number must reach the end of the text, so "1.5x" is not a number. "1e999" is read to
        // its end but does not fit a double, and gets the out-of-range message.
        if (end == body.data() + body.size()) {
            if (ec == std::errc::result_out_of_range) {
                reason = Quoted(text) + " is out of range";
                return false;
            }
            if (ec == std::errc() && std::isfinite(v)) {
                value = v;
                return true;
            }
        }
    }
    reason = Quoted(text) + " is not a number";
    return false;
}

// The largest positive amount, counted in ten-thousandths.
constexpr uint64_t kCurrencyMaxMagnitude = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

bool ParseCurrency(std::string_view text, Value& value, std::string& reason) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    uint64_t whole = 0;
    size_t wholeDigits = 0;
    bool tooBig = false;
    for (; i < text.size() && IsDigit(text[i]); ++i, ++wholeDigits) {
        // whole may grow only while it is at most 922337203685477, the whole part of the largest
        // amount. That keeps the multiplication far from wrapping; the exact limit is tested once
        // the fraction is known.
        if (whole > kCurrencyMaxMagnitude / 10000) tooBig = true;
        if (!tooBig) whole = whole * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    uint64_t fraction = 0;
    size_t fractionDigits = 0;
    bool inexact = false;
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && IsDigit(text[i]); ++i, ++fractionDigits) {
            // Four decimals are kept. Later ones must be zero: "1.50000" is accepted, "1.00001" is
            // marked inexact.
            if (fractionDigits < 4) {
                fraction = fraction * 10 + static_cast<uint64_t>(text[i] - '0');
            } else if (text[i] != '0') {
                inexact = true;
            }
        }
    }
    // One digit on either side of the point is enough: ".5" and "5." pass, "." and "-" do not.
    if (i != text.size() || wholeDigits + fractionDigits == 0) {
        reason = Quoted(text) + " is not a decimal number";
        return false;
    }
    if (inexact) {
        reason = Quoted(text) + " has more than 4 decimal places";
        return false;
    }
    // Scales a short fraction to ten-thousandths: "12.5" has fraction 5 after one digit, which
    // becomes 5000, for a magnitude of 125000.
    for (size_t k = fractionDigits; k < 4; ++k) fraction *= 10;
    // Within int64 the most negative count is one more than the most positive one.
    const uint64_t limit = kCurrencyMaxMagnitude + (negative ? 1 : 0);
    // The same as whole * 10000 + fraction > limit, rearranged so that nothing wraps. For
    // -922337203685477.5808 the right side is 922337203685477 and the amount just fits; without
    // the minus the limit is one lower, the quotient drops to 922337203685476 and it is refused.
    if (tooBig || whole > (limit - fraction) / 10000) {
        reason = Quoted(text) + " is out of range";
        return false;
    }
    const uint64_t magnitude = whole * 10000 + fraction;
    Currency c;
    // Negated while still unsigned, because the most negative amount has a magnitude that int64_t
    // cannot hold as a positive number.
    c.scaled = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    value = c;
    return true;
}

// Exactly n digits at text[at].
bool Digits(std::string_view text, size_t at, size_t n, int& out) {
    // The length is checked before a character is read; out is written only when the digits are
    // complete.
    if (at + n > text.size()) return false;
    int v = 0;
    for (size_t k = 0; k < n; ++k) {
        if (!IsDigit(text[at + k])) return false;
        v = v * 10 + (text[at + k] - '0');
    }
    out = v;
    return true;
}

bool ParseDate(std::string_view text, Value& value, std::string& reason) {
    DateParts p;
    const bool withTime = text.size() == 19;
    // The length test comes first, so the fixed positions read after it lie inside the text.
    // Two-digit fields need their leading zero: "2024-3-5" is refused.
    bool ok = (text.size() == 10 || withTime) && Digits(text, 0, 4, p.year) && text[4] == '-' &&
              Digits(text, 5, 2, p.month) && text[7] == '-' && Digits(text, 8, 2, p.day);
    if (ok && withTime) {
        ok = text[10] == ' ' && Digits(text, 11, 2, p.hour) && text[13] == ':' && Digits(text, 14, 2, p.minute) &&
             text[16] == ':' && Digits(text, 17, 2, p.second);
    }
    if (!ok) {
        reason = Quoted(text) + " is not of the form YYYY-MM-DD or YYYY-MM-DD HH:MM:SS";
        return false;
    }
    // Digits in the right places are not yet a date: "2023-02-30" gets this far and is refused
    // here.
    if (!p.Valid()) {
        reason = Quoted(text) + " is not a date and time that exist";
        return false;
    }
    value = ToDate(p);
    return true;
}

bool ParseText(std::string_view text, Value& value, std::string& reason) {
    const std::string bytes(text);
    // An encoded surrogate would reach the driver as a lone UTF-16 unit.
    if (!platform::IsValidUtf8(bytes)) {
        reason = "the text is not valid UTF-8";
        return false;
    }
    // Converted only after the validity check above. An empty text is a value like the others.
    value = platform::FromUtf8(bytes);
    return true;
}

}  // namespace

bool ParseValue(VType type, std::string_view text, Value& value, std::string& reason) {
    switch (type) {
    case VType::Long:
        return ParseLong(text, false, value, reason);
    case VType::ULong:
        return ParseLong(text, true, value, reason);
    case VType::Bool:
        return ParseBool(text, value, reason);
    case VType::Double:
        return ParseDouble(text, value, reason);
    case VType::Currency:
        return ParseCurrency(text, value, reason);
    case VType::Date:
        return ParseDate(text, value, reason);
    case VType::Text:
        return ParseText(text, value, reason);
    }
    // Reached only for a type outside the cases above, since each of them returns.
    reason = "a value of an unknown type";
    return false;
}

std::string DescribeType(VType type) {
    switch (type) {
    case VType::Long:
        return "a long integer (-2147483648..2147483647)";
    case VType::ULong:
        return "an unsigned long integer (0..4294967295)";
    case VType::Bool:
        return "a boolean (true, false, -1 or 0)";
    case VType::Double:
        return "a number (such as 1.5 or -2e3, '.' before the decimals)";
    case VType::Currency:
        return "a currency amount (such as 12.5 or -0.0001, at most 4 decimals)";
    case VType::Date:
        return "a date (YYYY-MM-DD or YYYY-MM-DD HH:MM:SS)";
    case VType::Text:
        return "a text (UTF-8)";
    }
    return "a value";
}

std::string FormatCurrency(Currency value) {
    // The sign is kept apart from the digits: for -0.5 the whole part is 0 and would lose it.
    const bool negative = value.scaled < 0;
    const uint64_t magnitude =
        negative ? uint64_t{0} - static_cast<uint64_t>(value.scaled) : static_cast<uint64_t>(value.scaled);
    std::string text = negative ? "-" : "";
    text += std::to_string(magnitude / 10000);
    uint64_t fraction = magnitude % 10000;
    if (fraction != 0) {
        char digits[5];
        // The leading zeros carry the place value: 12.05 is 120500, its fraction 500 prints as
        // "0500" and is trimmed to "05". A fraction other than 0 leaves at least one digit.
        std::snprintf(digits, sizeof digits, "%04u", static_cast<unsigned>(fraction));
        std::string f = digits;
        f.erase(f.find_last_not_of('0') + 1);
        text += '.';
        text += f;
    }
    return text;
}

std::string FormatDouble(double value) {
    // The shortest text that reads back as the same double; to_chars knows no locale.
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc()) return "?";
    // to_chars writes no terminating zero, so the string is built from the range it filled.
    return std::string(buffer, end);
}

std::string FormatDate(Date value) {
    const DateParts p = FromDate(value);
    char text[64];
    if (p.hour == 0 && p.minute == 0 && p.second == 0) {
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", p.year, p.month, p.day);
    } else {
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute,
                      p.second);
    }
    return text;
}

// Each std::get must name the type that TypeOf reported; a mismatch would throw
// std::bad_variant_access.
std::string FormatValue(const Value& value) {
    switch (TypeOf(value)) {
    case VType::Long:
        return std::to_string(std::get<int32_t>(value));
    case VType::ULong:
        return std::to_string(std::get<uint32_t>(value));
    case VType::Bool:
        return std::get<bool>(value) ? "true" : "false";
    case VType::Double:
        return FormatDouble(std::get<double>(value));
    case VType::Currency:
        return FormatCurrency(std::get<Currency>(value));
    case VType::Date:
        return FormatDate(std::get<Date>(value));
    case VType::Text:
        return platform::ToUtf8(std::get<std::u16string>(value));
    }
    return {};
}

}  // namespace skalor::ctl
