// The 1C:Enterprise 7.7 add-in protocol over the member table, apart from COM: name lookup, the numbers of
// methods and properties mapped to their members, values converted by each property's rules. It holds no
// state; every answer comes from the name table, the member table and the driver object. The COM layer's
// ILanguageExtender and IInitDone are thin wrappers of these calls, and so is the native test host.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "addin77/host_value.h"
#include "addin77/names.h"
#include "driver/member_table.h"

namespace skalor {
class TSkalor;
}

namespace skalor::addin77 {

// What every protocol call answers: S_OK or S_FALSE. S_FALSE also stands for a call abandoned because the
// member is not built, failed, or the value would not convert; no failure travels on into the host.
enum Answer : int32_t { kOk = 0, kFalse = 1 };

inline constexpr std::u16string_view kExtensionName = u"Skalor";
inline constexpr std::u16string_view kInfo = u"1000";

// The calls that answer the same whatever the object.
Answer RegisterExtensionAs(std::u16string& name);
Answer GetNProps(int32_t& count);
Answer GetNMethods(int32_t& count);
Answer HasRetVal(int32_t number, bool& flag);  // true for every number: any method can be a function
Answer GetParamDefValue(int32_t method, int32_t param, HostValue& value);  // empty, for any numbers
HostValue Info();  // what GetInfo puts in element 0: a text, not a number

// The member behind a number, nullptr for a number out of range.
const Member* MethodMember(int32_t number);
const Member* PropMember(int32_t number);

// The number of a name in either language, letter case ignored; -1 and kFalse when none (the empty name too).
Answer FindProp(std::u16string_view name, int32_t& number);
Answer FindMethod(std::u16string_view name, int32_t& number);
// alias 0: the English name, any other: the Russian one; name untouched on kFalse.
Answer GetPropName(int32_t number, int32_t alias, std::u16string& name);
Answer GetMethodName(int32_t number, int32_t alias, std::u16string& name);

// flag untouched on kFalse.
Answer IsPropReadable(int32_t number, bool& flag);
Answer IsPropWritable(int32_t number, bool& flag);
Answer GetNParams(int32_t number, int32_t& count);

// value is emptied first, whatever the number.
Answer GetPropVal(TSkalor& object, int32_t number, HostValue& value);
// coerce changes a type that the property's rule does not name to the rule's target.
Answer SetPropVal(TSkalor& object, int32_t number, const HostValue& value, const Coercion& coerce = PortableCoercion);
// The method's result code; result untouched on kFalse.
Answer CallMethod(TSkalor& object, int32_t number, int32_t& result);

}  // namespace skalor::addin77
