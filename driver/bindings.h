// Shapes of member bindings, so that a member of a common shape is one table row.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "driver/member_table.h"
#include "driver/skalor.h"
#include "driver/units.h"
#include "platform/codepage.h"

namespace skalor::bind {

constexpr MemberBinding Method(int32_t dispid, int32_t (*method)(TSkalor&)) { return {dispid, method, nullptr, nullptr}; }
constexpr MemberBinding Prop(int32_t dispid, Value (*get)(TSkalor&), void (*put)(TSkalor&, const Value&) = nullptr) {
    return {dispid, nullptr, get, put};
}

template <int32_t (TSkalor::*M)()>
int32_t Call(TSkalor& s) {
    return (s.*M)();
}

// A number field read as a long.
template <auto F>
Value Long(TSkalor& s) {
    return static_cast<int32_t>(s.*F);
}
// A number field put within [Lo, Hi]; anything else is refused.
template <auto F, int64_t Lo, int64_t Hi>
void PutLong(TSkalor& s, const Value& v) {
    const int32_t x = std::get<int32_t>(v);
    if (x < Lo || x > Hi) return s.RefusePut();
    s.*F = static_cast<std::remove_reference_t<decltype(s.*F)>>(x);
}
// A one-byte flag: true for any non-zero byte; a put stores 1 or 0 and is never refused.
template <auto F>
Value Flag(TSkalor& s) {
    return s.*F != 0;
}
template <auto F>
void PutFlag(TSkalor& s, const Value& v) {
    s.*F = std::get<bool>(v) ? 1 : 0;
}
// An automation text field.
template <auto F>
Value Text(TSkalor& s) {
    return s.*F;
}
template <auto F>
void PutText(TSkalor& s, const Value& v) {
    s.*F = std::get<std::u16string>(v);
}

// A field of the status record: Size bytes little-endian from Offset, read as a long.
template <size_t Offset, int Size>
Value StatusLong(TSkalor& s) {
    static_assert(Offset + Size <= kStatusRecordSize);
    return static_cast<int32_t>(LoadLE(&s.StatusRecord[Offset], Size));
}
// A money field in device units, read as currency in the divisor in force.
template <auto F>
Value Money(TSkalor& s) {
    return MoneyFromUnits(static_cast<int64_t>(s.*F), s.PriceDivisor);
}
// A 4-byte money field of the status record.
template <size_t Offset>
Value StatusMoney(TSkalor& s) {
    static_assert(Offset + 4 <= kStatusRecordSize);
    return MoneyFromUnits(LoadLE(&s.StatusRecord[Offset], 4), s.PriceDivisor);
}
// A money put: value × divisor truncated; outside [0, Hi] device units it is refused.
template <auto F, int64_t Hi = 0xFFFFFFFF>
void PutMoney(TSkalor& s, const Value& v) {
    const auto units = UnitsFromMoney(std::get<Currency>(v), s.PriceDivisor, 0, Hi);
    if (!units) return s.RefusePut();
    s.*F = static_cast<std::remove_reference_t<decltype(s.*F)>>(*units);
}
// A weight field in grams, read and put in kilograms; grams outside [Lo, Hi] are refused.
template <auto F>
Value Kg(TSkalor& s) {
    return KgFromGrams(s.*F);
}
template <auto F, int64_t Lo, int64_t Hi>
void PutKg(TSkalor& s, const Value& v) {
    const auto grams = GramsFromKg(std::get<double>(v), Lo, Hi);
    if (!grams) return s.RefusePut();
    s.*F = static_cast<std::remove_reference_t<decltype(s.*F)>>(*grams);
}

// A byte of the status record read as a flag (any non-zero byte is true); a put stores 1 or 0.
template <size_t Offset>
Value StatusFlag(TSkalor& s) {
    static_assert(Offset < kStatusRecordSize);
    return s.StatusRecord[Offset] != 0;
}
template <size_t Offset>
void PutStatusFlag(TSkalor& s, const Value& v) {
    static_assert(Offset < kStatusRecordSize);
    s.StatusRecord[Offset] = std::get<bool>(v) ? 1 : 0;
}
// A put of Size bytes of the status record within [Lo, Hi], by default what the bytes hold; anything else
// is refused.
template <size_t Offset, int Size, int64_t Lo = 0, int64_t Hi = (int64_t{1} << (8 * Size)) - 1>
void PutStatusLong(TSkalor& s, const Value& v) {
    static_assert(Offset + Size <= kStatusRecordSize && Size < 4);
    const int32_t x = std::get<int32_t>(v);
    if (x < Lo || x > Hi) return s.RefusePut();
    StoreLE(&s.StatusRecord[Offset], Size, static_cast<uint32_t>(x));
}

// A command without data; one that sends a field of the object at Size bytes (by default its own width),
// least significant first.
template <uint8_t Code>
int32_t Send(TSkalor& s) {
    return s.RunCommand(Code);
}
template <uint8_t Code, auto F, int Size = sizeof(std::declval<TSkalor&>().*F)>
int32_t SendField(TSkalor& s) {
    std::string data(Size, '\0');
    StoreLE(reinterpret_cast<uint8_t*>(data.data()), Size, static_cast<uint32_t>(s.*F));
    return s.RunCommand(Code, data);
}
// One that sends Size bytes of the status record as they are.
template <uint8_t Code, size_t Offset, int Size>
int32_t SendStatus(TSkalor& s) {
    static_assert(Offset + Size <= kStatusRecordSize);
    return s.RunCommand(Code, std::string(reinterpret_cast<const char*>(&s.StatusRecord[Offset]), Size));
}

// The device's dates and times as automation dates; what makes no valid date or time reads as 0.
inline Value DeviceDate(uint8_t day, uint8_t month, uint8_t yearFrom2000) {
    return ToDate({2000 + yearFrom2000, month, day});
}
inline Value DeviceTime(uint8_t hour, uint8_t minute, uint8_t second) {
    return ToDate({1899, 12, 30, hour, minute, second});  // day 0 of the automation date
}

// A long property over a byte field: get the byte, put 0..255.
template <auto F>
constexpr MemberBinding ByteProp(int32_t dispid) {
    return Prop(dispid, Long<F>, PutLong<F, 0, 255>);
}
// A flag property over a byte field.
template <auto F>
constexpr MemberBinding FlagProp(int32_t dispid) {
    return Prop(dispid, Flag<F>, PutFlag<F>);
}

// A long property over byte At of the byte block Block (a view of one offset): get the byte, put 0..255.
template <auto Block, size_t At>
Value BlockByte(TSkalor& s) {
    return int32_t{(s.*Block)[At]};
}
template <auto Block, size_t At>
void PutBlockByte(TSkalor& s, const Value& v) {
    const int32_t x = std::get<int32_t>(v);
    if (x < 0 || x > 255) return s.RefusePut();
    (s.*Block)[At] = static_cast<uint8_t>(x);
}
template <auto Block, size_t At>
constexpr MemberBinding BlockByteProp(int32_t dispid) {
    static_assert(At < std::tuple_size_v<std::remove_reference_t<decltype(std::declval<TSkalor&>().*Block)>>);
    return Prop(dispid, BlockByte<Block, At>, PutBlockByte<Block, At>);
}

// A device command whose data is the label format it addresses and the whole byte block Block.
template <uint8_t Command, auto Block>
int32_t SendFormatBlock(TSkalor& s) {
    std::string data(1, static_cast<char>(s.LabelFormat));
    data.append((s.*Block).begin(), (s.*Block).end());
    return s.RunCommand(Command, data);
}

// Newer devices: firmware 3.0 or later, or model 2; decided anew at every command.
inline bool NewerDevice(const TSkalor& s) { return s.FirmwareVersion >= 0x300 || s.DeviceMetrics[4] == 2; }

// A command carrying a text field as Width device bytes.
template <uint8_t Command, auto F, uint8_t Width>
int32_t SendText(TSkalor& s) {
    return s.RunCommand(Command, s.DeviceField(s.*F, Width));
}

// The binding rows of each member group.
std::span<const MemberBinding> ConnectionBindings();
std::span<const MemberBinding> LogicalDeviceBindings();
std::span<const MemberBinding> NetworkSettingBindings();
std::span<const MemberBinding> StatusBindings();
std::span<const MemberBinding> ObjectBindings();
std::span<const MemberBinding> SaleBindings();
std::span<const MemberBinding> TransactionBindings();
std::span<const MemberBinding> LabelLayoutBindings();
std::span<const MemberBinding> FontBindings();
std::span<const MemberBinding> LabelFormatBindings();
std::span<const MemberBinding> GoodsBindings();
std::span<const MemberBinding> BlockBindings();
std::span<const MemberBinding> PrintBindings();
std::span<const MemberBinding> SettingBindings();
std::span<const MemberBinding> PictureBindings();
std::span<const MemberBinding> PropertiesBindings();

}  // namespace skalor::bind
