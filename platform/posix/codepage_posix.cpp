// The ANSI code page without Windows: the built-in Windows-1251 unless SKALOR_ANSI_CODEPAGE names another page,
// which glibc's iconv then converts.
#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/codepage.h"

namespace skalor::platform {
namespace {

constexpr uint32_t kBuiltInPage = 1251;
constexpr size_t kNoConversion = static_cast<size_t>(-1);

std::string ToUtf16le(const std::u16string& text) {
    std::string out;
    for (char16_t u : text) {
        out.push_back(char(u & 0xFF));
        out.push_back(char(u >> 8));
    }
    return out;
}

// A page of iconv's. A byte without a character of its own reads as U+00xx and U+00xx writes it back, as the
// built-in table does with 0x98: raw data survive a round trip on any page.
class IconvPage {
public:
    static std::unique_ptr<IconvPage> Open(uint32_t page) {
        const std::string name = "CP" + std::to_string(page);
        std::unique_ptr<IconvPage> p(new IconvPage);
        p->to_ = iconv_open(name.c_str(), "UTF-16LE");
        p->from_ = iconv_open("UTF-16LE", name.c_str());
        if (p->to_ == kNoDescriptor() || p->from_ == kNoDescriptor()) return nullptr;
        for (int b = 1; b < 256; ++b) {
            std::u16string u;
            const bool converted = p->Decode(std::string(1, char(b)), u);
            // Every ANSI page keeps ASCII; one that does not is no ANSI page.
            if (b < 0x80 && (!converted || u != std::u16string(1, char16_t(b)))) return nullptr;
            p->raw_[b] = !converted;
        }
        return p;
    }
    ~IconvPage() {
        if (to_ != kNoDescriptor()) iconv_close(to_);
        if (from_ != kNoDescriptor()) iconv_close(from_);
    }

    // Kept out of line, so that the built-in page's path through ::ToAnsi stays a bare call.
    [[gnu::noinline]] std::string ToAnsi(const std::u16string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            const char16_t u = text[i];
            // A surrogate pair is one character.
            const size_t n = u >= 0xD800 && u < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                                     text[i + 1] < 0xE000
                                 ? 2
                                 : 1;
            std::string in = ToUtf16le(text.substr(i, n));
            i += n - 1;
            char* inp = in.data();
            size_t inLeft = in.size();
            char buf[16];
            char* outp = buf;
            size_t outLeft = sizeof buf;
            if (iconv(to_, &inp, &inLeft, &outp, &outLeft) != kNoConversion &&
                iconv(to_, nullptr, nullptr, &outp, &outLeft) != kNoConversion) {
                out.append(buf, outp);
            } else {
                iconv(to_, nullptr, nullptr, nullptr, nullptr);
                out.push_back(n == 1 && u < 0x100 && raw_[u] ? char(u) : '?');
            }
        }
        return out;
    }

    std::u16string FromAnsi(const std::string& bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::u16string out;
        Decode(bytes, out);
        return out;
    }

private:
    IconvPage() = default;
    static iconv_t kNoDescriptor() { return reinterpret_cast<iconv_t>(-1); }

    // Appends the characters of bytes; false when some byte had no character (it reads as U+00xx).
    bool Decode(const std::string& bytes, std::u16string& out) {
        bool all = true;
        std::string in = bytes;
        char* inp = in.data();
        size_t inLeft = in.size();
        while (inLeft > 0) {
            char buf[256];
            char* outp = buf;
            size_t outLeft = sizeof buf;
            const size_t r = iconv(from_, &inp, &inLeft, &outp, &outLeft);
            for (const char* p = buf; p + 1 < outp; p += 2) {
                out.push_back(char16_t(uint8_t(p[0]) | uint8_t(p[1]) << 8));
            }
            if (r == kNoConversion && errno != E2BIG) {
                // An undefined byte, or the start of a character that the data cut off.
                iconv(from_, nullptr, nullptr, nullptr, nullptr);
                out.push_back(char16_t(uint8_t(*inp)));
                ++inp;
                --inLeft;
                all = false;
            }
        }
        return all;
    }

    iconv_t to_ = kNoDescriptor();
    iconv_t from_ = kNoDescriptor();
    std::array<bool, 256> raw_{};
    std::mutex mutex_;  // an iconv descriptor is not for two threads at once
};

struct AnsiPage {
    uint32_t number = kBuiltInPage;
    std::unique_ptr<IconvPage> iconv;  // none: the built-in table
};

AnsiPage Load() {
    AnsiPage page;
    const char* value = std::getenv("SKALOR_ANSI_CODEPAGE");
    if (!value || !*value) return page;
    char* end = nullptr;
    errno = 0;
    const unsigned long n = std::strtoul(value, &end, 10);
    if (errno != 0 || *end != '\0' || *value < '0' || *value > '9' || n == 0 || n > 65535 || n == kBuiltInPage) {
        return page;
    }
    if (auto p = IconvPage::Open(uint32_t(n))) {
        page.number = uint32_t(n);
        page.iconv = std::move(p);
    }
    return page;
}

AnsiPage& Current() {
    static AnsiPage page = Load();
    return page;
}

}  // namespace

uint32_t AnsiCodePage() { return Current().number; }

std::string ToAnsi(const std::u16string& text) {
    IconvPage* const page = Current().iconv.get();
    if (!page) return ToCp1251(text);
    return page->ToAnsi(text);
}

std::u16string FromAnsi(const std::string& bytes) {
    auto& page = Current();
    return page.iconv ? page.iconv->FromAnsi(bytes) : FromCp1251(bytes);
}

void ReloadAnsiCodePage() { Current() = Load(); }

}  // namespace skalor::platform
