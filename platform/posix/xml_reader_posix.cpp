// The XML reader over expat. The text is declared to expat in an encoding of our own, the ANSI code page,
// whatever the document's declaration says; expat suspends after each element start, which makes it a pull
// reader. The text goes in by the source's pieces, each up to 64 KiB, as expat keeps a copy of what is left of a
// piece when it suspends.
#include <expat.h>

#include <algorithm>
#include <cstring>

#include "platform/codepage.h"
#include "platform/xml_ansi.h"
#include "platform/xml_lead_bytes.h"
#include "platform/xml_reader.h"

namespace skalor::platform {
namespace {

const char kAnsiEncoding[] = "x-skalor-ansi";
constexpr size_t kPiece = 64 * 1024;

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
    ExpatReader(XmlSource source, const XmlLimits& limits) : source_(std::move(source)), limits_(limits) {
        parser_ = XML_ParserCreate(kAnsiEncoding);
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
        if (done_) return false;
        have_ = false;
        XML_Status status = XML_STATUS_OK;
        if (suspended_) {
            status = XML_ResumeParser(parser_);
        } else {
            status = Feed();
        }
        // A piece used up without an element start: the next piece.
        while (status == XML_STATUS_OK && !final_) status = Feed();
        suspended_ = status == XML_STATUS_SUSPENDED;
        if (suspended_ && have_) {
            std::swap(element, element_);
            return true;
        }
        done_ = true;
        if (status == XML_STATUS_ERROR) {
            if (error_ == XmlError::None) error_ = XmlError::Malformed;
            line_ = XML_GetCurrentLineNumber(parser_);
        }
        return false;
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
        // The strings of the element before are used again: no allocation per attribute once warm.
        XmlElement& e = r->element_;
        bool fits = r->Take(name, e.name);
        size_t n = 0;
        for (; fits && attributes[2 * n]; ++n) {
            if (n == e.attributes.size()) e.attributes.emplace_back();
            XmlAttribute& a = e.attributes[n];
            fits = r->Take(attributes[2 * n], a.name) && r->Take(attributes[2 * n + 1], a.value);
        }
        e.attributes.resize(n);
        if (!fits) return r->Fail(XmlError::TooLong);
        r->have_ = true;
        XML_StopParser(r->parser_, XML_TRUE);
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
    XmlElement element_;
    bool final_ = false;  // the last piece is with expat
    bool suspended_ = false;
    bool have_ = false;
    bool done_ = false;
    size_t depth_ = 0;
    XmlError error_ = XmlError::None;
    uint64_t line_ = 0;
};

}  // namespace

std::unique_ptr<XmlReader> CreateXmlReader(XmlSource source, const XmlLimits& limits) {
    return std::make_unique<ExpatReader>(std::move(source), limits);
}

}  // namespace skalor::platform
