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

// A field of the status record put within [Lo, Hi], Size bytes little-endian.
template <size_t Offset, int Size, int64_t Lo, int64_t Hi>
void PutStatusLong(TSkalor& s, const Value& v) {
    static_assert(Offset + Size <= kStatusRecordSize);
    const int32_t x = std::get<int32_t>(v);
    if (x < Lo || x > Hi) return s.RefusePut();
    StoreLE(&s.StatusRecord[Offset], Size, static_cast<uint32_t>(x));
}

// Newer devices: firmware 3.0 or later, or model 2; decided anew at every command.
inline bool NewerDevice(const TSkalor& s) { return s.FirmwareVersion >= 0x300 || s.DeviceMetrics[4] == 2; }

// A command without data.
template <uint8_t Command>
int32_t Send(TSkalor& s) {
    return s.RunCommand(Command);
}
// A command carrying one number field at its own width, little-endian.
template <uint8_t Command, auto F>
int32_t SendField(TSkalor& s) {
    const auto value = s.*F;
    std::string data(sizeof value, '\0');
    StoreLE(reinterpret_cast<uint8_t*>(data.data()), sizeof value, static_cast<uint32_t>(value));
    return s.RunCommand(Command, data);
}
// A command carrying Size bytes of the status record from Offset.
template <uint8_t Command, size_t Offset, size_t Size>
int32_t SendStatus(TSkalor& s) {
    static_assert(Offset + Size <= kStatusRecordSize);
    return s.RunCommand(Command, std::string(reinterpret_cast<const char*>(&s.StatusRecord[Offset]), Size));
}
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
std::span<const MemberBinding> PrintBindings();
std::span<const MemberBinding> SettingBindings();
std::span<const MemberBinding> PictureBindings();

}  // namespace skalor::bind
