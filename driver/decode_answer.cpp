// Turns the scale's answer into object state: the traces, the error byte, and the data by command code.
// One row per command; a row is the list of stores that copy payload bytes into fields.
#include <algorithm>
#include <type_traits>

#include "driver/skalor.h"
#include "link/registry_keys.h"
#include "platform/settings_store.h"

namespace skalor {

namespace {

// Payload bytes beyond this size are dropped. The array has a fixed size, so the stores read at
// constant offsets without checking how long the answer was.
constexpr size_t kPayloadSize = 252;
using Payload = std::array<uint8_t, kPayloadSize>;

// Status record bytes that answers other than the status write too.
namespace at {
constexpr size_t kPluCount = 7, kMessagesCount = 9, kLinesPerMessage = 11, kMode = 17, kAdvancedMode = 19;
constexpr size_t kPointPosition = 30, kPackaging = 31, kSound = 32, kPrinterMode = 36, kWeightDeviceMode = 37;
constexpr size_t kWeight = 38, kTare = 40, kPrice = 42, kCost = 46, kGoodsType = 52, kSummator = 62;
}  // namespace at

// Lowest byte first: 0x10, 0x27 give 0x2710 = 10000. The result has 32 bits, so n must not exceed
// 4.
uint32_t Le(const uint8_t* p, size_t n) {
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= uint32_t{p[i]} << (8 * i);
    return v;
}

using Store = void (*)(TSkalor&, const Payload&);

// An integer field from Size bytes at At, little-endian; the field's upper bytes become 0.
template <auto F, size_t At, size_t Size = 1>
void Int(TSkalor& s, const Payload& p) {
    using T = std::remove_reference_t<decltype(s.*F)>;
    // The cast gives signed fields their sign: bytes 0xFF, 0xFF read as 65535 and become -1 in the
    // int16_t Weight.
    s.*F = static_cast<T>(Le(&p[At], Size));
}
// Bytes of the status record.
template <size_t Record, size_t At, size_t Size = 1>
void Status(TSkalor& s, const Payload& p) {
    std::copy_n(&p[At], Size, &s.StatusRecord[Record]);
}
// A byte block, cleared first so that a shorter copy leaves zeros.
template <auto F, size_t At, size_t Size>
void Block(TSkalor& s, const Payload& p) {
    auto& block = s.*F;
    block.fill(0);
    std::copy_n(&p[At], std::min(Size, block.size()), block.begin());
}
// A device text of at most Width bytes.
template <auto F, size_t At, uint8_t Width>
void Text(TSkalor& s, const Payload& p) {
    s.*F = s.FieldText(&p[At], Width);
}

// Model 2 counts as newer whatever its firmware number, the same rule SendBlock applies before it
// sends a block.
bool Newer(const TSkalor& s) { return s.FirmwareVersion >= 0x300 || s.DeviceMetrics[4] == 2; }

// 1..7 come mirrored; 0 and above 7 as they are.
uint32_t Reversed(uint32_t v) { return v >= 1 && v <= 7 ? 8 - v : v; }

// 0 gives 1, 1 gives 10, and 2 or any larger position gives 100, so the divisor is never 0.
int32_t DivisorOf(uint8_t pointPosition) { return pointPosition == 0 ? 1 : pointPosition == 1 ? 10 : 100; }

// A 16-bit weight for goods by weight, a count in its low byte for piece goods.
void WeightOrQuantity(TSkalor& s, uint32_t word, uint8_t goodsType) {
    // The type goes into the record and decides which field is written; the other one keeps its
    // former value. The word 0x0105 means 261 for goods by weight but a count of 5 for piece
    // goods, so readers must look at the type first.
    s.StatusRecord[at::kGoodsType] = goodsType;
    if (goodsType != 0) {
        s.Quantity = static_cast<uint8_t>(word);
    } else {
        s.Weight = static_cast<int16_t>(word);
    }
}
template <size_t WordAt, size_t TypeAt>
void Weighed(TSkalor& s, const Payload& p) {
    WeightOrQuantity(s, Le(&p[WordAt], 2), p[TypeAt]);
}

// The record is copied first, because the fields below are taken from the copy. This keeps Weight
// or Quantity, Tare, Price, Cost, the two flags and the divisor in step with the raw bytes.
void SkStatus(TSkalor& s, const Payload& p) {
    auto& r = s.StatusRecord;
    std::copy_n(p.begin(), kStatusRecordSize, r.begin());
    WeightOrQuantity(s, Le(&r[at::kWeight], 2), r[at::kGoodsType]);
    s.Tare = static_cast<int16_t>(Le(&r[at::kTare], 2));
    s.Price = Le(&r[at::kPrice], 4);
    s.Cost = Le(&r[at::kCost], 4);
    s.PackagingON = r[at::kPackaging] == 1;
    s.SoundON = r[at::kSound] == 1;
    s.PriceDivisor = DivisorOf(r[at::kPointPosition]);
}

// The answer's data is not used: the divisor follows the point position already held in the status
// record.
void PointPositionSet(TSkalor& s, const Payload&) { s.PriceDivisor = DivisorOf(s.StatusRecord[at::kPointPosition]); }

void ExchangeParamSet(TSkalor& s, const Payload&) {
    // The device now runs at the new speed: follow it, and remember it for the next start.
    s.Link->SetBaudRate(s.BaudRate);
    // Both settings are given to the link before Open, so that the port comes up with them. The
    // result of Open does not reach ResultCode, which holds the device's answer.
    s.Link->SetTimeout(s.TimeOut == 0 ? 256 : s.TimeOut);
    s.Link->Open();
    // If the key cannot be opened, the speed is not stored, yet it stays in force for this
    // session.
    if (auto key = platform::CurrentSettingsStore().Open(kParamKey, true)) {
        key->WriteDword(u"Baudrate", static_cast<uint32_t>(s.BaudRate));
    }
}

void ExchangeParam(TSkalor& s, const Payload& p) {
    // Kept as the device reports it, even above the speed table; opening the port checks the index.
    s.BaudRate = p[0];
    // A 0 from the device is held as 256, the form that GetTimeOut shows to the client as 0.
    s.TimeOut = p[1] == 0 ? 256 : p[1];
}

void PrintOffset(TSkalor& s, const Payload& p) {
    // On newer devices a wire value of 2 becomes 6, while 4 and 0 stay as they are. Older devices
    // send the client's scale directly.
    s.PrintOffset = static_cast<uint8_t>(Newer(s) ? Reversed(p[0]) : p[0]);
}

// Flips the lowest bit alone: 0 becomes 1 and 1 becomes 0, while a 2 would become 3.
void FreePrice(TSkalor& s, const Payload& p) { s.FreePriceON = p[0] ^ 1; }

// Decodes both PLU answers, whose first 77 bytes share one layout. The extended form adds the
// expiry date in bytes 77..79 and gives meaning to the upper bits of the flags. Fields that a form
// does not carry keep their values.
void PluData(TSkalor& s, const Payload& p, bool extended) {
    const bool v104 = extended && s.ProtocolVersion() >= 0x104;
    s.ItemCode = Le(&p[0], 4);
    s.NameFirst = s.FieldText(&p[4], 28);
    s.NameSecond = s.FieldText(&p[32], 28);
    if (v104) {
        // From protocol 0x104 the price has three bytes, at most 16777215, and the fourth holds
        // two formats: 0x53 means LabelFormat 3 and BCFormat 5. Reading four bytes here would mix
        // the formats into the price.
        s.Price = Le(&p[60], 3);
        s.LabelFormat = p[63] & 0x0F;
        s.BCFormat = p[63] >> 4;
    } else {
        s.Price = Le(&p[60], 4);
    }
    s.ShelfLife = static_cast<uint16_t>(Le(&p[64], 2));
    s.Tare = static_cast<int16_t>(Le(&p[66], 2));
    s.GroupCode = static_cast<uint16_t>(Le(&p[68], 2));
    s.MessageNumber = static_cast<uint16_t>(Le(&p[70], 2));
    const uint8_t flags = p[72];
    // Assigned with an explicit length, since the four raw bytes may include zeros.
    s.ROSTEST.assign(reinterpret_cast<const char*>(&p[73]), 4);
    if (extended) {
        // Three zeros stand for no date and become 1, 1, 1, the same value a new object has. A
        // date with just some bytes zero is kept as sent.
        if (p[77] == 0 && p[78] == 0 && p[79] == 0) {
            s.ExpiryDate = {1, 1, 1};
        } else {
            s.ExpiryDate = {p[77], p[78], p[79]};
        }
        // Flags of 0xA3 (1010 0011) split into goods type 1 from the top bit, prefix type 2 from
        // the next three, and picture 3 from the low four.
        s.StatusRecord[at::kGoodsType] = flags >> 7;
        if (v104) s.PrefixBCType = (flags >> 4) & 0x07;
    }
    s.PictureNumber = flags & 0x0F;
}
void PluData(TSkalor& s, const Payload& p) { PluData(s, p, false); }
void PluDataEx(TSkalor& s, const Payload& p) { PluData(s, p, true); }

// An older device's block is shorter: the bytes after it keep what the client put there.
void LabelParams(TSkalor& s, const Payload& p) {
    std::copy_n(p.begin(), Newer(s) ? 54 : 48, s.LabelParams.begin());
    // Both edges count, hence the + 1: a top of 10 and a bottom of 49 give a height of 40. It is
    // worked out from the stored block, so it must follow the copy.
    s.BCHeight = s.LabelParams[29] - s.LabelParams[28] + 1;
}

void StringsLength(TSkalor& s, const Payload& p) {
    // Payload bytes 0..8 land on entries 2..10 and bytes 9..34 on entries 12..37. Entries 0, 1, 11
    // and 38 have no length in the answer and keep what they held.
    std::copy_n(&p[0], 9, &s.FontBlock[2]);
    std::copy_n(&p[9], 26, &s.FontBlock[12]);
}

// The type byte decides where the value goes. Types 0 and 1 overwrite Price and PLUNumber, which
// the sale and goods members also use, and leave HotkeyValue alone.
void HotkeyValue(TSkalor& s, const Payload& p) {
    s.HotkeyType = p[0];
    switch (p[0]) {
    case 0:
        s.Price = Le(&p[1], 4);
        break;
    case 1:
        s.PLUNumber = static_cast<uint16_t>(Le(&p[1], 2));
        break;
    case 71:
        // Undoes the mirroring of HotkeyWireValue: 3 on the wire is 5 for the client, and sending
        // 5 gives 3 again.
        s.HotkeyValue = static_cast<int32_t>(Reversed(Le(&p[1], 4)));
        break;
    default:
        s.HotkeyValue = static_cast<int32_t>(Le(&p[1], 4));
    }
}

// Where picture 1..4 keeps its position, and its size.
uint8_t* PicturePosition(TSkalor& s, uint8_t picture) {
    switch (picture) {
    case 1:
        return &s.LabelParams[40];
    case 2:
        return &s.LabelParams[42];
    case 3:
        return &s.LabelParamsEx[0];
    case 4:
        return &s.LabelParamsEx[2];
    default:
        return nullptr;
    }
}
void PictureCoords(TSkalor& s, const Payload& p) {
    // The position is filed under the PictureNumber held by the object, not under a number from
    // the answer. With a number outside 1..4 nothing is stored.
    if (uint8_t* xy = PicturePosition(s, s.PictureNumber)) {
        xy[0] = p[0];
        xy[1] = p[1];
    }
}
void PictureSize(TSkalor& s, const Payload& p) {
    // Width comes first in each pair, matching the payload order, although the fields are declared
    // length first. Picture 3 uses row 2.
    uint8_t* sizes[][2] = {{&s.Picture1Width, &s.Picture1Length},
                           {&s.Picture2Width, &s.Picture2Length},
                           {&s.Picture3Width, &s.Picture3Length},
                           {&s.Picture4Width, &s.Picture4Length}};
    if (s.PictureNumber >= 1 && s.PictureNumber <= 4) {
        *sizes[s.PictureNumber - 1][0] = p[0];
        *sizes[s.PictureNumber - 1][1] = p[1];
    }
}

void Metrics(TSkalor& s, const Payload& p) {
    // The old metrics are wiped first, so nothing of a previously connected device remains.
    // ProtocolVersion, Newer and the model tests all read these bytes.
    s.DeviceMetrics.fill(0);
    std::copy_n(p.begin(), kDeviceMetricsSize, s.DeviceMetrics.begin());
    // Another device type is served no further command but this one.
    s.Link->SetDeviceTypeAccepted(s.DeviceMetrics[0] == 1 && s.DeviceMetrics[1] == 1);
}

// A row with fewer than four stores is filled up with null pointers, which DecodeAnswer skips.
struct Row {
    uint8_t command;
    std::array<Store, 4> stores;
};

// The first row with the matching command is used, so a command must appear once. Stores run from
// left to right and offsets count from the byte after the error byte. In the 0x3A row, byte 0 is
// the mode, 1..2 the weight or count, 3..4 the tare and 5 the goods type.
const Row kRows[] = {
    {0x0B, {Int<&TSkalor::CommCount, 0, 2>, Int<&TSkalor::SuccessCommCount, 2, 2>}},
    {0x11, {SkStatus}},
    {0x12, {Status<at::kMode, 0, 2>, Status<at::kAdvancedMode, 2>}},
    {0x14, {ExchangeParamSet}},
    {0x15, {ExchangeParam}},
    {0x1A, {Int<&TSkalor::SerialNumberProp, 0, 2>}},
    {0x20, {PointPositionSet}},
    {0x2C, {Int<&TSkalor::PLUAccess, 0>}},
    {0x38, {Int<&TSkalor::Weight, 0, 2>}},
    {0x39, {Int<&TSkalor::Price, 2, 4>, Int<&TSkalor::Cost, 6, 4>, Weighed<0, 10>}},
    {0x3A, {Status<at::kWeightDeviceMode, 0>, Int<&TSkalor::Tare, 3, 2>, Weighed<1, 5>}},
    {0x3C, {Int<&TSkalor::UseEAN5Prop, 0>}},
    {0x3E, {Int<&TSkalor::TurnPrintON, 0>}},
    {0x41, {Int<&TSkalor::Cost, 0, 4>, Weighed<4, 6>}},
    {0x46, {PrintOffset}},
    {0x48, {Int<&TSkalor::Brightness, 0>}},
    {0x4A, {Status<at::kPrinterMode, 0>}},
    {0x4B, {Int<&TSkalor::UnderwinderMode, 0>}},
    {0x51, {PluData}},
    {0x53, {Text<&TSkalor::MessageString, 0, 50>}},
    {0x55, {Int<&TSkalor::PLUNumber, 0, 2>}},
    {0x58, {PluDataEx}},
    {0x59, {Int<&TSkalor::MessageNumber, 0, 2>, Int<&TSkalor::StringNumber, 2>}},
    {0x5A, {Int<&TSkalor::PLUNumber, 0, 2>}},
    {0x5B, {Int<&TSkalor::PLUNumber, 0, 2>}},
    {0x60, {Int<&TSkalor::TotalSum, 0, 4>, Int<&TSkalor::TotalWeight, 4, 4>, Int<&TSkalor::TotalSalesCount, 8, 2>}},
    {0x61, {Int<&TSkalor::TotalSumWeightGoods, 0, 4>, Int<&TSkalor::TotalSumPieceGoods, 4, 4>,
            Int<&TSkalor::TotalSumAllPLU, 8, 4>}},
    {0x6C, {Int<&TSkalor::GS1PlantNumber, 0, 4>}},
    {0x6E, {Int<&TSkalor::GS1BCPrefix, 0, 2>}},
    {0x70, {Int<&TSkalor::LabelFormat, 0>}},
    {0x72, {Int<&TSkalor::PrefixBCType, 0>}},
    {0x74, {Int<&TSkalor::BCFormat, 0>}},
    {0x76, {Int<&TSkalor::PrefixBCWeightGoods, 0>, Int<&TSkalor::PrefixBCPieceGoods, 1>,
            Int<&TSkalor::PrefixBCTotalLabel, 2>}},
    {0x78, {Int<&TSkalor::PrintPPlusON, 0>}},
    {0x7A, {Int<&TSkalor::PrintContinuousRibbonON, 0>}},
    {0x7C, {Int<&TSkalor::ControlLabelProp, 0>}},
    {0x7E, {Int<&TSkalor::PrintableFields, 0>}},
    {0x80, {Int<&TSkalor::ChangePLUPriceON, 0>}},
    {0x82, {Int<&TSkalor::WritingPLUON, 0>}},
    {0x84, {Int<&TSkalor::ResetPLUafterPrintON, 0>}},
    {0x86, {Int<&TSkalor::RecordKeepingON, 0>}},
    {0x88, {FreePrice}},
    {0x8A, {Int<&TSkalor::PrintONPLUSelectionProp, 0>}},
    {0x8C, {Int<&TSkalor::UseGroupCodeAsProp, 0>}},
    {0x8E, {Int<&TSkalor::ResetPLUbyTimerProp, 0>}},
    {0x90, {Text<&TSkalor::LabelTitle, 0, 28>}},
    {0x92, {Text<&TSkalor::TotalLabelTitle, 0, 28>}},
    {0x94, {Text<&TSkalor::ShopName, 0, 28>}},
    {0x96, {Text<&TSkalor::ReclameString, 0, 22>}},
    {0x99, {Text<&TSkalor::StaticTextProp, 0, 30>}},
    {0xA0, {LabelParams}},
    {0xA2, {Block<&TSkalor::LabelParamsEx, 0, 40>}},
    {0xA4, {Block<&TSkalor::FontBlock, 0, 39>}},
    {0xA6, {Int<&TSkalor::AvaibleFontsProp, 0, 2>}},
    {0xA7, {StringsLength}},
    {0xB0, {HotkeyValue}},
    {0xB2, {Int<&TSkalor::FuncKeyValue, 0>}},
    {0xC4, {PictureCoords}},
    {0xC5, {PictureSize}},
    {0xD0, {Status<at::kPluCount, 0, 2>}},
    {0xD1, {Status<at::kMessagesCount, 0, 2>}},
    {0xD2, {Status<at::kLinesPerMessage, 0>}},
    {0xD3, {Int<&TSkalor::StringsCountInName, 0>}},
    {0xE0, {Status<at::kSummator, 0, 7>}},
    {0xEA, {Int<&TSkalor::TransactionsCount, 0, 2>}},
    {0xEB, {Block<&TSkalor::TransactionRecord, 0, 33>}},
    {0xFC, {Metrics}},
};

// Commands whose data is good together with these error bytes.
bool DataComesWithError(uint8_t command, uint8_t error) {
    switch (command) {
    // Goods data is stored with 152 and 153 as well; with other errors the earlier values stay.
    case 0x39:
        return error == 152 || error == 153;
    case 0x11:
        return error == 165 || error == 168;
    case 0x41:
        return error == 9;
    // For the two block commands any error brings data: it names the record at which the device
    // stopped.
    case 0x55:
    case 0x59:
        return true;
    default:
        return false;
    }
}

}  // namespace

// Expects ResultCode to hold the link's result and the answer to start with three header bytes:
// byte 1 is the command, byte 2 the error, and data begins at byte 3. The traces are copied before
// any test, so they are there after a failed exchange too.
void TSkalor::DecodeAnswer(const std::string& answer) {
    Input = Link->InputTrace();
    Output = Link->OutputTrace();
    // With -1 or a short answer there is no error byte to read, so the link's result stays and no
    // field changes.
    if (ResultCode == -1 || answer.size() < 3) return;
    const auto command = static_cast<uint8_t>(answer[1]);
    const auto error = static_cast<uint8_t>(answer[2]);
    // From here the device's error byte replaces the link's result, even when the data is then
    // left alone.
    ResultCode = error;
    if (error != 0 && !DataComesWithError(command, error)) return;
    // The block commands report the refused record only with an error.
    if (error == 0 && (command == 0x55 || command == 0x59)) return;

    // Starts as zeros, so bytes missing from a short answer are read as 0. An answer of 5 bytes
    // fills p[0] and p[1], and a four-byte field at 0 gets its upper half as 0.
    Payload p{};
    std::copy_n(reinterpret_cast<const uint8_t*>(answer.data()) + 3, std::min(answer.size() - 3, kPayloadSize),
                p.begin());
    const auto row = std::find_if(std::begin(kRows), std::end(kRows), [&](const Row& r) { return r.command == command; });
    // Commands without a row, such as 0x16, bring nothing but their error byte.
    if (row == std::end(kRows)) return;
    for (Store store : row->stores) {
        if (store) store(*this, p);
    }
}

}  // namespace skalor
