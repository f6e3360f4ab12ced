// The device's national alphabets and the fallback to the system's ANSI code page.
#include "driver/device_text.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "driver/skalor.h"
#include "platform/codepage.h"

namespace skalor {
namespace {

struct Entry {
    char16_t unit;
    uint8_t byte;
};

// One id's mapping: to the device by code unit, from the device by byte (0 where the table has no character;
// no table maps the zero byte).
class Table {
public:
    void Both(char16_t unit, uint8_t byte) {
        ToDevice(unit, byte);
        from_[byte] = unit;
    }
    void ToDevice(char16_t unit, uint8_t byte) { to_.push_back({unit, byte}); }
    void FromDevice(uint8_t byte, char16_t unit) { from_[byte] = unit; }
    void Finish() {
        std::stable_sort(to_.begin(), to_.end(), [](Entry a, Entry b) { return a.unit < b.unit; });
        // The Armenian forms share a few units, always with the same byte.
        auto last = std::unique(to_.begin(), to_.end(), [](Entry a, Entry b) { return a.unit == b.unit; });
        to_.erase(last, to_.end());
    }

    std::optional<uint8_t> Find(char16_t unit) const {
        auto it = std::lower_bound(to_.begin(), to_.end(), unit, [](Entry e, char16_t u) { return e.unit < u; });
        if (it == to_.end() || it->unit != unit) return std::nullopt;
        return it->byte;
    }
    char16_t At(uint8_t byte) const { return from_[byte]; }

private:
    std::vector<Entry> to_;
    std::array<char16_t, 256> from_{};
};

// Device bytes of the Georgian letters U+10D0..U+10F0 in order; 0xC9 carries none.
constexpr std::array<uint8_t, 33> kGeorgian = {
    0xC0, 0xC1, 0xC3, 0xC4, 0xC5, 0xC2, 0xC7, 0xD4, 0xC8, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF, 0xC6, 0xD0,
    0xD1, 0xD2, 0xD3, 0xDA, 0xDC, 0xD9, 0xDB, 0xD8, 0xD7, 0xD6, 0xA8, 0xDD, 0xDE, 0xD5, 0xB8, 0xDF,
};
// The Latin keys of the AcadMtavr font for the same letters, in the same order; case matters.
constexpr char kAcadMtavr[] = "abgdevzTiklmnopJrstufqRySCcZwWxjh";
static_assert(sizeof kAcadMtavr - 1 == kGeorgian.size());

// Device bytes of the Armenian capitals U+0531..U+0556 in order.
constexpr std::array<uint8_t, 38> kArmenianCapitals = {
    0xC0, 0xC1, 0xC3, 0xC4, 0xC5, 0xC7, 0xDD, 0xA8, 0xD3, 0xC6, 0xC8, 0xCB, 0xD9, 0xD6, 0xCA, 0xD5, 0xDF, 0xDA, 0xDC,
    0xCC, 0xC9, 0xCD, 0xD8, 0xCE, 0xD7, 0xCF, 0xDB, 0xDE, 0xD1, 0xC2, 0xD2, 0xD0, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xD4,
};
constexpr uint8_t ArmenianSmall(uint8_t capital) { return capital >= 0xC0 ? capital + 0x20 : capital + 0x10; }

// The Baltic capitals and small letters at their Windows-1257 places; a small letter sits at its capital + 0x20.
struct BalticLetter {
    char16_t capital, small;
    uint8_t byte;
};
constexpr BalticLetter kBaltic[] = {
    {0x0104, 0x0105, 0xC0}, {0x012E, 0x012F, 0xC1}, {0x0100, 0x0101, 0xC2}, {0x00C4, 0x00E4, 0xC4},
    {0x0118, 0x0119, 0xC6}, {0x0112, 0x0113, 0xC7}, {0x010C, 0x010D, 0xC8}, {0x0116, 0x0117, 0xCB},
    {0x0122, 0x0123, 0xCC}, {0x0136, 0x0137, 0xCD}, {0x012A, 0x012B, 0xCE}, {0x013B, 0x013C, 0xCF},
    {0x0160, 0x0161, 0xD0}, {0x0145, 0x0146, 0xD2}, {0x00D5, 0x00F5, 0xD5}, {0x00D6, 0x00F6, 0xD6},
    {0x0172, 0x0173, 0xD8}, {0x016A, 0x016B, 0xDB}, {0x00DC, 0x00FC, 0xDC}, {0x017D, 0x017E, 0xDE},
};

// The Kazakh letters take the Windows-1251 places of letters Kazakh does not use.
constexpr Entry kKazakh[] = {
    {0x04B0, 0x80}, {0x0492, 0x81}, {0x0493, 0x83}, {0x04E8, 0x8A}, {0x04A2, 0x8C}, {0x049A, 0x8D},
    {0x04BA, 0x8E}, {0x04AE, 0x8F}, {0x04B1, 0x90}, {0x04E9, 0x9A}, {0x04A3, 0x9C}, {0x049B, 0x9D},
    {0x04BB, 0x9E}, {0x04AF, 0x9F}, {0x0406, 0xB2}, {0x0456, 0xB3}, {0x04D8, 0xBD}, {0x04D9, 0xBE},
};

constexpr Entry kAzerbaijani[] = {
    {0x0130, 0xC8}, {0x00DC, 0xD6}, {0x00C7, 0xD7}, {0x015E, 0xD8}, {0x011E, 0xDC}, {0x00D6, 0xDE}, {0x018F, 0xDF},
    {0x00FC, 0xF6}, {0x00E7, 0xF7}, {0x015F, 0xF8}, {0x0131, 0xFB}, {0x011F, 0xFC}, {0x00F6, 0xFE}, {0x0259, 0xFF},
};

struct Tables {
    Table georgian, acadMtavr, baltic, kazakh, greek, azerbaijani;
    // Read back as the Unicode letters, as the ArmSCII-8 bytes (U+00xx) and as their Windows-1251 reading.
    Table armenianUnicode, armenianArmscii, armenianAlternative;
};

Tables Build() {
    Tables t;
    for (size_t i = 0; i < kGeorgian.size(); ++i) {
        t.georgian.Both(char16_t(0x10D0 + i), kGeorgian[i]);
        t.acadMtavr.Both(char16_t(kAcadMtavr[i]), kGeorgian[i]);
    }
    // Letters the device lacks and the en quad print as spaces.
    for (char16_t u = 0x10F1; u <= 0x10F6; ++u) t.georgian.ToDevice(u, 0x20);
    t.georgian.ToDevice(0x2000, 0x20);

    Table* armenian[] = {&t.armenianUnicode, &t.armenianArmscii, &t.armenianAlternative};
    for (size_t n = 0; n < kArmenianCapitals.size(); ++n) {
        for (int small = 0; small < 2; ++small) {
            const uint8_t device = small ? ArmenianSmall(kArmenianCapitals[n]) : kArmenianCapitals[n];
            const uint8_t armscii = uint8_t(0xB2 + 2 * n + small);
            const char16_t forms[] = {char16_t(0x0531 + n + 0x30 * small), char16_t(armscii),
                                      platform::FromCp1251(std::string(1, char(armscii)))[0]};
            for (Table* table : armenian) {
                for (char16_t form : forms) table->ToDevice(form, device);
            }
            for (size_t f = 0; f < 3; ++f) armenian[f]->FromDevice(device, forms[f]);
        }
    }

    for (const auto& l : kBaltic) {
        t.baltic.Both(l.capital, l.byte);
        t.baltic.Both(l.small, uint8_t(l.byte + 0x20));
    }
    for (const auto& e : kKazakh) t.kazakh.Both(e.unit, e.byte);
    for (const auto& e : kAzerbaijani) t.azerbaijani.Both(e.unit, e.byte);

    // Windows-1253 places: U+0388..U+03CE sit at code point - 0x2D0, less the three unassigned ones.
    t.greek.Both(0x0386, 0xA2);
    t.greek.Both(0x00B7, 0xB7);
    for (char16_t u = 0x0388; u <= 0x03CE; ++u) {
        if (u != 0x038B && u != 0x038D && u != 0x03A2) t.greek.Both(u, uint8_t(u - 0x2D0));
    }

    for (Table* table : {&t.georgian, &t.acadMtavr, &t.baltic, &t.kazakh, &t.greek, &t.azerbaijani,
                         &t.armenianUnicode, &t.armenianArmscii, &t.armenianAlternative}) {
        table->Finish();
    }
    return t;
}

const Table* TableFor(int32_t id) {
    static const Tables t = Build();
    switch (id) {
    case 4: return &t.georgian;
    case 5: return &t.armenianUnicode;
    case 7:
    case 8:
    case 9: return &t.baltic;
    case 12: return &t.kazakh;
    case 13: return &t.greek;
    case 100: return &t.armenianAlternative;
    case 101: return &t.armenianArmscii;
    case 102: return &t.acadMtavr;
    case 103: return &t.azerbaijani;
    default: return nullptr;
    }
}

constexpr size_t kUCodePage = 5;  // in DeviceMetrics

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u < 0xDC00; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u < 0xE000; }

}  // namespace

