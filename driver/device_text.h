// Text between the application (UTF-16) and the scale (one byte per character in the device's code page),
// and the fixed-width text fields of the command frames.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace skalor {

// Cuts text to width bytes or fills it up to width with fill.
std::string PadStr(const std::string& text, char fill, uint8_t width);

// The code page id in force: the CodePage setting when it is set (>= 0), else the device's UCodePage.
int32_t DeviceCodePage(int32_t codePageSetting, uint8_t uCodePage);

// Whether the id has a table of its own; every other id uses the system's ANSI code page for the whole text.
bool HasDeviceTable(int32_t codePageId);

// Neither fails: what a table lacks goes through the system's ANSI code page, unit by unit or byte by byte.
std::string TextToDevice(int32_t codePageId, const std::u16string& text);
std::u16string TextFromDevice(int32_t codePageId, const std::string& bytes);

// The bytes of each character of text in the order TextToDevice writes them; their concatenation is
// TextToDevice's result. A character is a code unit for a table id; for the system page, whose characters
// may take more than one byte, a surrogate pair is one when the page converts it as one.
std::vector<std::string> DeviceCharacters(int32_t codePageId, const std::u16string& text);

// Whole characters while they fit in width bytes, then zero bytes up to width: a cut never leaves half of a
// multi-byte character in the field.
std::string FitCharacters(const std::vector<std::string>& characters, uint8_t width);

// A text field as sent: the text in the device page, cut or zero-filled to width bytes.
std::string DeviceField(int32_t codePageId, const std::u16string& text, uint8_t width);
// A text field as received: the bytes before the first zero, at most width of them.
std::u16string FieldText(int32_t codePageId, const uint8_t* data, uint8_t width);

}  // namespace skalor
