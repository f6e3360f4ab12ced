// The host's VARIANT apart from COM: its type tag (automation's VT numbers) and its payload. The COM layer
// turns a VARIANT into one and back at its boundary; every rule of the adapter works on this form.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace skalor::addin77 {

enum Vt : uint16_t {
    VtEmpty = 0,
    VtNull = 1,
    VtI2 = 2,
    VtI4 = 3,
    VtR4 = 4,
    VtR8 = 5,
    VtCy = 6,
    VtDate = 7,
    VtBstr = 8,
    VtDispatch = 9,
    VtError = 10,
    VtBool = 11,
    VtVariant = 12,
    VtUnknown = 13,
    VtDecimal = 14,
    VtI1 = 16,
    VtUi1 = 17,
    VtUi2 = 18,
    VtUi4 = 19,
    VtI8 = 20,
    VtUi8 = 21,
    VtInt = 22,
    VtUint = 23,
};

struct HostValue {
    uint16_t vt = VtEmpty;
    int64_t integer = 0;  // the integer types; VT_BOOL's 0 or -1; VT_CY's ten-thousandths; VT_ERROR's code
    double real = 0;      // VT_R4, VT_R8, VT_DATE
    std::u16string text;  // VT_BSTR

    static HostValue I4(int32_t v) { return {VtI4, v, 0, {}}; }
    static HostValue Bool(bool v) { return {VtBool, v ? -1 : 0, 0, {}}; }
    static HostValue R8(double v) { return {VtR8, 0, v, {}}; }
    static HostValue Cy(int64_t scaled) { return {VtCy, scaled, 0, {}}; }
    static HostValue DateValue(double days) { return {VtDate, 0, days, {}}; }
    static HostValue Bstr(std::u16string v) { return {VtBstr, 0, 0, std::move(v)}; }
    friend bool operator==(const HostValue&, const HostValue&) = default;
};

// A value of a type that a rule does not name, changed to the rule's target (VT_I4, VT_BOOL, VT_R8, VT_CY or
// VT_BSTR) as OLE Automation's VariantChangeTypeEx does with the user's default locale; nullopt when it cannot.
using Coercion = std::function<std::optional<HostValue>(const HostValue& value, uint16_t target)>;

// The portable coercion: the types above that carry a payload, numeric text read by the locale's decimal
// separator; VT_NULL, VT_ERROR and the object and record types do not convert.
std::optional<HostValue> PortableCoercion(const HostValue& value, uint16_t target);

}  // namespace skalor::addin77
