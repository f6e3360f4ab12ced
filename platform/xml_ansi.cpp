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
    // ASCII as it is; anything else through UTF-16, in one piece per run of other characters.
    size_t i = 0;
    while (i < utf8.size()) {
        const size_t start = i;
        while (i < utf8.size() && static_cast<uint8_t>(utf8[i]) < 0x80) ++i;
        out.append(utf8, start, i - start);
        const size_t other = i;
        while (i < utf8.size() && static_cast<uint8_t>(utf8[i]) >= 0x80) ++i;
        if (i > other) AppendAnsi(FromUtf8(std::string(utf8.substr(other, i - other))), out);
    }
}

}  // namespace skalor::platform
