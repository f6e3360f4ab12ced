#include "platform/codepage.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/utf8_words.h"

namespace skalor::platform {
namespace {

using utf8_words::FourPairs;

// Windows-1251, bytes 0x80..0xFF. 0x98 has no character in the page and maps to U+0098, as Windows
// maps it, so that every byte survives a round trip.
constexpr std::array<char16_t, 128> kCp1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

constexpr uint64_t kHighBits = 0x8080808080808080u;

uint64_t Load64(const unsigned char* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// The place in memory of the first byte whose high bit is set in h (nonzero, high bits only).
size_t FirstHighByte(uint64_t h) {
    if constexpr (std::endian::native == std::endian::little) return size_t(std::countr_zero(h)) / 8;
    else return size_t(std::countl_zero(h)) / 8;
}

// The first byte at p or after that is not ASCII, else end. last64 and last8: past the last places where 64
// and 8 bytes before end start.
const unsigned char* SkipAscii(const unsigned char* p, const unsigned char* const end,
                               const unsigned char* const last64, const unsigned char* const last8) {
    for (; p < last64; p += 64) {
        const uint64_t any = Load64(p) | Load64(p + 8) | Load64(p + 16) | Load64(p + 24) | Load64(p + 32) |
                             Load64(p + 40) | Load64(p + 48) | Load64(p + 56);
        if (any & kHighBits) {
            for (;; p += 8) {
                if (const uint64_t h = Load64(p) & kHighBits) return p + FirstHighByte(h);
            }
        }
    }
    for (; p < last8; p += 8) {
        if (const uint64_t h = Load64(p) & kHighBits) return p + FirstHighByte(h);
    }
    while (p < end && *p < 0x80) ++p;
    return p;
}

}  // namespace

std::string ToCp1251(const std::u16string& text) {
    // The page's byte of every character, '?' for one it lacks, looked up in one step: names and texts
    // convert often.
    static const std::array<unsigned char, 0x10000> bytes = [] {
        std::array<unsigned char, 0x10000> t;
        t.fill('?');
        for (size_t i = 0; i < 0x80; ++i) t[i] = static_cast<unsigned char>(i);
        for (size_t i = 0; i < kCp1251High.size(); ++i) t[kCp1251High[i]] = static_cast<unsigned char>(0x80 + i);
        return t;
    }();
    auto convert = [](const char16_t* in, size_t n, char* out) {
        size_t i = 0;
        for (; i + 4 <= n; i += 4) {
            out[i] = static_cast<char>(bytes[in[i]]);
            out[i + 1] = static_cast<char>(bytes[in[i + 1]]);
            out[i + 2] = static_cast<char>(bytes[in[i + 2]]);
            out[i + 3] = static_cast<char>(bytes[in[i + 3]]);
        }
        for (; i < n; ++i) out[i] = static_cast<char>(bytes[in[i]]);
    };
    // A short text (a name) converts on the stack and is copied once, with no zeros written first.
    char buf[64];
    if (text.size() <= sizeof buf) {
        convert(text.data(), text.size(), buf);
        return std::string(buf, text.size());
    }
    std::string out(text.size(), '\0');
    convert(text.data(), text.size(), out.data());
    return out;
}

std::u16string FromCp1251(const std::string& bytes) {
    std::u16string out(bytes.size(), u'\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out[i] = b < 0x80 ? char16_t(b) : kCp1251High[b - 0x80];
    }
    return out;
}

std::u16string FromUtf8(const std::string& text) {
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::u16string(text.begin(), text.end());
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    auto cont = [&](size_t k) { return i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80; };
    while (i < text.size()) {
        unsigned char b = text[i];
        uint32_t cp;
        size_t len;
        if (b < 0x80) {
            cp = b, len = 1;
        } else if ((b & 0xE0) == 0xC0 && cont(1)) {
            cp = ((b & 0x1F) << 6) | (text[i + 1] & 0x3F), len = 2;
        } else if ((b & 0xF0) == 0xE0 && cont(1) && cont(2)) {
            cp = ((b & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F), len = 3;
        } else if ((b & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
            cp = ((b & 0x07) << 18) | ((text[i + 1] & 0x3F) << 12) | ((text[i + 2] & 0x3F) << 6) |
                 (text[i + 3] & 0x3F);
            len = 4;
        } else {
            cp = 0xFFFD, len = 1;  // a broken sequence
        }
        i += len;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
    }
    return out;
}

bool IsValidUtf8(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    // Past the last places where 64, 8, 3 and 2 bytes start (the start itself when there are fewer).
    const auto* const last64 = text.size() >= 64 ? end - 63 : p;
    const auto* const last8 = text.size() >= 8 ? end - 7 : p;
    const auto* const last2 = text.size() >= 2 ? end - 1 : p;
    const auto* const last3 = text.size() >= 3 ? end - 2 : p;
    for (;;) {
        p = SkipAscii(p, end, last64, last8);
        if (p == end) return true;
        // A run of two-byte sequences (Latin, Greek, Cyrillic), never overlong from 0xC2 on; the space between
        // two words is stepped over here too.
        for (;;) {
            while (p < last8 && FourPairs(Load64(p))) p += 8;
            while (p < last2 && unsigned(p[0] - 0xC2) < 0x1E && (p[1] & 0xC0) == 0x80) p += 2;
            if (p < last3 && p[0] < 0x80 && unsigned(p[1] - 0xC2) < 0x1E && (p[2] & 0xC0) == 0x80) {
                p += 3;
            } else {
                break;
            }
        }
        if (p == end) return true;
        const unsigned c = p[0];
        if (c < 0x80) continue;
        // What is left of C0..DF is overlong, cut off or without its continuation, 80..BF stands alone.
        if (c < 0xE0 || c > 0xF4) return false;
        const unsigned c1 = end - p >= 2 ? p[1] : 0;
        // The second byte's range depends on the lead: no overlong form, no surrogate, nothing past U+10FFFF.
        const unsigned low = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
        const unsigned high = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
        if (c1 < low || c1 > high) return false;
        const size_t len = c < 0xF0 ? 3 : 4;
        if (size_t(end - p) < len || (p[2] & 0xC0) != 0x80 || (len == 4 && (p[3] & 0xC0) != 0x80)) return false;
        p += len;
    }
}

std::string ToUtf8(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

}  // namespace skalor::platform
