// Shapes of member bindings, so that a member of a common shape is one table row.
#pragma once
#include <cstdint>
#include <span>
#include <string>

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

// A command with no data.
template <uint8_t Command>
int32_t SendCommand(TSkalor& s) {
    return s.RunCommand(Command);
}
// A command whose data is one number field, Size bytes little-endian.
template <uint8_t Command, auto F, int Size = 1>
int32_t SendField(TSkalor& s) {
    std::string data(Size, '\0');
    StoreLE(reinterpret_cast<uint8_t*>(data.data()), Size, static_cast<uint32_t>(s.*F));
    return s.RunCommand(Command, data);
}

// The binding rows of each member group.
std::span<const MemberBinding> ConnectionBindings();
std::span<const MemberBinding> LogicalDeviceBindings();
std::span<const MemberBinding> NetworkSettingBindings();
std::span<const MemberBinding> StatusBindings();
std::span<const MemberBinding> ObjectBindings();
std::span<const MemberBinding> GoodsBindings();
std::span<const MemberBinding> BlockBindings();

}  // namespace skalor::bind