std::string PadStr(const std::string& text, char fill, uint8_t width) {
    if (text.size() >= width) return text.substr(0, width);
    return text + std::string(width - text.size(), fill);
}

int32_t DeviceCodePage(int32_t codePageSetting, uint8_t uCodePage) {
    return codePageSetting >= 0 ? codePageSetting : uCodePage;
}

bool HasDeviceTable(int32_t codePageId) { return TableFor(codePageId) != nullptr; }

std::vector<std::string> DeviceCharacters(int32_t codePageId, const std::u16string& text) {
    std::vector<std::string> out;
    out.reserve(text.size());
    const Table* table = TableFor(codePageId);
    for (size_t i = 0; i < text.size(); ++i) {
        if (table) {
            if (auto b = table->Find(text[i])) {
                out.emplace_back(1, char(*b));
            } else {
                out.push_back(platform::ToAnsi(text.substr(i, 1)));
            }
            continue;
        }
        if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            // A page that holds the pair's character gives its bytes as one; one that converts the halves
            // by themselves gives two characters.
            std::string pair = platform::ToAnsi(text.substr(i, 2));
            std::string high = platform::ToAnsi(text.substr(i, 1));
            std::string low = platform::ToAnsi(text.substr(i + 1, 1));
            if (pair == high + low) {
                out.push_back(std::move(high));
                out.push_back(std::move(low));
            } else {
                out.push_back(std::move(pair));
            }
            ++i;
            continue;
        }
        out.push_back(platform::ToAnsi(text.substr(i, 1)));
    }
    return out;
}

