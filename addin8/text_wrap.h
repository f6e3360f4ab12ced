// Line wrapping of 8-bit goods names and descriptions to the widths of the device's fields.
#pragma once
#include <cstddef>
#include <string>

namespace skalor::addin8 {

// Inserts CR LF breaks so that a line is cut at the last blank, '-' or TAB seen once it runs past width, and
// keeps that character at its end. A word longer than width is not split, text inside quotes is never broken,
// and a CR LF in the text always breaks. Double-byte characters of the ANSI page count as two columns and are
// never cut in two.
std::string WrapToWidth(const std::string& text, size_t width);

// The text up to the first CR LF (all of it when there is none), removed from text with that CR LF.
std::string NextTextLine(std::string& text);

}  // namespace skalor::addin8
