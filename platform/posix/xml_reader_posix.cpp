// The XML reader over expat. The text is declared to expat in an encoding of our own, the ANSI code page,
// whatever the document's declaration says. The text goes in by pieces of up to 16 KiB; the element starts of a
// piece wait in a short queue for the caller to pull them.
#include <expat.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/codepage.h"
#include "platform/xml_ansi.h"
#include "platform/xml_lead_bytes.h"
#include "platform/xml_reader.h"

namespace skalor::platform {
namespace {

const char kAnsiEncoding[] = "x-skalor-ansi";
constexpr size_t kPiece = 16 * 1024;

int XMLCALL ConvertDoubleByte(void*, const char* s) {
    const std::u16string u = FromAnsi(std::string(s, 2));
    return u.size() == 1 ? u[0] : -1;
}

int XMLCALL AnsiEncoding(void*, const XML_Char* name, XML_Encoding* info) {
    if (std::strcmp(name, kAnsiEncoding) != 0) return XML_STATUS_ERROR;
    const uint32_t page = AnsiCodePage();
    for (int b = 0; b < 256; ++b) {
        if (b < 0x80) {
            info->map[b] = b;
        } else if (IsLeadByteOf(page, static_cast<uint8_t>(b))) {
            info->map[b] = -2;
        } else {
            const std::u16string u = FromAnsi(std::string(1, static_cast<char>(b)));
            info->map[b] = u.size() == 1 && (u[0] < 0xD800 || u[0] >= 0xE000) ? u[0] : -1;
        }
    }
    info->data = nullptr;
    info->convert = ConvertDoubleByte;
    info->release = nullptr;
    return XML_STATUS_OK;
}

class ExpatReader final : public XmlReader {
public:
    // The source's bytes in the named encoding; the ANSI page by its name of our own.
    ExpatReader(XmlSource source, const char* encoding, const XmlLimits& limits)
        : source_(std::move(source)), limits_(limits) {
        parser_ = XML_ParserCreate(encoding);
        if (!parser_) {
            error_ = XmlError::Unavailable;
            done_ = true;
            return;
        }
        XML_SetUserData(parser_, this);
        XML_SetUnknownEncodingHandler(parser_, AnsiEncoding, nullptr);
        XML_SetElementHandler(parser_, OnStart, OnEnd);
        XML_SetStartDoctypeDeclHandler(parser_, OnDoctype);
        XML_SetEntityDeclHandler(parser_, OnEntity);
        XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
    }
    ~ExpatReader() override {
        if (parser_) XML_ParserFree(parser_);
    }
    ExpatReader(const ExpatReader&) = delete;
    ExpatReader& operator=(const ExpatReader&) = delete;

    bool Next(XmlElement& element) override {
        while (head_ == count_ && !done_) {
            head_ = count_ = 0;
            const XML_Status status = final_ ? XML_STATUS_OK : Feed();
            if (status == XML_STATUS_ERROR) {
                if (error_ == XmlError::None) error_ = XmlError::Malformed;
                line_ = XML_GetCurrentLineNumber(parser_);
                done_ = true;
            } else if (final_) {
                done_ = true;
            }
        }
        if (head_ == count_) return false;
        // The caller's element takes the slot, so that its strings are used again.
        std::swap(element, pending_[head_++]);
        return true;
    }
    XmlError Error() const override { return error_; }
    uint64_t ErrorLine() const override { return line_; }

private:
    // The next part of the source to expat; the end of the document once the source has no more.
    XML_Status Feed() {
        if (piece_.empty()) piece_ = source_();
        if (piece_.empty()) {
            final_ = true;
            return XML_Parse(parser_, "", 0, XML_TRUE);
        }
        const std::string_view part = piece_.substr(0, kPiece);
        piece_.remove_prefix(part.size());
        return XML_Parse(parser_, part.data(), static_cast<int>(part.size()), XML_FALSE);
    }

    void Fail(XmlError error) {
        if (error_ == XmlError::None) error_ = error;
        XML_StopParser(parser_, XML_FALSE);
    }

    // False when the text is over the limit.
    bool Take(const XML_Char* utf8, std::string& out) {
        out.clear();
        AppendAnsiOfUtf8(utf8, out);
        return out.size() <= limits_.maxValueBytes;
    }

    static void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
        auto* r = static_cast<ExpatReader*>(data);
        if (r->error_ != XmlError::None) return;
        if (++r->depth_ > r->limits_.maxDepth) return r->Fail(XmlError::TooDeep);
        // The strings of the elements before are used again: no allocation per attribute once warm.
        if (r->count_ == r->pending_.size()) r->pending_.emplace_back();
        XmlElement& e = r->pending_[r->count_];
        bool fits = r->Take(name, e.name);
        size_t n = 0;
        for (; fits && attributes[2 * n]; ++n) {
            if (n == e.attributes.size()) e.attributes.emplace_back();
            XmlAttribute& a = e.attributes[n];
            fits = r->Take(attributes[2 * n], a.name) && r->Take(attributes[2 * n + 1], a.value);
        }
        e.attributes.resize(n);
        if (!fits) return r->Fail(XmlError::TooLong);
        ++r->count_;
    }
    static void XMLCALL OnEnd(void* data, const XML_Char*) { --static_cast<ExpatReader*>(data)->depth_; }
    static void XMLCALL OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        static_cast<ExpatReader*>(data)->Fail(XmlError::Dtd);
    }
    static void XMLCALL OnEntity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                 const XML_Char*, const XML_Char*, const XML_Char*) {
        static_cast<ExpatReader*>(data)->Fail(XmlError::Dtd);
    }

    XmlSource source_;
    std::string_view piece_;  // what is left of the source's last piece
    XmlLimits limits_;
    XML_Parser parser_ = nullptr;
    std::vector<XmlElement> pending_;  // the element starts of the last piece
    size_t head_ = 0, count_ = 0;      // the next to give, and how many there are
    bool final_ = false;               // the last piece is with expat
    bool done_ = false;
    size_t depth_ = 0;
    XmlError error_ = XmlError::None;
    uint64_t line_ = 0;
};

}  // namespace

std::unique_ptr<XmlReader> CreateXmlReader(XmlSource source, const XmlLimits& limits) {
    return std::make_unique<ExpatReader>(std::move(source), kAnsiEncoding, limits);
}

std::unique_ptr<XmlReader> CreateXmlReaderUtf16(XmlSource16 source, const XmlLimits& limits) {
    // Expat reads UTF-16 itself, and takes a character split between two pieces.
    auto bytes = [source = std::move(source)]() -> std::string_view {
        const std::u16string_view piece = source();
        return {reinterpret_cast<const char*>(piece.data()), piece.size() * sizeof(char16_t)};
    };
    const char* encoding = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
    return std::make_unique<ExpatReader>(std::move(bytes), encoding, limits);
}

}  // namespace skalor::platform
