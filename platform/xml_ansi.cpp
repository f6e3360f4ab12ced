#include "platform/xml_ansi.h"

#include <array>
#include <cstdint>

#include "platform/codepage.h"

namespace skalor::platform {

namespace {

constexpr uint16_t kUnknown = 0xFFFF;  // not looked up yet
constexpr uint16_t kLonger = 0xFFFE;   // more than one byte: converted each time

// The one-byte form of each character of the basic plane, learnt from ToAnsi as characters come.
class AnsiTable {
public:
    AnsiTable() { bytes_.fill(kUnknown); }

    // The byte of c, or kLonger; looked up once per character.
    uint16_t Byte(char16_t c) {
        const uint16_t b = bytes_[c];
        return b != kUnknown ? b : Learn(c);
    }

    void Append(char16_t c, std::string& out) {
        const uint16_t b = Byte(c);
        if (b == kLonger) {
            out += ToAnsi(std::u16string(1, c));
        } else {
            out.push_back(static_cast<char>(b));
        }
    }

private:
    uint16_t Learn(char16_t c) {
        const std::string a = ToAnsi(std::u16string(1, c));
        const uint16_t b = a.size() == 1 ? static_cast<uint8_t>(a[0]) : kLonger;
        bytes_[c] = b;
        return b;
    }

    std::array<uint16_t, 0x10000> bytes_;
};

AnsiTable& Table() {
    // The ANSI page does not change while a program runs.
    static AnsiTable table;
    return table;
}


void AppendPair(char16_t high, char16_t low, std::string& out) { out += ToAnsi(std::u16string{high, low}); }

}  // namespace

void AppendAnsiOfUtf8(const char* utf8, std::string& out) {
    // Expat's text is well-formed UTF-8: each sequence decodes to one character.
    AnsiTable& table = Table();
    for (;;) {
        const char* run = utf8;
        while (static_cast<uint8_t>(*utf8) - 1u < 0x7Fu) ++utf8;
        out.append(run, utf8);
        const auto b = static_cast<uint8_t>(*utf8);
        if (b == 0) return;
        const size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        char32_t c = b & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            const auto next = static_cast<uint8_t>(utf8[k]);
            if (next == 0) return;
            c = c << 6 | (next & 0x3F);
        }
        utf8 += n;
        if (c < 0x10000) {
            table.Append(static_cast<char16_t>(c), out);
        } else {
            c -= 0x10000;
            AppendPair(static_cast<char16_t>(0xD800 + (c >> 10)), static_cast<char16_t>(0xDC00 + (c & 0x3FF)), out);
        }
    }
}

}  // namespace skalor::platform