std::string TextToDevice(int32_t codePageId, const std::u16string& text) {
    if (text.empty()) return {};
    const Table* table = TableFor(codePageId);
    if (!table) return platform::ToAnsi(text);
    std::string out;
    out.reserve(text.size());
    for (char16_t u : text) {
        if (auto b = table->Find(u)) {
            out.push_back(char(*b));
        } else {
            out += platform::ToAnsi(std::u16string(1, u));
        }
    }
    return out;
}

std::u16string TextFromDevice(int32_t codePageId, const std::string& bytes) {
    if (bytes.empty()) return {};
    const Table* table = TableFor(codePageId);
    if (!table) return platform::FromAnsi(bytes);
    std::u16string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        if (char16_t u = table->At(uint8_t(c))) {
            out.push_back(u);
        } else {
            out += platform::FromAnsi(std::string(1, c));
        }
    }
    return out;
}

std::string FitCharacters(const std::vector<std::string>& characters, uint8_t width) {
    std::string out;
    for (const auto& c : characters) {
        if (out.size() + c.size() > width) break;
        out += c;
    }
    out.resize(width, '\0');
    return out;
}

std::string DeviceField(int32_t codePageId, const std::u16string& text, uint8_t width) {
    std::string bytes = TextToDevice(codePageId, text);
    if (bytes.size() <= width) return PadStr(bytes, '\0', width);
    // Too long: cut at a character's end, which on a multi-byte system page need not be at width.
    return FitCharacters(DeviceCharacters(codePageId, text), width);
}

std::u16string FieldText(int32_t codePageId, const uint8_t* data, uint8_t width) {
    size_t n = 0;
    while (n < width && data[n] != 0) ++n;
    return TextFromDevice(codePageId, std::string(reinterpret_cast<const char*>(data), n));
}

std::string TSkalor::TextToDevice(const std::u16string& text) const {
    return skalor::TextToDevice(DeviceCodePage(CodePage, DeviceMetrics[kUCodePage]), text);
}

std::u16string TSkalor::TextFromDevice(const std::string& bytes) const {
    return skalor::TextFromDevice(DeviceCodePage(CodePage, DeviceMetrics[kUCodePage]), bytes);
}

std::string TSkalor::DeviceField(const std::u16string& text, uint8_t width) const {
    return skalor::DeviceField(DeviceCodePage(CodePage, DeviceMetrics[kUCodePage]), text, width);
}

std::u16string TSkalor::FieldText(const uint8_t* data, uint8_t width) const {
    return skalor::FieldText(DeviceCodePage(CodePage, DeviceMetrics[kUCodePage]), data, width);
}

}  // namespace skalor
