// The automation forms at the COM boundary and the driver's values: BSTR, VARIANT_BOOL, CURRENCY and DATE
// are converted here and nowhere else.
#pragma once
#include <windows.h>
#include <oleauto.h>

#include <string>
#include <string_view>

#include "driver/value.h"

namespace skalor::com {

// A null BSTR is the empty string, as automation has it.
inline std::u16string FromBstr(BSTR b) {
    return b ? std::u16string(reinterpret_cast<const char16_t*>(b), SysStringLen(b)) : std::u16string();
}
// nullptr when out of memory.
inline BSTR ToBstr(std::u16string_view s) {
    return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(s.data()), static_cast<UINT>(s.size()));
}
inline bool FromVariantBool(VARIANT_BOOL b) { return b != VARIANT_FALSE; }
inline VARIANT_BOOL ToVariantBool(bool b) { return b ? VARIANT_TRUE : VARIANT_FALSE; }
inline Currency FromCy(CY c) { return Currency{c.int64}; }
inline CY ToCy(Currency c) {
    CY r;
    r.int64 = c.scaled;
    return r;
}
inline Date FromDate(DATE d) { return Date{d}; }
inline DATE ToDate(Date d) { return d.days; }

// A UTF-8 message as UTF-16.
std::wstring Widen(std::string_view utf8);

}  // namespace skalor::com
