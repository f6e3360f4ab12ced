#include "addin8/driver_members.h"

#include <stdexcept>
#include <string>
#include <unordered_map>

#include "driver/member_table.h"
#include "platform/codepage.h"

namespace skalor::addin8 {

namespace {

// The table's lookup by name walks every member; an upload asks for the same few names thousands of times,
// each from the same literal. Keyed by where the name lies, checked against its text.
const Member& Named(std::u16string_view name) {
    struct Found {
        std::u16string name;
        const Member* member;
    };
    thread_local std::unordered_map<const char16_t*, Found> found;
    auto it = found.find(name.data());
    if (it == found.end() || it->second.name != name) {
        it = found.insert_or_assign(name.data(), Found{std::u16string(name), FindMember(name)}).first;
    }
    if (!it->second.member) throw std::logic_error("the driver has no member " + platform::ToUtf8(std::u16string(name)));
    return *it->second.member;
}

void Check(CallStatus status, std::u16string_view name) {
    if (status == CallStatus::Ok) return;
    throw std::logic_error("the driver's member " + platform::ToUtf8(std::u16string(name)) +
                           (status == CallStatus::NotBuilt ? " is not built" : " has no such entry"));
}

}  // namespace

int32_t DriverMembers::Call(TSkalor& s, std::u16string_view method) {
    int32_t r = 0;
    Check(CallMethod(s, Named(method), r), method);
    return r;
}

Value DriverMembers::Get(TSkalor& s, std::u16string_view property) {
    Value v;
    Check(GetValue(s, Named(property), v), property);
    return v;
}

void DriverMembers::Put(TSkalor& s, std::u16string_view property, const Value& value) {
    Check(PutValue(s, Named(property), value), property);
}

DriverMembers& TableMembers() {
    static DriverMembers members;
    return members;
}

}  // namespace skalor::addin8
