// Every automation member of the driver object, declared once: interface, dispid, name, entries, type, in the
// order of the method table. The COM layer, skalorctl and the 1C adapters dispatch through it.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "driver/value.h"

namespace skalor {

class TSkalor;

// The interfaces of one chain; each later one extends the one before.
enum class Iface : uint8_t { Iskalor, ISkalor2, ISkalor3, ISkalor4, ISkalor5, ISkalor6, ISkalor7, ISkalor8 };
inline constexpr int kIfaceCount = 8;

// One entry of the method table after IUnknown's and IDispatch's.
enum class Access : uint8_t { Method, Get, Put };
struct MemberSlot {
    Iface iface;
    int32_t dispid;
    const char16_t* name;
    Access access;
    VType type;  // a method's is the result code's, Long
};
std::span<const MemberSlot> MemberSlots();

// The code behind a member. A method returns its result code; a put gets a value of the member's type.
struct MemberBinding {
    int32_t dispid;
    int32_t (*method)(TSkalor&) = nullptr;
    Value (*get)(TSkalor&) = nullptr;
    void (*put)(TSkalor&, const Value&) = nullptr;
};

// A member: its slots joined, with its binding.
struct Member {
    std::u16string_view name;
    int32_t dispid;
    Iface iface;
    VType type;
    bool isMethod;
    bool hasGet;
    bool hasPut;
    const MemberBinding* binding;  // nullptr: declared, its behaviour not built yet
};
std::span<const Member> Members();
const Member* FindMember(std::u16string_view name);  // case ignored
const Member* FindMember(int32_t dispid);
// The binding of one slot, nullptr when not built yet.
const MemberBinding* BindingOf(const MemberSlot& slot);

// Calls through a member. NotBuilt: declared but without behaviour yet; NoEntry: the member has no such entry.
enum class CallStatus { Ok, NotBuilt, NoEntry };
CallStatus CallMethod(TSkalor& object, const Member& member, int32_t& result);
CallStatus GetValue(TSkalor& object, const Member& member, Value& value);
// value must already be of the member's type.
CallStatus PutValue(TSkalor& object, const Member& member, const Value& value);

}  // namespace skalor
