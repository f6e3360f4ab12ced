// Members called by name through the member table, as a late-bound client calls them.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "driver/member_table.h"
#include "driver/skalor.h"
#include "platform/codepage.h"

namespace skalor::test {

// Throws on an unknown name, so a misspelt member ends the test here instead of dereferencing
// null.
inline const Member& MemberNamed(std::u16string_view name) {
    const Member* m = FindMember(name);
    if (!m) throw std::logic_error("no member " + platform::ToUtf8(std::u16string(name)));
    return *m;
}

// A failed expectation does not stop the test: the caller then gets v as GetValue left it.
inline Value Get(TSkalor& s, std::u16string_view name) {
    Value v;
    EXPECT_EQ(GetValue(s, MemberNamed(name), v), CallStatus::Ok) << platform::ToUtf8(std::u16string(name));
    return v;
}

inline void Put(TSkalor& s, std::u16string_view name, const Value& v) {
    EXPECT_EQ(PutValue(s, MemberNamed(name), v), CallStatus::Ok) << platform::ToUtf8(std::u16string(name));
}

inline int32_t Call(TSkalor& s, std::u16string_view name) {
    // Starts at an unlikely result, so a call that sets none stands out.
    int32_t r = INT32_MIN;
    EXPECT_EQ(CallMethod(s, MemberNamed(name), r), CallStatus::Ok) << platform::ToUtf8(std::u16string(name));
    return r;
}

// These getters convert nothing: std::get throws when the member holds another type, so the test
// also checks the type.
inline int32_t GetLong(TSkalor& s, std::u16string_view name) { return std::get<int32_t>(Get(s, name)); }
inline bool GetBool(TSkalor& s, std::u16string_view name) { return std::get<bool>(Get(s, name)); }
inline std::u16string GetText(TSkalor& s, std::u16string_view name) { return std::get<std::u16string>(Get(s, name)); }

}  // namespace skalor::test
