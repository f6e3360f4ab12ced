// The simulated scale's label settings: per label format a base layout block, an extended layout block and a
// font block; the active format, barcode format and prefixes, GS1 numbers, the EAN-5 switch, the print
// switches, the fonts it offers, the lengths of the one-line texts and five static texts.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace skalor::sim {

// The base block is 54 bytes on newer devices (firmware 3 or later, or model 2) and 48 on older ones; the
// model keeps 54 and an older device neither sends nor takes bytes 48 to 53.
inline constexpr size_t kLongLayoutSize = 54;
inline constexpr size_t kShortLayoutSize = 48;
inline constexpr size_t kLayoutExSize = 40;
inline constexpr size_t kFontBlockSize = 39;
inline constexpr size_t kStringsLengthSize = 35;
inline constexpr size_t kStaticTextSize = 30;
inline constexpr size_t kStaticTextCount = 5;  // chosen by the line number 0 to 4
inline constexpr size_t kLabelFormatCount = 256;

struct LabelLayout {
    std::array<uint8_t, kLongLayoutSize> params{};
    std::array<uint8_t, kLayoutExSize> paramsEx{};
    std::array<uint8_t, kFontBlockSize> fonts{};
    friend bool operator==(const LabelLayout&, const LabelLayout&) = default;
};

struct LayoutState {
    std::array<LabelLayout, kLabelFormatCount> formats{};  // by label format number
    uint8_t labelFormat = 0;
    uint8_t prefixBCType = 0;
    uint8_t bcFormat = 0;
    std::array<uint8_t, 3> prefixes{};  // weighed goods, piece goods, total label
    uint8_t printPPlus = 0;
    uint8_t continuousRibbon = 0;
    uint8_t controlLabel = 0;
    uint8_t printableFields = 0;
    uint32_t gs1PlantNumber = 0;
    uint16_t gs1Prefix = 0;
    uint8_t useEan5 = 0;
    uint16_t availableFonts = 0;
    std::array<uint8_t, kStringsLengthSize> stringsLength{};
    std::array<std::array<uint8_t, kStaticTextSize>, kStaticTextCount> staticTexts{};  // device bytes, 0-filled
};

// A device out of the box: every format with the same plausible layout and fonts, the usual prefixes.
LayoutState DefaultLayout();

}  // namespace skalor::sim
