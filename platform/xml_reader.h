// A pull reader of XML element starts over 8-bit text in the system's ANSI code page: expat on Linux, the
// system's XmlLite on Windows. A document type declaration is refused outright, so no entity is ever declared,
// loaded or expanded; only the predefined entities and character references are resolved.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace skalor::platform {

// Names and values in the ANSI code page; a character reference to a character the page lacks gives '?'.
struct XmlAttribute {
    std::string name;
    std::string value;
};

// One element start: <a ...> and <a .../> alike, as XML makes no difference between them.
struct XmlElement {
    std::string name;
    std::vector<XmlAttribute> attributes;  // in document order
};

enum class XmlError : uint8_t {
    None,
    Malformed,   // not well-formed XML
    Dtd,         // a document type declaration, with or without entities
    TooDeep,     // elements nested deeper than the limit
    TooLong,     // a name or an attribute value longer than the limit
    Unavailable  // the system has no parser
};

struct XmlLimits {
    size_t maxDepth = 256;
    size_t maxValueBytes = 64 * 1024;  // of a name or a value, in the ANSI code page
};

class XmlReader {
public:
    virtual ~XmlReader() = default;
    // The next element start in document order; false at the end of the document or at the first error.
    virtual bool Next(XmlElement& element) = 0;
    // After Next gave false: why (None at a regular end), and the line of the document where it happened.
    virtual XmlError Error() const = 0;
    virtual uint64_t ErrorLine() const = 0;
};

// The document piece by piece: each call gives the next piece, an empty one at the end. A piece needs to live
// only until the next call.
using XmlSource = std::function<std::string_view()>;
std::unique_ptr<XmlReader> CreateXmlReader(XmlSource source, const XmlLimits& limits = {});

// The document as UTF-16 text, as a host hands it over, piece by piece: read as it stands, with no conversion
// to the ANSI page first; names and values still come out in the ANSI page. A piece may end inside a pair.
using XmlSource16 = std::function<std::u16string_view()>;
std::unique_ptr<XmlReader> CreateXmlReaderUtf16(XmlSource16 source, const XmlLimits& limits = {});

// The document in one piece; text must outlive the reader.
inline std::unique_ptr<XmlReader> CreateXmlReader(std::string_view text, const XmlLimits& limits = {}) {
    return CreateXmlReader([text, given = false]() mutable { return std::exchange(given, true) ? std::string_view() : text; },
                           limits);
}

}  // namespace skalor::platform
