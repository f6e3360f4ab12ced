// The XML reader over the system's XmlLite, loaded at run time (the import library is not part of every
// toolchain). The ANSI text goes in as UTF-8 with the encoding forced, whatever the document declares; a
// document type declaration is prohibited. The rules of one root element, closed elements and attributes
// named once are checked here as well, as not every XmlLite checks them.
#include <windows.h>
#include <shlwapi.h>
// No import library: this file defines the interface ids it uses.
#include <initguid.h>
#include <xmllite.h>

#include "platform/codepage.h"
#include "platform/xml_reader.h"

namespace skalor::platform {
namespace {

using CreateReaderFn = HRESULT(WINAPI*)(REFIID, void**, IMalloc*);
using CreateInputFn = HRESULT(WINAPI*)(IUnknown*, IMalloc*, LPCWSTR, BOOL, LPCWSTR, IXmlReaderInput**);

struct XmlLite {
    CreateReaderFn createReader = nullptr;
    CreateInputFn createInput = nullptr;
};

const XmlLite& Library() {
    static const XmlLite lib = [] {
        XmlLite l;
        if (HMODULE m = LoadLibraryW(L"xmllite.dll")) {
            l.createReader = reinterpret_cast<CreateReaderFn>(reinterpret_cast<void (*)()>(GetProcAddress(m, "CreateXmlReader")));
            l.createInput =
                reinterpret_cast<CreateInputFn>(
                reinterpret_cast<void (*)()>(GetProcAddress(m, "CreateXmlReaderInputWithEncodingName")));
        }
        return l;
    }();
    return lib;
}

template <class T>
void ReleaseAll(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

class XmlLiteReader final : public XmlReader {
public:
    // The whole text's bytes in the named encoding.
    XmlLiteReader(const std::string& bytes, LPCWSTR encoding, const XmlLimits& limits) : limits_(limits) {
        const XmlLite& lib = Library();
        if (!lib.createReader || !lib.createInput) {
            error_ = XmlError::Unavailable;
            return;
        }
        stream_ = SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
        if (!stream_ || FAILED(lib.createReader(IID_IXmlReader, reinterpret_cast<void**>(&reader_), nullptr)) ||
            FAILED(lib.createInput(stream_, nullptr, encoding, FALSE, nullptr, &input_)) ||
            FAILED(reader_->SetProperty(XmlReaderProperty_DtdProcessing, DtdProcessing_Prohibit)) ||
            FAILED(reader_->SetProperty(XmlReaderProperty_MaxElementDepth, static_cast<LONG_PTR>(limits.maxDepth + 1))) ||
            FAILED(reader_->SetInput(input_))) {
            error_ = XmlError::Unavailable;
        }
    }
    ~XmlLiteReader() override {
        ReleaseAll(reader_);
        ReleaseAll(input_);
        ReleaseAll(stream_);
    }
    XmlLiteReader(const XmlLiteReader&) = delete;
    XmlLiteReader& operator=(const XmlLiteReader&) = delete;

    bool Next(XmlElement& element) override {
        if (error_ != XmlError::None || done_) return false;
        XmlNodeType type = XmlNodeType_None;
        HRESULT hr;
        while ((hr = reader_->Read(&type)) == S_OK) {
            if (type == XmlNodeType_DocumentType) return Fail(XmlError::Dtd);
            if (type == XmlNodeType_EndElement) --open_;
            if (type != XmlNodeType_Element) continue;
            UINT depth = 0;
            reader_->GetDepth(&depth);
            if (depth == 0 && root_) return Fail(XmlError::Malformed);
            // An unclosed element at the end of the text: some readers give it again and again.
            UINT line = 0, column = 0;
            reader_->GetLineNumber(&line);
            reader_->GetLinePosition(&column);
            if (root_ && line == lastLine_ && column == lastColumn_) return Fail(XmlError::Malformed);
            lastLine_ = line;
            lastColumn_ = column;
            root_ = true;
            if (depth + 1 > limits_.maxDepth) return Fail(XmlError::TooDeep);
            if (!reader_->IsEmptyElement()) ++open_;
            if (!Take(element)) return Fail(XmlError::TooLong);
            for (size_t i = 0; i < element.attributes.size(); ++i) {
                for (size_t j = 0; j < i; ++j) {
                    if (element.attributes[i].name == element.attributes[j].name) return Fail(XmlError::Malformed);
                }
            }
            return true;
        }
        done_ = true;
        if (hr == S_FALSE) return root_ && open_ == 0 ? false : Fail(XmlError::Malformed);
        switch (static_cast<ULONG>(hr)) {
        case WC_E_DTDPROHIBITED:
            return Fail(XmlError::Dtd);
        case SC_E_MAXELEMENTDEPTH:
            return Fail(XmlError::TooDeep);
        default:
            return Fail(XmlError::Malformed);
        }
    }
    XmlError Error() const override { return error_; }
    uint64_t ErrorLine() const override { return line_; }

private:
    bool Fail(XmlError error) {
        done_ = true;
        error_ = error;
        UINT line = 0;
        if (reader_ && SUCCEEDED(reader_->GetLineNumber(&line))) line_ = line;
        if (line_ == 0) line_ = 1;  // lines count from 1, an empty text has one
        return false;
    }

    // The current node's name or value; false when over the limit.
    bool Text(HRESULT (STDMETHODCALLTYPE IXmlReader::*get)(LPCWSTR*, UINT*), std::string& out) {
        LPCWSTR s = nullptr;
        UINT n = 0;
        if (FAILED((reader_->*get)(&s, &n)) || !s) {
            out.clear();
            return true;
        }
        out = ToAnsi(std::u16string(reinterpret_cast<const char16_t*>(s), n));
        return out.size() <= limits_.maxValueBytes;
    }

    bool Take(XmlElement& element) {
        element.attributes.clear();
        if (!Text(&IXmlReader::GetQualifiedName, element.name)) return false;
        for (HRESULT hr = reader_->MoveToFirstAttribute(); hr == S_OK; hr = reader_->MoveToNextAttribute()) {
            XmlAttribute& a = element.attributes.emplace_back();
            if (!Text(&IXmlReader::GetQualifiedName, a.name) || !Text(&IXmlReader::GetValue, a.value)) return false;
        }
        reader_->MoveToElement();
        return true;
    }

    XmlLimits limits_;
    IStream* stream_ = nullptr;
    IXmlReader* reader_ = nullptr;
    IXmlReaderInput* input_ = nullptr;
    bool done_ = false;
    bool root_ = false;
    long open_ = 0;  // elements started and not yet ended
    UINT lastLine_ = 0, lastColumn_ = 0;  // where the last element started
    XmlError error_ = XmlError::None;
    uint64_t line_ = 0;
};

}  // namespace

std::unique_ptr<XmlReader> CreateXmlReader(XmlSource source, const XmlLimits& limits) {
    std::string utf8;
    for (std::string_view piece; !(piece = source()).empty();) utf8 += ToUtf8(FromAnsi(std::string(piece)));
    return std::make_unique<XmlLiteReader>(utf8, L"utf-8", limits);
}

std::unique_ptr<XmlReader> CreateXmlReaderUtf16(XmlSource16 source, const XmlLimits& limits) {
    std::string utf16;
    for (std::u16string_view piece; !(piece = source()).empty();) {
        utf16.append(reinterpret_cast<const char*>(piece.data()), piece.size() * sizeof(char16_t));
    }
    return std::make_unique<XmlLiteReader>(utf16, L"utf-16", limits);
}

}  // namespace skalor::platform
