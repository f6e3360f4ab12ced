#include "platform/xml_ansi.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/codepage.h"

namespace skalor::platform {

namespace {

constexpr uint16_t kUnknown = 0xFFFF;  // not looked up yet
constexpr uint16_t kLonger = 0xFFFE;   // more than one byte: converted each time

// The one-byte form of each character of the basic plane, learnt from ToAnsi as characters come.
class AnsiTable {
public:
    AnsiTable() { bytes_.fill(kUnknown); }

    void Append(char16_t c, std::string& out) {
        uint16_t b = bytes_[c];
        if (b == kUnknown) {
            const std::string a = ToAnsi(std::u16string(1, c));
            b = a.size() == 1 ? static_cast<uint8_t>(a[0]) : kLonger;
            bytes_[c] = b;
        }
        if (b == kLonger) {
            out += ToAnsi(std::u16string(1, c));
        } else {
            out.push_back(static_cast<char>(b));
        }
    }

private:
    std::array<uint16_t, 0x10000> bytes_;
};

AnsiTable& Table() {
    // One per code page in force; the ANSI page does not change while a program runs.
    static std::once_flag once;
    static std::unique_ptr<AnsiTable> table;
    std::call_once(once, [] { table = std::make_unique<AnsiTable>(); });
    return *table;
}

bool IsHigh(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c < 0xE000; }

void AppendPair(char16_t high, char16_t low, std::string& out) { out += ToAnsi(std::u16string{high, low}); }

}  // namespace

void AppendAnsi(std::u16string_view text, std::string& out) {
    AnsiTable& table = Table();
    out.reserve(out.size() + text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (IsHigh(c) && i + 1 < text.size() && IsLow(text[i + 1])) {
            AppendPair(c, text[++i], out);
        } else {
            table.Append(c, out);
        }
    }
}

void AppendAnsiOfUtf8(std::string_view utf8, std::string& out) {
    // Expat's text is well-formed UTF-8: each sequence decodes to one character.
    AnsiTable& table = Table();
    for (size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<uint8_t>(utf8[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        const size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        if (i + n > utf8.size()) break;
        char32_t c = b & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) c = c << 6 | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
        i += n;
        if (c < 0x10000) {
            table.Append(static_cast<char16_t>(c), out);
        } else {
            c -= 0x10000;
            AppendPair(static_cast<char16_t>(0xD800 + (c >> 10)), static_cast<char16_t>(0xDC00 + (c & 0x3FF)), out);
        }
    }
}

}  // namespace skalor::platform
