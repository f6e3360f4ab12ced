// The label layout of the selected format: the base and extended layout blocks, read and written whole by
// their commands and byte by byte by the position properties, the barcode height and the picture sizes.
#include "driver/bindings.h"

namespace skalor::bind {

namespace {

constexpr size_t kShortLayout = 48;
constexpr size_t kLongLayout = 54;
constexpr size_t kBarcodeTop = 28;
constexpr size_t kBarcodeBottom = 29;
constexpr size_t kBarcodeTestLine = 30;  // of the extended block
constexpr int32_t kWrongBarcodeHeight = -17;

// Newer devices keep the item code, PLU number and summed-operations positions too.
size_t LayoutLength(const TSkalor& s) {
    return s.FirmwareVersion >= 0x300 || s.DeviceMetrics[4] == 2 ? kLongLayout : kShortLayout;
}

int32_t BarcodeBottom(const TSkalor& s) { return s.LabelParams[kBarcodeTop] + s.BCHeight - 1; }

// Checked before the connection and the pending out-of-range put, which stays pending.
bool BarcodeTooTall(TSkalor& s) {
    if (BarcodeBottom(s) <= 255) return false;
    s.ResultCode = kWrongBarcodeHeight;
    return true;
}

// The object's own byte 29 stays as the device sent it; the frame carries the bottom line of BCHeight.
int32_t SetLabelParams(TSkalor& s) {
    if (BarcodeTooTall(s)) return s.ResultCode;
    std::string data(1, static_cast<char>(s.LabelFormat));
    data.append(s.LabelParams.begin(), s.LabelParams.begin() + static_cast<std::ptrdiff_t>(LayoutLength(s)));
    data[1 + kBarcodeBottom] = static_cast<char>(BarcodeBottom(s) & 0xFF);
    return s.RunCommand(0xA1, data);
}

int32_t SetLabelParamsEx(TSkalor& s) {
    if (BarcodeTooTall(s)) return s.ResultCode;
    return SendFormatBlock<0xA3, &TSkalor::LabelParamsEx>(s);
}

Value BCTestLine(TSkalor& s) { return s.LabelParamsEx[kBarcodeTestLine] != 0; }
void PutBCTestLine(TSkalor& s, const Value& v) { s.LabelParamsEx[kBarcodeTestLine] = std::get<bool>(v) ? 1 : 0; }

constexpr auto kBase = &TSkalor::LabelParams;
constexpr auto kExtended = &TSkalor::LabelParamsEx;

const MemberBinding kRows[] = {
    ByteProp<&TSkalor::LabelFormat>(144),
    Method(146, SendField<0xA0, &TSkalor::LabelFormat>),  // GetLabelParams
    Method(225, SetLabelParams),
    Method(373, SendField<0xA2, &TSkalor::LabelFormat>),  // GetLabelParamsEx
    Method(374, SetLabelParamsEx),
    Prop(251, Long<&TSkalor::BCHeight>, PutLong<&TSkalor::BCHeight, 0, 255>),
    Prop(461, BCTestLine, PutBCTestLine),

    // The base block, in the order of its bytes.
    BlockByteProp<kBase, 0>(226),   // LabelLength
    BlockByteProp<kBase, 1>(227),   // GoodsNameXPos
    BlockByteProp<kBase, 2>(228),   // GoodsNameYPos
    BlockByteProp<kBase, 3>(229),   // ShopNameXPos
    BlockByteProp<kBase, 4>(230),   // ShopNameYPos
    BlockByteProp<kBase, 5>(231),   // DateXPos
    BlockByteProp<kBase, 6>(232),   // DateYPos
    BlockByteProp<kBase, 7>(233),   // TimeXPos
    BlockByteProp<kBase, 8>(234),   // TimeYPos
    BlockByteProp<kBase, 9>(278),   // ShelfLifeXPos
    BlockByteProp<kBase, 10>(282),  // ShelfLifeYPos
    BlockByteProp<kBase, 11>(283),  // WeightXPos
    BlockByteProp<kBase, 12>(284),  // WeightYPos
    BlockByteProp<kBase, 13>(235),  // TareXPos
    BlockByteProp<kBase, 14>(236),  // TareYPos
    BlockByteProp<kBase, 15>(237),  // PriceXPos
    BlockByteProp<kBase, 16>(238),  // PriceYPos
    BlockByteProp<kBase, 17>(239),  // LabelNumberXPos
    BlockByteProp<kBase, 18>(240),  // LabelNumberYPos
    BlockByteProp<kBase, 19>(241),  // ScalesNumberXPos
    BlockByteProp<kBase, 20>(242),  // ScalesNumberYPos
    BlockByteProp<kBase, 21>(243),  // GroupCodeXPos
    BlockByteProp<kBase, 22>(244),  // GroupCodeYPos
    BlockByteProp<kBase, 23>(245),  // MessageXPos
    BlockByteProp<kBase, 24>(246),  // MessageYPos
    BlockByteProp<kBase, 25>(247),  // CostXPos
    BlockByteProp<kBase, 26>(248),  // CostYPos
    BlockByteProp<kBase, 27>(249),  // BCXPos
    BlockByteProp<kBase, 28>(250),  // BCYPos; byte 29 is BCHeight's
    BlockByteProp<kBase, 30>(252),  // InscrPackageXPos
    BlockByteProp<kBase, 31>(253),  // InscrPackageYPos
    BlockByteProp<kBase, 32>(254),  // InscrShelfLifeXPos
    BlockByteProp<kBase, 33>(255),  // InscrShelfLifeYPos
    BlockByteProp<kBase, 34>(256),  // InscrWeightXPos
    BlockByteProp<kBase, 35>(257),  // InscrWeightYPos
    BlockByteProp<kBase, 36>(258),  // InscrPriceXPos
    BlockByteProp<kBase, 37>(259),  // InscrPriceYPos
    BlockByteProp<kBase, 38>(260),  // InscrCostXPos
    BlockByteProp<kBase, 39>(261),  // InscrCostYPos
    BlockByteProp<kBase, 40>(262),  // Picture1XPos
    BlockByteProp<kBase, 41>(263),  // Picture1YPos
    BlockByteProp<kBase, 42>(266),  // Picture2XPos
    BlockByteProp<kBase, 43>(267),  // Picture2YPos
    BlockByteProp<kBase, 44>(319),  // RectLeftPos
    BlockByteProp<kBase, 45>(318),  // RectUpPos
    BlockByteProp<kBase, 46>(321),  // RectRightPos
    BlockByteProp<kBase, 47>(320),  // RectBottomPos
    BlockByteProp<kBase, 48>(335),  // ItemCodeXPos
    BlockByteProp<kBase, 49>(336),  // ItemCodeYPos
    BlockByteProp<kBase, 50>(332),  // PLUNumberXPos
    BlockByteProp<kBase, 51>(334),  // PLUNumberYPos
    BlockByteProp<kBase, 52>(337),  // SumCountXPos
    BlockByteProp<kBase, 53>(338),  // SumCountYPos

    // The extended block.
    BlockByteProp<kExtended, 0>(375),   // Picture3XPos
    BlockByteProp<kExtended, 1>(376),   // Picture3YPos
    BlockByteProp<kExtended, 2>(377),   // Picture4XPos
    BlockByteProp<kExtended, 3>(378),   // Picture4YPos
    BlockByteProp<kExtended, 4>(379),   // ExpiryDateXPos
    BlockByteProp<kExtended, 5>(380),   // ExpiryDateYPos
    BlockByteProp<kExtended, 6>(381),   // ManufacturedDateXPos
    BlockByteProp<kExtended, 7>(382),   // ManufacturedDateYPos
    BlockByteProp<kExtended, 8>(383),   // BruttoXPos
    BlockByteProp<kExtended, 9>(384),   // BruttoYPos
    BlockByteProp<kExtended, 10>(385),  // NettoXPos
    BlockByteProp<kExtended, 11>(386),  // NettoYPos
    BlockByteProp<kExtended, 12>(387),  // CurrEquivXPos
    BlockByteProp<kExtended, 13>(388),  // CurrEquivYPos
    BlockByteProp<kExtended, 14>(389),  // InscrExpiryXPos
    BlockByteProp<kExtended, 15>(390),  // InscrExpiryYPos
    BlockByteProp<kExtended, 16>(391),  // InscrManufacturedXPos
    BlockByteProp<kExtended, 17>(392),  // InscrManufacturedYPos
    BlockByteProp<kExtended, 18>(393),  // InscrBruttoXPos
    BlockByteProp<kExtended, 19>(394),  // InscrBruttoYPos
    BlockByteProp<kExtended, 20>(395),  // StaticText1XPos
    BlockByteProp<kExtended, 21>(396),  // StaticText1YPos
    BlockByteProp<kExtended, 22>(397),  // StaticText2XPos
    BlockByteProp<kExtended, 23>(398),  // StaticText2YPos
    BlockByteProp<kExtended, 24>(399),  // StaticText3XPos
    BlockByteProp<kExtended, 25>(400),  // StaticText3YPos
    BlockByteProp<kExtended, 26>(401),  // StaticText4XPos
    BlockByteProp<kExtended, 27>(402),  // StaticText4YPos
    BlockByteProp<kExtended, 28>(403),  // StaticText5XPos
    BlockByteProp<kExtended, 29>(404),  // StaticText5YPos

    // The picture sizes, moved by the picture commands.
    ByteProp<&TSkalor::Picture1Length>(264),
    ByteProp<&TSkalor::Picture1Width>(265),
    ByteProp<&TSkalor::Picture2Length>(268),
    ByteProp<&TSkalor::Picture2Width>(269),
    ByteProp<&TSkalor::Picture3Length>(405),
    ByteProp<&TSkalor::Picture3Width>(406),
    ByteProp<&TSkalor::Picture4Length>(407),
    ByteProp<&TSkalor::Picture4Width>(408),
};

}  // namespace

std::span<const MemberBinding> LabelLayoutBindings() { return kRows; }

}  // namespace skalor::bind
