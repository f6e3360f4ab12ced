// The XML reader on the same documents in both builds: expat natively, XmlLite under wine.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "platform/xml_reader.h"

namespace skalor::platform {
namespace {

// The document's text as the driver hands it over: the system's ANSI bytes.
std::string Ansi(const char16_t* text) { return ToAnsi(text); }

// "name a=1 b=2" per element start.
std::vector<std::string> Lines(XmlReader& reader, XmlError& error) {
    std::vector<std::string> out;
    XmlElement e;
    // One element object serves the whole document, so Next has to replace the attributes of the
    // element before, or they would show up again in this line.
    while (reader.Next(e)) {
        std::string line = e.name;
        for (const XmlAttribute& a : e.attributes) line += " " + a.name + "=" + a.value;
        out.push_back(line);
    }
    error = reader.Error();
    EXPECT_FALSE(reader.Next(e)) << "a reader stays at its end";
    return out;
}

// The document read from its ANSI bytes, and from its UTF-16 text in short pieces as the host's text is
// read: both alike.
std::vector<std::string> Elements(const std::string& text, XmlError& error, const XmlLimits& limits = {}) {
    auto reader = CreateXmlReader(text, limits);
    const auto out = Lines(*reader, error);
    std::u16string_view rest;
    // The pieces are views into this string, so it has to outlive the reader that pulls them.
    const std::u16string wide = FromAnsi(text);
    rest = wide;
    auto wideReader = CreateXmlReaderUtf16(
        [&rest]() {
            // Seven characters cut through names, values and references, so the reader must carry
            // its state over from piece to piece. When the text is used up, substr gives an empty
            // view, which marks the end.
            const std::u16string_view piece = rest.substr(0, 7);
            rest.remove_prefix(piece.size());
            return piece;
        },
        limits);
    XmlError wideError = XmlError::None;
    EXPECT_EQ(Lines(*wideReader, wideError), out) << text.substr(0, 80);
    EXPECT_EQ(wideError, error) << text.substr(0, 80);
    return out;
}

TEST(XmlReader, ElementStartsWithTheirAttributesInDocumentOrder) {
    // End tags, text, comments, processing instructions and CDATA give no element, even where
    // CDATA holds something that looks like a record. Names are compared by case, so b and B are
    // two attributes. Prefixes stay part of the name, and xmlns:ns is listed like any other
    // attribute. The references &#1052; and &#x41c; are the same letter, as 1052 is 0x41C.
    const struct {
        const char16_t* document;
        std::vector<std::u16string> elements;
    } cases[] = {
        {u"<Table><record plu=\"1\" name='Хлеб'/><record plu=\"2\"></record>text<!-- c --><?pi x?></Table>",
         {u"Table", u"record plu=1 name=Хлеб", u"record plu=2"}},
        // The declaration's encoding does not matter: the text is the ANSI page's.
        {u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<a z=\"Молоко 3,2%\" y=\"\"/>", {u"a z=Молоко 3,2% y="}},
        {u"<a v=\"&lt;&gt;&amp;&quot;&apos; &#1052;&#x41c;&#65;\"/>", {u"a v=<>&\"' ММA"}},
        {u"<a><![CDATA[<record plu=\"9\"/>]]></a>", {u"a"}},
        {u"<a b=\"1\" B=\"2\" b2=\"3\"/>", {u"a b=1 B=2 b2=3"}},
        {u"<ns:a ns:b=\"1\" xmlns:ns=\"urn:x\"/>", {u"ns:a ns:b=1 xmlns:ns=urn:x"}},
    };
    for (const auto& c : cases) {
        // It starts with the wrong value, so the check for None passes just when the reader has
        // set it.
        XmlError error = XmlError::Malformed;
        const auto got = Elements(Ansi(c.document), error);
        std::vector<std::string> want;
        for (const auto& e : c.elements) want.push_back(ToAnsi(e));
        EXPECT_EQ(got, want) << ToUtf8(c.document);
        EXPECT_EQ(error, XmlError::None) << ToUtf8(c.document);
    }
}

TEST(XmlReader, BadDocumentsEndWithTheirReason) {
    std::string nested;
    // 300 open tags go past the default depth: 256 elements are read, and the next one ends the
    // document with TooDeep.
    for (int i = 0; i < 300; ++i) nested += "<a>";
    const std::string huge = "<a v=\"" + std::string(70 * 1024, 'x') + "\"/>";
    // Elements that were complete before the error are still handed out: <a><b></a> gives two,
    // while a tag that is itself bad gives none. A DOCTYPE ends the reading at once, even an empty
    // one, so no entity is expanded and no external file is opened.
    const struct {
        std::string document;
        XmlError error;
        size_t elements;  // read before the error
    } cases[] = {
        {"", XmlError::Malformed, 0},
        {"plain text", XmlError::Malformed, 0},
        {"<a><b></a>", XmlError::Malformed, 2},
        {"<a b=\"1\" b=\"2\"/>", XmlError::Malformed, 0},
        {"<a v=\"&undefined;\"/>", XmlError::Malformed, 0},
        {"<a>", XmlError::Malformed, 1},
        {"<a><b/>", XmlError::Malformed, 2},
        {"<a/><b/>", XmlError::Malformed, 1},
        {"<a v=\"&#0;\"/>", XmlError::Malformed, 0},
        {"<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", XmlError::Dtd, 0},
        {"<!DOCTYPE a [<!ENTITY l0 \"ha\"><!ENTITY l1 \"&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;\">"
         "<!ENTITY l2 \"&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;\">]><a v=\"&l2;\"/>",
         XmlError::Dtd, 0},
        {"<!DOCTYPE a SYSTEM \"file:///etc/passwd\"><a/>", XmlError::Dtd, 0},
        {"<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><a>&x;</a>", XmlError::Dtd, 0},
        {"<!DOCTYPE a><a/>", XmlError::Dtd, 0},
        {nested, XmlError::TooDeep, 256},
        {huge, XmlError::TooLong, 0},
    };
    for (const auto& c : cases) {
        XmlError error = XmlError::None;
        const auto got = Elements(c.document, error);
        EXPECT_EQ(error, c.error) << c.document.substr(0, 80);
        EXPECT_EQ(got.size(), c.elements) << c.document.substr(0, 80);
    }
}

TEST(XmlReader, LimitsAreTheCallers) {
    XmlError error = XmlError::None;
    // The first limit is the depth: a and b are at levels 1 and 2, and c at level 3 is refused.
    EXPECT_EQ(Elements("<a><b><c/></b></a>", error, XmlLimits{2, 100}).size(), 2u);
    EXPECT_EQ(error, XmlError::TooDeep);
    // The second limit is inclusive: five characters are too long for a limit of 4, four are
    // accepted.
    EXPECT_EQ(Elements("<a v=\"12345\"/>", error, XmlLimits{10, 4}).size(), 0u);
    EXPECT_EQ(error, XmlError::TooLong);
    EXPECT_EQ(Elements("<a v=\"1234\"/>", error, XmlLimits{10, 4}).size(), 1u);
    EXPECT_EQ(error, XmlError::None);
}

TEST(XmlReader, TheLineOfAnError) {
    auto reader = CreateXmlReader("<a>\r\n<b>\n</a>");
    XmlElement e;
    while (reader->Next(e)) {
    }
    EXPECT_EQ(reader->Error(), XmlError::Malformed);
    EXPECT_EQ(reader->ErrorLine(), 3u);
    auto wide = CreateXmlReaderUtf16([given = false]() mutable {
        // The exchange returns false once, so the first call gives the whole document and each
        // later call the empty view that ends it.
        return std::exchange(given, true) ? std::u16string_view() : std::u16string_view(u"<a>\r\n<b>\n</a>");
    });
    while (wide->Next(e)) {
    }
    EXPECT_EQ(wide->Error(), XmlError::Malformed);
    EXPECT_EQ(wide->ErrorLine(), 3u);
}

}  // namespace
}  // namespace skalor::platform
