// The fonts of the selected label format, byte by byte over the font block, the fonts the device offers,
// the lengths of the one-line texts, and the static texts.
#include "driver/bindings.h"

namespace skalor::bind {

namespace {

constexpr uint8_t kStaticTextWidth = 30;

int32_t SetStaticText(TSkalor& s) {
    return s.RunCommand(0x9A, static_cast<char>(s.StringNumber) + s.DeviceField(s.StaticTextProp, kStaticTextWidth));
}

constexpr auto kFonts = &TSkalor::FontBlock;

const MemberBinding kRows[] = {
    Method(447, SendField<0xA4, &TSkalor::LabelFormat>),  // GetFonts
    Method(448, SendFormatBlock<0xA5, &TSkalor::FontBlock>),  // SetFonts
    Method(451, Send<0xA6>),  // GetAvaibleFonts
    Method(412, Send<0xA7>),  // GetStringsLength: the decoder writes the lengths over the font bytes
    Prop(450, Long<&TSkalor::AvaibleFontsProp>),
    Method(369, SendField<0x99, &TSkalor::StringNumber>),  // GetStaticText
    Method(370, SetStaticText),
    Prop(371, Text<&TSkalor::StaticTextProp>, PutText<&TSkalor::StaticTextProp>),

    // The font block in wire order.
    BlockByteProp<kFonts, 0>(413),   // FontGoodsName
    BlockByteProp<kFonts, 1>(414),   // FontShopName
    BlockByteProp<kFonts, 2>(415),   // FontDate
    BlockByteProp<kFonts, 3>(416),   // FontTime
    BlockByteProp<kFonts, 4>(417),   // FontShelflife
    BlockByteProp<kFonts, 5>(418),   // FontWeight
    BlockByteProp<kFonts, 6>(419),   // FontTare
    BlockByteProp<kFonts, 7>(420),   // FontPrice
    BlockByteProp<kFonts, 8>(421),   // FontLabelNumber
    BlockByteProp<kFonts, 9>(422),   // FontScalesNumber
    BlockByteProp<kFonts, 10>(423),  // FontGroupCode
    BlockByteProp<kFonts, 11>(424),  // FontMessage
    BlockByteProp<kFonts, 12>(425),  // FontCost
    BlockByteProp<kFonts, 13>(426),  // FontInscrPackage
    BlockByteProp<kFonts, 14>(427),  // FontInscrShelfLife
    BlockByteProp<kFonts, 15>(428),  // FontInscrWeight
    BlockByteProp<kFonts, 16>(429),  // FontInscrPrice
    BlockByteProp<kFonts, 17>(430),  // FontInscrCost
    BlockByteProp<kFonts, 18>(431),  // FontPLUNumber
    BlockByteProp<kFonts, 19>(432),  // FontItemCode
    BlockByteProp<kFonts, 20>(433),  // FontSumCount
    BlockByteProp<kFonts, 21>(434),  // FontExpiryDate
    BlockByteProp<kFonts, 22>(435),  // FontManufacturedDate
    BlockByteProp<kFonts, 23>(436),  // FontBrutto
    BlockByteProp<kFonts, 24>(437),  // FontNetto
    BlockByteProp<kFonts, 25>(438),  // FontCurrEquiv
    BlockByteProp<kFonts, 26>(439),  // FontInscrExpiry
    BlockByteProp<kFonts, 27>(440),  // FontInscrManufactured
    BlockByteProp<kFonts, 28>(441),  // FontInscrBrutto
    BlockByteProp<kFonts, 29>(442),  // FontStaticText1
    BlockByteProp<kFonts, 30>(443),  // FontStaticText2
    BlockByteProp<kFonts, 31>(444),  // FontStaticText3
    BlockByteProp<kFonts, 32>(445),  // FontStaticText4
    BlockByteProp<kFonts, 33>(446),  // FontStaticText5
};

}  // namespace

std::span<const MemberBinding> FontBindings() { return kRows; }

}  // namespace skalor::bind
