// Shapes of member bindings, so that a member of a common shape is one table row.
#pragma once
#include <cstdint>
#include <span>
#include <string>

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

// The binding rows of each member group.
std::span<const MemberBinding> ConnectionBindings();
std::span<const MemberBinding> LogicalDeviceBindings();
std::span<const MemberBinding> NetworkSettingBindings();
std::span<const MemberBinding> StatusBindings();
std::span<const MemberBinding> ObjectBindings();
std::span<const MemberBinding> PropertiesBindings();

}  // namespace skalor::bind
