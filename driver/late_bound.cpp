/*
 * Serves a driver object's members by name. A name is looked up in the member table, the get, put
 * or call runs on the object, and a status of not built or no entry becomes an AutomationError.
 * Puts are coerced to the member's type beforehand, while the typed getters coerce the result
 * afterwards. OwnedObject adds the object's life: Initialize must succeed before names are served,
 * and Destroy runs at the end.
 */
#include "driver/late_bound.h"

#include <cmath>
#include <cstdlib>

#include "driver/member_table.h"
#include "driver/skalor.h"
#include "platform/codepage.h"

namespace skalor {

namespace {

std::string Utf8(std::u16string_view s) { return platform::ToUtf8(std::u16string(s)); }

[[noreturn]] void Mismatch() { throw AutomationError("Type mismatch"); }

int64_t ToInteger(const Value& v) {
    switch (TypeOf(v)) {
    case VType::Long:
        return std::get<int32_t>(v);
    case VType::ULong:
        return std::get<uint32_t>(v);
    case VType::Bool:
        // True counts as -1, as in a VARIANT, so coercing it to ULong ends in Overflow.
        return std::get<bool>(v) ? -1 : 0;
    case VType::Double:
        return std::llround(std::get<double>(v));
    case VType::Currency:
        // The amount is held in ten-thousandths, and halves round away from zero: scaled 25000 is
        // 2.5 and gives 3.
        return std::llround(std::get<Currency>(v).scaled / 10000.0);
    case VType::Date:
        return std::llround(std::get<Date>(v).days);
    case VType::Text: {
        const std::string s = Utf8(std::get<std::u16string>(v));
        char* end = nullptr;
        const long long x = std::strtoll(s.c_str(), &end, 10);
        // The whole text must be a number: "12a" leaves end on the a and is refused. Empty text
        // needs its own test, because there end already stands on the terminator.
        if (s.empty() || *end != '\0') Mismatch();
        return x;
    }
    }
    Mismatch();
}

const Member& Named(std::u16string_view name) {
    const Member* m = FindMember(name);
    if (!m) throw AutomationError("Unknown name: " + Utf8(name));
    return *m;
}

void Check(CallStatus status, std::u16string_view name) {
    if (status == CallStatus::NotBuilt) throw AutomationError("Not implemented: " + Utf8(name));
    if (status == CallStatus::NoEntry) throw AutomationError("Member not found: " + Utf8(name));
}

}  // namespace

int32_t LateBound::GetLong(std::u16string_view name) { return std::get<int32_t>(Coerce(Get(name), VType::Long)); }
bool LateBound::GetBool(std::u16string_view name) { return std::get<bool>(Coerce(Get(name), VType::Bool)); }
std::u16string LateBound::GetText(std::u16string_view name) {
    return std::get<std::u16string>(Coerce(Get(name), VType::Text));
}

Value Coerce(const Value& value, VType type) {
    if (TypeOf(value) == type) return value;
    switch (type) {
    case VType::Long: {
        const int64_t x = ToInteger(value);
        if (x < INT32_MIN || x > INT32_MAX) throw AutomationError("Overflow");
        return static_cast<int32_t>(x);
    }
    case VType::ULong: {
        const int64_t x = ToInteger(value);
        if (x < 0 || x > UINT32_MAX) throw AutomationError("Overflow");
        return static_cast<uint32_t>(x);
    }
    case VType::Bool:
        return ToInteger(value) != 0;
    case VType::Double:
        return static_cast<double>(ToInteger(value));
    case VType::Currency:
        return Currency{ToInteger(value) * 10000};
    case VType::Date:
        return Date{static_cast<double>(ToInteger(value))};
    case VType::Text:
        if (TypeOf(value) == VType::Bool) return std::u16string(std::get<bool>(value) ? u"True" : u"False");
        return platform::FromUtf8(std::to_string(ToInteger(value)));
    }
    Mismatch();
}

Value MemberTableObject::Get(std::u16string_view name) {
    Value v;
    Check(GetValue(object_, Named(name), v), name);
    return v;
}

void MemberTableObject::Put(std::u16string_view name, const Value& value) {
    const Member& m = Named(name);
    // Coercion comes first, so a mismatch or an overflow throws before the object is touched.
    Check(PutValue(object_, m, Coerce(value, m.type)), name);
}

int32_t MemberTableObject::Call(std::u16string_view name) {
    int32_t r = 0;
    Check(CallMethod(object_, Named(name), r), name);
    return r;
}

OwnedObject::OwnedObject() : object_(std::make_unique<TSkalor>()) {
    // If this throws, initialized_ is still false and the TSkalor destructor writes no settings.
    object_->Initialize();
    calls_ = std::make_unique<MemberTableObject>(*object_);
}

OwnedObject::~OwnedObject() {
    try {
        // Destroy marks the object destroyed before its first step that can throw, so the TSkalor
        // destructor does not try again.
        object_->Destroy();
    } catch (...) {
        // as a COM Release: the shut-down's failure loses the settings, not the caller
    }
}

}  // namespace skalor
