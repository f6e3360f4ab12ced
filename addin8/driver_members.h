// How the 1C:Enterprise 8 class reaches a driver object: its automation members by name. Through the member
// table by default; tests put a scripted double in its place.
#pragma once
#include <cstdint>
#include <string_view>

#include "driver/skalor.h"
#include "driver/value.h"

namespace skalor::addin8 {

class DriverMembers {
public:
    virtual ~DriverMembers() = default;
    virtual int32_t Call(TSkalor& s, std::u16string_view method);
    virtual Value Get(TSkalor& s, std::u16string_view property);
    virtual void Put(TSkalor& s, std::u16string_view property, const Value& value);

    int32_t GetLong(TSkalor& s, std::u16string_view property) { return std::get<int32_t>(Get(s, property)); }
    std::u16string GetText(TSkalor& s, std::u16string_view property) {
        return std::get<std::u16string>(Get(s, property));
    }
};

// The member table's: a member that is not built or lacks the entry raises std::logic_error.
DriverMembers& TableMembers();

}  // namespace skalor::addin8
