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

// A device command without data.
template <uint8_t Command>
int32_t Send(TSkalor& s) {
    return s.RunCommand(Command);
}
// A device command whose data is the number field F, Size bytes little-endian: the Set of a Get/Set pair.
template <uint8_t Command, auto F, size_t Size = 1>
int32_t SendValue(TSkalor& s) {
    const auto value = static_cast<uint32_t>(s.*F);
    std::string data;
    for (size_t i = 0; i < Size; ++i) data += static_cast<char>(value >> (8 * i));
    return s.RunCommand(Command, data);
}

// A device command whose data is the label format it addresses and the whole byte block Block.
template <uint8_t Command, auto Block>
int32_t SendFormatBlock(TSkalor& s) {
    std::string data(1, static_cast<char>(s.LabelFormat));
    data.append((s.*Block).begin(), (s.*Block).end());
    return s.RunCommand(Command, data);
}

// The binding rows of each member group.
std::span<const MemberBinding> ConnectionBindings();
std::span<const MemberBinding> LogicalDeviceBindings();
std::span<const MemberBinding> NetworkSettingBindings();
std::span<const MemberBinding> StatusBindings();
std::span<const MemberBinding> ObjectBindings();
std::span<const MemberBinding> LabelLayoutBindings();
std::span<const MemberBinding> FontBindings();
std::span<const MemberBinding> LabelFormatBindings();

}  // namespace skalor::bind
