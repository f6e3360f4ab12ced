// skalorctl's values: command-line text to the driver's automation values and back. Everything here is
// independent of the process locale: numbers are read and written in the C locale's form only.
#pragma once
#include <string>
#include <string_view>

#include "driver/value.h"

namespace skalor::ctl {

// Reads text as a value of the type. On failure returns false and says why in reason (the text quoted).
//   Long      optional sign and decimal digits, -2147483648..2147483647
//   ULong     optional sign and decimal digits, 0..4294967295
//   Bool      true or false (case ignored), -1 or 0
//   Double    a finite decimal number, optional exponent: 1.5, -2e3, .5
//   Currency  optional sign, digits, optional '.' and decimals, read exactly in ten-thousandths; a fifth or
//             later decimal that is not 0 is refused (the value would not be exact)
//   Date      YYYY-MM-DD or YYYY-MM-DD HH:MM:SS, a date and time that exist
//   Text      valid UTF-8, taken as given
bool ParseValue(VType type, std::string_view text, Value& value, std::string& reason);

// What a value of the type looks like, for messages: "a long integer (-2147483648..2147483647)".
std::string DescribeType(VType type);

// A value as skalorctl prints it: texts as UTF-8, booleans true/false, numbers in the C locale's form
// (currency and doubles without trailing zeros), dates as YYYY-MM-DD, with " HH:MM:SS" unless midnight.
std::string FormatValue(const Value& value);

// The single forms, for the tests and for callers that know the type.
std::string FormatCurrency(Currency value);
std::string FormatDouble(double value);
std::string FormatDate(Date value);

}  // namespace skalor::ctl
