// The four label pictures loaded line by line and placed, the two currency symbols, and the image text.
// Their data travel as raw bytes through the system's ANSI code page, never through the device code page.
#include "driver/bindings.h"
#include "driver/device_text.h"

namespace skalor::bind {

namespace {

constexpr uint8_t kLineSize = 100;
constexpr size_t kImageParamsSize = 201;
constexpr size_t kMaxLength = 255;  // the length byte counts the command byte, the password and the data
constexpr size_t kHeadLength = 1 + 4;

// Where picture 1..4 keeps its size and its position on the label; nothing for another number.
struct PictureBytes {
    uint8_t* width;
    uint8_t* length;
    uint8_t* position;  // X, then Y
};
std::optional<PictureBytes> Picture(TSkalor& s) {
    switch (s.PictureNumber) {
    case 1:
        return PictureBytes{&s.Picture1Width, &s.Picture1Length, &s.LabelParams[40]};
    case 2:
        return PictureBytes{&s.Picture2Width, &s.Picture2Length, &s.LabelParams[42]};
    case 3:
        return PictureBytes{&s.Picture3Width, &s.Picture3Length, &s.LabelParamsEx[0]};
    case 4:
        return PictureBytes{&s.Picture4Width, &s.Picture4Length, &s.LabelParamsEx[2]};
    default:
        return std::nullopt;
    }
}

// A frame that cannot be sent as the device expects it: reported like an out-of-range put, nothing sent.
int32_t Refuse(TSkalor& s, uint8_t command) {
    if (s.Connected) s.RefusePut();
    return s.RunCommand(command);
}

std::string Byte(uint8_t b) { return std::string(1, static_cast<char>(b)); }

void PutLineData(TSkalor& s, const Value& v) {
    s.LineData = PadStr(platform::ToAnsi(std::get<std::u16string>(v)), '\0', kLineSize);
}
void PutSymbolData(TSkalor& s, const Value& v) {
    s.SymbolData = PadStr(platform::ToAnsi(std::get<std::u16string>(v)), '\0', s.SymbolSize);
}

int32_t LoadLineData(TSkalor& s) {
    const auto picture = Picture(s);
    if (!picture) return Refuse(s, 0xC0);
    // No line put yet: an empty line.
    const std::string line = PadStr(s.LineData, '\0', kLineSize);
    return s.RunCommand(0xC0, Byte(*picture->width) + Byte(*picture->length) + Byte(s.PictureNumber) +
                                  Byte(s.LineNumber) + line);
}

template <uint8_t Command>
int32_t LoadSymbol(TSkalor& s) {
    const std::string data = Byte(s.SymbolNumber) + Byte(s.SymbolSize) + s.SymbolData;
    if (kHeadLength + data.size() > kMaxLength) return Refuse(s, Command);
    return s.RunCommand(Command, data);
}

int32_t SetPictureCoords(TSkalor& s) {
    const auto picture = Picture(s);
    if (!picture) return Refuse(s, 0xC3);
    return s.RunCommand(0xC3, Byte(s.PictureNumber) + Byte(picture->position[0]) + Byte(picture->position[1]));
}

// The decoder stores the answer under the picture number of the moment.
template <uint8_t Command>
int32_t AskPicture(TSkalor& s) {
    return s.RunCommand(Command, Byte(s.PictureNumber));
}

// Its length byte is fixed, so the image goes cut or padded to what that byte counts.
int32_t SetImageParams(TSkalor& s) {
    std::string image = platform::ToAnsi(s.Image);
    image.resize(kImageParamsSize, '\0');
    return s.RunCommand(0x4E, image);
}

int32_t PrintImage(TSkalor& s) {
    const std::string image = platform::ToAnsi(s.Image);
    if (kHeadLength + image.size() > kMaxLength) return Refuse(s, 0x4F);
    return s.RunCommand(0x4F, image);
}

const MemberBinding kRows[] = {
    Prop(288, nullptr, PutLineData),
    Prop(287, nullptr, PutLong<&TSkalor::LineNumber, 0, 255>),
    Prop(290, nullptr, PutLong<&TSkalor::SymbolNumber, 0, 255>),
    Prop(291, nullptr, PutLong<&TSkalor::SymbolSize, 0, 255>),
    Prop(292, nullptr, PutSymbolData),
    Prop(92, Text<&TSkalor::Image>, PutText<&TSkalor::Image>),

    Method(289, LoadLineData),
    Method(293, LoadSymbol<0xC1>),
    Method(294, LoadSymbol<0xC2>),
    Method(18, SetPictureCoords),
    Method(17, AskPicture<0xC4>),
    Method(25, AskPicture<0xC5>),
    Method(58, SetImageParams),
    Method(59, PrintImage),
};

}  // namespace

std::span<const MemberBinding> PictureBindings() { return kRows; }

}  // namespace skalor::bind
