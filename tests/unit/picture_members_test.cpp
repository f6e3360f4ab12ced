// Pictures, symbols and images on the scripted serial line: the frames with their length bytes, the data cut
// or padded when put, the picture chosen by number, the frames that cannot be sent, and the raw data through
// the system's ANSI code page without best-fit substitutes.
#include <gtest/gtest.h>

#include "tests/support/device_commands.h"

namespace skalor {
namespace {

using test::Bytes;
using test::GetText;
using test::Put;

class PictureMembersTest : public test::DeviceCommandTest {
protected:
    void SetUp() override { Connect(); }
    void PutText(std::u16string_view property, const std::u16string& text) { Put(object, property, text); }
    void PutLong(std::u16string_view property, int32_t value) { Put(object, property, value); }
};

TEST_F(PictureMembersTest, LoadLineDataSendsThePicturesSizeAndOneLine) {
    object.Picture2Width = 0x30;
    object.Picture2Length = 0x10;
    object.PictureNumber = 2;
    PutLong(u"LineNumber", 5);
    // No line put yet: an empty line of 100 zero bytes.
    const std::string head = Bytes({0x30, 0x10, 0x02, 0x05});
    EXPECT_EQ(Exchange(u"LoadLineData", Request(0xC0, head + std::string(100, '\0'))), 0);

    PutText(u"LineData", u"0123456789");
    EXPECT_EQ(Exchange(u"LoadLineData", Request(0xC0, head + "0123456789" + std::string(90, '\0'))), 0);
    PutText(u"LineData", std::u16string(100, u'x') + u"yyyyyyyyyyyyyyyyyyyy");
    EXPECT_EQ(Exchange(u"LoadLineData", Request(0xC0, head + std::string(100, 'x'))), 0);
    EXPECT_EQ(Request(0xC0, head + std::string(100, 'x'))[1], 0x6D);

    // Code 0 passes through as a zero byte.
    PutText(u"LineData", std::u16string(u"A\0B", 3));
    EXPECT_EQ(Exchange(u"LoadLineData", Request(0xC0, head + std::string("A\0B", 3) + std::string(97, '\0'))), 0);
}

TEST_F(PictureMembersTest, EachPictureByItsNumber) {
    object.Picture1Width = 1, object.Picture1Length = 2, object.LabelParams[40] = 3, object.LabelParams[41] = 4;
    object.Picture2Width = 5, object.Picture2Length = 6, object.LabelParams[42] = 7, object.LabelParams[43] = 8;
    object.Picture3Width = 9, object.Picture3Length = 10, object.LabelParamsEx[0] = 11, object.LabelParamsEx[1] = 12;
    object.Picture4Width = 13, object.Picture4Length = 14, object.LabelParamsEx[2] = 15, object.LabelParamsEx[3] = 16;
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        object.PictureNumber = static_cast<uint8_t>(n);
        const int base = 4 * (n - 1);
        EXPECT_EQ(Exchange(u"SetPictureCoords", Request(0xC3, Bytes({n, base + 3, base + 4}))), 0);
        EXPECT_EQ(Exchange(u"LoadLineData", Request(0xC0, Bytes({base + 1, base + 2, n, 0}) + std::string(100, '\0'))),
                  0);
    }

    // The answers land on the picture of the number sent.
    object.PictureNumber = 3;
    EXPECT_EQ(Exchange(u"GetPictureSize", Request(0xC5, Bytes({3})), Bytes({0x40, 0x20})), 0);
    EXPECT_EQ(object.Picture3Width, 64);
    EXPECT_EQ(object.Picture3Length, 32);
    object.PictureNumber = 4;
    EXPECT_EQ(Exchange(u"GetPictureCoords", Request(0xC4, Bytes({4})), Bytes({0x0A, 0x14})), 0);
    EXPECT_EQ(object.LabelParamsEx[2], 10);
    EXPECT_EQ(object.LabelParamsEx[3], 20);
    EXPECT_EQ(Exchange(u"GetPictureCoords", Request(0xC4, Bytes({4})), Bytes({1, 2}), 17), 17);
    EXPECT_EQ(object.LabelParamsEx[2], 10) << "an error stores nothing";

