// The interface definition of the type library, printed from the member table so that the two cannot
// disagree.
#pragma once
#include <string>
#include <string_view>

#include "driver/member_table.h"

namespace skalor::typelib {

// The IDL text of library "AddIn" 1.8: the chained interfaces, the 1C:Enterprise 8 interface, the coclasses.
std::string GenerateIdl();

// The name of an interface of the chain as the IDL declares it.
std::string_view IfaceName(Iface iface);
// The IDL type of a member's value.
std::string_view IdlType(VType type);

}  // namespace skalor::typelib
