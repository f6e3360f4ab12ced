// Weighing and the current sale: weight, tare, price and cost with their units, the goods of the sale, key
// emulation and the keyboard lock, the summator with its total label, the serial number.
#include "driver/bindings.h"

namespace skalor::bind {

namespace {

// Fields of the status record that this group reads and puts.
constexpr size_t kKeyboardMode = 20, kAutoprintWeight = 34, kCurPlu = 50, kGoodsType = 52;
constexpr uint8_t kKeyboardLocked = 0x08;

// Methods the driver does not carry out on any device.
int32_t NotSupported(TSkalor& s) { return s.ResultCode = -15; }

int32_t LockKeyboard(TSkalor& s) {
    return s.RunCommand(0x09, std::string(1, (s.StatusRecord[kKeyboardMode] & kKeyboardLocked) ? '\1' : '\0'));
}

int32_t SetCurrEquivMode(TSkalor& s) {
    // A status answer may have left any byte; the device takes 1 or 0.
    return s.RunCommand(0x36, std::string(1, s.StatusRecord[status::kCurrEquivOn] != 0 ? '\1' : '\0'));
}

Value LockKeyboardOn(TSkalor& s) { return (s.StatusRecord[kKeyboardMode] & kKeyboardLocked) != 0; }
void PutLockKeyboardOn(TSkalor& s, const Value& v) {
    uint8_t& mode = s.StatusRecord[kKeyboardMode];
    mode = static_cast<uint8_t>(std::get<bool>(v) ? mode | kKeyboardLocked : mode & ~kKeyboardLocked);
}

// The auto-print weight: unsigned grams in the status record, kilograms to the client.
Value AutoprintWeight(TSkalor& s) { return KgFromGrams(LoadLE(&s.StatusRecord[kAutoprintWeight], 2)); }
void PutAutoprintWeight(TSkalor& s, const Value& v) {
    const auto grams = GramsFromKg(std::get<double>(v), 0, 65535);
    if (!grams) return s.RefusePut();
    StoreLE(&s.StatusRecord[kAutoprintWeight], 2, static_cast<uint32_t>(*grams));
}

// The divisor the client chooses by decimal places; any other count leaves it as it is, unreported.
Value DriverPointPosition(TSkalor& s) {
    return int32_t{s.PriceDivisor == 1 ? 0 : s.PriceDivisor == 10 ? 1 : 2};
}
void PutDriverPointPosition(TSkalor& s, const Value& v) {
    static const int32_t kDivisors[] = {1, 10, 100};
    const int32_t places = std::get<int32_t>(v);
    if (places >= 0 && places <= 2) s.PriceDivisor = kDivisors[places];
}

const MemberBinding kRows[] = {
    Method(62, SendField<0x08, &TSkalor::Key, 1>),         // KeyEmulation
    Method(285, LockKeyboard),
    Method(462, Send<0x1A>),                               // GetSerialNumber
    Method(88, Send<0x30>),                                // SetZero
    Method(90, Send<0x31>),                                // SetTare
    Method(120, SendField<0x32, &TSkalor::Tare, 2>),       // SetTareValue
    Method(91, SendField<0x33, &TSkalor::Price, 4>),       // SetPrice
    Method(123, SendField<0x34, &TSkalor::Quantity, 1>),   // SetQuantity
    Method(101, SendStatus<0x35, kGoodsType, 1>),          // SetGoodsType
    Method(121, SetCurrEquivMode),
    Method(96, SendStatus<0x37, kCurPlu, 2>),              // SetCurPLU
    Method(83, Send<0x38>),                                // GetWeight
    Method(103, Send<0x39>),                               // GetDisplayData
    Method(276, Send<0x3A>),                               // GetWeightDeviceStatus
    Method(132, Send<0x42>),                               // PrintTotalLabel
    Method(277, Send<0x4A>),                               // GetPrinterStatus
    Method(117, Send<0xE0>),                               // GetSummator
    Method(118, Send<0xE1>),                               // AddSummator
    Method(119, Send<0xE2>),                               // CancelAddingSummator
    Method(315, Send<0xE3>),                               // ClearSummator
    Method(61, NotSupported),                              // EnterGraduationMode
    Method(275, NotSupported),                             // EnterSystemMenuMode

    Prop(46, Kg<&TSkalor::Weight>, PutKg<&TSkalor::Weight, -32768, 32767>),
    Prop(113, Kg<&TSkalor::Tare>, PutKg<&TSkalor::Tare, -32768, 32767>),
    Prop(43, AutoprintWeight, PutAutoprintWeight),
    Prop(48, Money<&TSkalor::Price>, PutMoney<&TSkalor::Price>),
    Prop(49, Money<&TSkalor::Cost>),
    Prop(124, Long<&TSkalor::Quantity>, PutLong<&TSkalor::Quantity, 0, 255>),
    Prop(63, nullptr, PutLong<&TSkalor::Key, 0, 255>),
    Prop(39, StatusLong<kCurPlu, 2>, PutStatusLong<kCurPlu, 2>),
    Prop(41, StatusLong<kGoodsType, 1>, PutStatusLong<kGoodsType, 1>),
    Prop(122, StatusFlag<status::kCurrEquivOn>, PutStatusFlag<status::kCurrEquivOn>),
    Prop(40, Flag<&TSkalor::PackagingON>, PutFlag<&TSkalor::PackagingON>),
    Prop(286, LockKeyboardOn, PutLockKeyboardOn),
    Prop(50, DriverPointPosition, PutDriverPointPosition),
    Prop(468, Long<&TSkalor::SerialNumberProp>),
};

}  // namespace

std::span<const MemberBinding> SaleBindings() { return kRows; }

}  // namespace skalor::bind