    // No such picture: nothing whose size or position could go, so nothing is sent.
    for (int n : {0, 5, 255}) {
        SCOPED_TRACE(n);
        object.PictureNumber = static_cast<uint8_t>(n);
        EXPECT_EQ(Refused(u"LoadLineData"), -9);
        EXPECT_EQ(Refused(u"SetPictureCoords"), -9);
        EXPECT_EQ(object.ParamOutOfRange, 0);
        // The questions still go; the answer is stored nowhere.
        const auto sizes = object.Picture1Width;
        EXPECT_EQ(Exchange(u"GetPictureSize", Request(0xC5, Bytes({n})), Bytes({0x77, 0x77})), 0);
        EXPECT_EQ(object.Picture1Width, sizes);
    }
}

TEST_F(PictureMembersTest, SymbolsCarryTheirRealLength) {
    PutLong(u"SymbolNumber", 3);
    PutLong(u"SymbolSize", 16);
    PutText(u"SymbolData", u"ABCDEFGHIJKLMNOPQRST");
    const std::string sixteen = "ABCDEFGHIJKLMNOP";
    EXPECT_EQ(Request(0xC1, Bytes({3, 16}) + sixteen)[1], 23);
    EXPECT_EQ(Exchange(u"LoadDisplaySymbol", Request(0xC1, Bytes({3, 16}) + sixteen)), 0);
    // A later size changes the size byte, not the data put before.
    PutLong(u"SymbolSize", 4);
    EXPECT_EQ(Exchange(u"LoadPrintSymbol", Request(0xC2, Bytes({3, 4}) + sixteen)), 0);
    PutText(u"SymbolData", u"AB");
    EXPECT_EQ(Exchange(u"LoadPrintSymbol", Request(0xC2, Bytes({3, 4}) + std::string("AB\0\0", 4))), 0);
    PutLong(u"SymbolSize", 0);
    PutText(u"SymbolData", u"ABC");
    EXPECT_EQ(Request(0xC2, Bytes({3, 0}))[1], 7);
    EXPECT_EQ(Exchange(u"LoadPrintSymbol", Request(0xC2, Bytes({3, 0}))), 0);

    // The length byte counts at most 255: 248 data bytes go, 249 are refused.
    PutLong(u"SymbolSize", 248);
    PutText(u"SymbolData", std::u16string(248, u's'));
    EXPECT_EQ(Exchange(u"LoadDisplaySymbol", Request(0xC1, Bytes({3, 248}) + std::string(248, 's'))), 0);
    PutLong(u"SymbolSize", 249);
    PutText(u"SymbolData", std::u16string(249, u's'));
    EXPECT_EQ(Refused(u"LoadDisplaySymbol"), -9);
    EXPECT_EQ(Refused(u"LoadPrintSymbol"), -9);
}

TEST_F(PictureMembersTest, ImagesAsTextThroughTheAnsiPage) {
    PutText(u"Image", u"0123456789");
    EXPECT_EQ(GetText(object, u"Image"), u"0123456789");
    EXPECT_EQ(Request(0x4F, "0123456789")[1], 15);
    EXPECT_EQ(Exchange(u"PrintImage", Request(0x4F, "0123456789")), 0);
    // Its length byte is fixed at 206: the image goes cut or padded to 201 bytes.
    EXPECT_EQ(Request(0x4E, std::string(201, '\0'))[1], static_cast<char>(206));
    EXPECT_EQ(Exchange(u"SetImageParams", Request(0x4E, "0123456789" + std::string(191, '\0'))), 0);
    PutText(u"Image", std::u16string(300, u'i'));
    EXPECT_EQ(Exchange(u"SetImageParams", Request(0x4E, std::string(201, 'i'))), 0);
    EXPECT_EQ(Refused(u"PrintImage"), -9) << "300 bytes do not fit one frame";
    PutText(u"Image", std::u16string(250, u'i'));
    EXPECT_EQ(Exchange(u"PrintImage", Request(0x4F, std::string(250, 'i'))), 0);
    PutText(u"Image", std::u16string(251, u'i'));
    EXPECT_EQ(Refused(u"PrintImage"), -9);

    // A character the page lacks becomes "?", never a look-alike.
    PutText(u"Image", u"a\u0101b\u03B1");
    EXPECT_EQ(GetText(object, u"Image"), u"a\u0101b\u03B1") << "kept as text";
    EXPECT_EQ(Exchange(u"PrintImage", Request(0x4F, "a?b?")), 0);
    PutLong(u"SymbolSize", 2);
    PutText(u"SymbolData", u"\u0101\u0101");
    EXPECT_EQ(Exchange(u"LoadDisplaySymbol", Request(0xC1, Bytes({0, 2}) + "??")), 0);
}

TEST_F(PictureMembersTest, NumbersOutOfRangeAreReportedByTheNextCommand) {
    for (const char16_t* property : {u"LineNumber", u"SymbolNumber", u"SymbolSize"}) {
        for (int32_t value : {256, -1}) {
            SCOPED_TRACE(Narrow(property) + " := " + std::to_string(value));
            PutLong(property, value);
            EXPECT_EQ(object.ParamOutOfRange, 1);
            EXPECT_EQ(Refused(u"PrintImage"), -9);
        }
    }
    EXPECT_EQ(object.LineNumber, 0);
    EXPECT_EQ(object.SymbolNumber, 0);
    EXPECT_EQ(object.SymbolSize, 0);
}

}  // namespace
}  // namespace skalor
