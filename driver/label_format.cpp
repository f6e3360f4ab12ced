// The single-value label settings, each a property and a Get/Set pair of commands: the label format, the
// barcode format and prefixes, the GS1 numbers, the EAN-5 add-on and the print switches. A Get stores the
// device's byte as it comes, so a Set right after sends it back unchanged, flags included.
#include "driver/bindings.h"

namespace skalor::bind {

namespace {

// The three barcode prefixes share one command; the first data byte says which one follows.
template <uint8_t Kind, auto F>
int32_t SetPrefix(TSkalor& s) {
    const char data[] = {static_cast<char>(Kind), static_cast<char>(s.*F)};
    return s.RunCommand(0x77, std::string(data, sizeof data));
}

const MemberBinding kRows[] = {
    Method(203, Send<0x70>),  // GetLabelFormat
    Method(204, SendField<0x71, &TSkalor::LabelFormat>),
    ByteProp<&TSkalor::PrefixBCType>(145),
    Method(205, Send<0x72>),
    Method(206, SendField<0x73, &TSkalor::PrefixBCType>),
    ByteProp<&TSkalor::BCFormat>(202),
    Method(207, Send<0x74>),
    Method(208, SendField<0x75, &TSkalor::BCFormat>),

    ByteProp<&TSkalor::PrefixBCWeightGoods>(147),
    ByteProp<&TSkalor::PrefixBCPieceGoods>(149),
    ByteProp<&TSkalor::PrefixBCTotalLabel>(150),
    Method(209, Send<0x76>),  // GetPrefixBC: all three
    Method(210, SetPrefix<0, &TSkalor::PrefixBCWeightGoods>),
    Method(26, SetPrefix<1, &TSkalor::PrefixBCPieceGoods>),
    Method(27, SetPrefix<2, &TSkalor::PrefixBCTotalLabel>),

    FlagProp<&TSkalor::PrintPPlusON>(151),
    Method(211, Send<0x78>),
    Method(212, SendField<0x79, &TSkalor::PrintPPlusON>),
    FlagProp<&TSkalor::PrintContinuousRibbonON>(152),
    Method(213, Send<0x7A>),
    Method(214, SendField<0x7B, &TSkalor::PrintContinuousRibbonON>),
    // One byte, seen as a flag and as a number.
    FlagProp<&TSkalor::ControlLabelProp>(153),  // ControlLabelON
    ByteProp<&TSkalor::ControlLabelProp>(368),
    Method(215, Send<0x7C>),
    Method(216, SendField<0x7D, &TSkalor::ControlLabelProp>),
    ByteProp<&TSkalor::PrintableFields>(279),
    Method(280, Send<0x7E>),
    Method(281, SendField<0x7F, &TSkalor::PrintableFields>),

    // Any 32-bit value is a plant number.
    Prop(364, Long<&TSkalor::GS1PlantNumber>, PutLong<&TSkalor::GS1PlantNumber, INT32_MIN, INT32_MAX>),
    Method(362, Send<0x6C>),
    Method(363, SendField<0x6D, &TSkalor::GS1PlantNumber, 4>),
    Prop(367, Long<&TSkalor::GS1BCPrefix>, PutLong<&TSkalor::GS1BCPrefix, 0, 65535>),
    Method(365, Send<0x6E>),
    Method(366, SendField<0x6F, &TSkalor::GS1BCPrefix, 2>),

    ByteProp<&TSkalor::UseEAN5Prop>(469),
    Method(465, Send<0x3C>),
    Method(466, SendField<0x3D, &TSkalor::UseEAN5Prop>),
};

}  // namespace

std::span<const MemberBinding> LabelFormatBindings() { return kRows; }

}  // namespace skalor::bind
