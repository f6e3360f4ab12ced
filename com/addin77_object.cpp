// ILanguageExtender and IInitDone of the driver's COM object: the VARIANTs, BSTRs and SAFEARRAYs of the
// add-in protocol turned into the portable adapter's forms and back. Every entry answers S_OK or S_FALSE
// and lets nothing escape into the host; a null pointer or an array it cannot use is S_FALSE.
#include <windows.h>
#include <oaidl.h>
#include <oleauto.h>

#include <optional>

#include "addin77/adapter.h"
#include "com/addin77_interfaces.h"
#include "com/glue.h"
#include "com/skalor_object.h"

namespace skalor::com {

namespace {

using addin77::HostValue;

// Answers other than kOk become S_FALSE, which is still a success code: SUCCEEDED holds for both
// outcomes, and only a comparison with S_OK tells them apart.
HRESULT Hr(addin77::Answer a) { return a == addin77::kOk ? S_OK : S_FALSE; }

// Runs f and turns an exception of whatever type, such as std::bad_alloc from building a string,
// into S_FALSE, since a C++ exception must not unwind through the host's stdcall frames.
template <class F>
HRESULT Guarded(F f) noexcept {
    try {
        return f();
    } catch (...) {
        return S_FALSE;
    }
}

// Owns what it holds.
struct LocalVariant : VARIANT {
    // The destructor's VariantClear reads vt to decide what to free, so vt has to be VT_EMPTY
    // before anything that can fail runs.
    LocalVariant() { VariantInit(this); }
    // A memberwise copy would share a BSTR or interface pointer, and two destructors would then
    // release it.
    LocalVariant(const LocalVariant&) = delete;
    LocalVariant& operator=(const LocalVariant&) = delete;
    ~LocalVariant() { VariantClear(this); }
};

// A VARIANT by value (no VT_BYREF) in the adapter's form; the payload of a type it has no field for is left
// out, the coercion then works on the VARIANT itself.
HostValue FromVariant(const VARIANT& v) {
    HostValue h;
    // The type goes over even when no case below matches, so the adapter still sees what the host
    // sent.
    h.vt = v.vt;
    switch (v.vt) {
    case VT_I1: h.integer = v.cVal; break;
    case VT_I2: h.integer = v.iVal; break;
    case VT_I4: h.integer = v.lVal; break;
    case VT_INT: h.integer = v.intVal; break;
    case VT_I8: h.integer = v.llVal; break;
    case VT_UI1: h.integer = v.bVal; break;
    case VT_UI2: h.integer = v.uiVal; break;
    case VT_UI4: h.integer = v.ulVal; break;
    case VT_UINT: h.integer = v.uintVal; break;
    // Values above the int64_t range wrap: 2^64 - 1 arrives as -1.
    case VT_UI8: h.integer = static_cast<int64_t>(v.ullVal); break;
    // VARIANT_TRUE is -1, so true arrives as -1 and not as 1; compare with zero only.
    case VT_BOOL: h.integer = v.boolVal; break;
    case VT_ERROR: h.integer = v.scode; break;
    // The raw CURRENCY integer, the amount times 10,000: 1.5 arrives as 15000.
    case VT_CY: h.integer = v.cyVal.int64; break;
    case VT_R4: h.real = v.fltVal; break;
    case VT_R8: h.real = v.dblVal; break;
    case VT_DATE: h.real = v.date; break;
    case VT_BSTR: h.text = FromBstr(v.bstrVal); break;
    default: break;
    }
    return h;
}

// out is empty; false when out of memory.
bool ToVariant(const HostValue& h, VARIANT* out) {
    // A type without a case, VtEmpty among them, is refused; a caller for which an empty value is
    // a valid answer has to test for it first.
    switch (h.vt) {
    case addin77::VtI4:
        out->lVal = static_cast<LONG>(h.integer);
        break;
    case addin77::VtBool:
        out->boolVal = ToVariantBool(h.integer != 0);
        break;
    case addin77::VtR8:
        out->dblVal = h.real;
        break;
    case addin77::VtDate:
        out->date = h.real;
        break;
    case addin77::VtBstr:
        out->bstrVal = ToBstr(h.text);
        // vt is still VT_EMPTY here, so a later VariantClear of out has nothing to free.
        if (!out->bstrVal) return false;
        break;
    default:
        return false;
    }
    // Set last, once the payload is in place. The adapter's type number is stored as the VARTYPE
    // unchanged, so its Vt constants must keep the OLE Automation values.
    out->vt = h.vt;
    return true;
}

// Frees what the host left in v, so v must be an initialised VARIANT. VariantInit then makes it
// VT_EMPTY even where VariantClear refuses, as it does for a locked array.
void Empty(VARIANT* v) {
    VariantClear(v);
    VariantInit(v);
}

std::u16string_view View(BSTR b) {
    // A null BSTR stands for the empty string by convention. The length comes from the BSTR's
    // prefix, so embedded null characters count, and the view lives only as long as b.
    return b ? std::u16string_view(reinterpret_cast<const char16_t*>(b), SysStringLen(b)) : std::u16string_view();
}

// Shared by the property and method names. The out pointer is nulled before any work, so a refused
// number or a failed allocation leaves the host with null and not a stale pointer; on S_OK the
// host owns the BSTR.
HRESULT NameOut(addin77::Answer (*get)(int32_t, int32_t, std::u16string&), LONG number, LONG alias, BSTR* name) {
    if (!name) return S_FALSE;
    *name = nullptr;
    return Guarded([&] {
        std::u16string text;
        if (get(number, alias, text) != addin77::kOk) return S_FALSE;
        *name = ToBstr(text);
        return *name ? S_OK : S_FALSE;
    });
}

HRESULT Find(addin77::Answer (*find)(std::u16string_view, int32_t&), BSTR name, LONG* number) {
    if (!number) return S_FALSE;
    // number is written on failure too, so the host reads -1 unless the lookup itself stored
    // something else.
    int32_t n = -1;
    const HRESULT hr = Hr(find(View(name), n));
    *number = n;
    return hr;
}

// Unlike Find, leaves the host's flag untouched when the adapter refuses the number.
HRESULT FlagOut(addin77::Answer (*is)(int32_t, bool&), LONG number, BOOL* flag) {
    if (!flag) return S_FALSE;
    bool f = false;
    if (is(number, f) != addin77::kOk) return S_FALSE;
    *flag = f ? TRUE : FALSE;
    return S_OK;
}

// Valid only for a self that came in through the ILanguageExtender table; the offset back to the
// driver belongs to that table.
TSkalor& Driver(void* self) { return DriverOf(self, SideTable::LanguageExtender); }

// IUnknown of both tables: the object's own.
template <SideTable T>
HRESULT STDMETHODCALLTYPE SideQueryInterface(void* self, REFIID iid, void** out) {
    // Each table hands in its own self, hence one instantiation per table. Forwarding to the one
    // identity keeps COM's rule that IUnknown asked for through either interface is the same
    // pointer.
    return IdentityOf(self, T)->QueryInterface(iid, out);
}
template <SideTable T>
ULONG STDMETHODCALLTYPE SideAddRef(void* self) {
    // Both tables count on the object's single counter, so a reference taken through one interface
    // keeps the other alive.
    return IdentityOf(self, T)->AddRef();
}
template <SideTable T>
ULONG STDMETHODCALLTYPE SideRelease(void* self) {
    return IdentityOf(self, T)->Release();
}

// ILanguageExtender.
HRESULT STDMETHODCALLTYPE RegisterExtensionAs(void*, BSTR* name) {
    if (!name) return S_FALSE;
    *name = nullptr;
    return Guarded([&] {
        std::u16string text;
        if (addin77::RegisterExtensionAs(text) != addin77::kOk) return S_FALSE;
        *name = ToBstr(text);
        return *name ? S_OK : S_FALSE;
    });
}

// Serves the two counts that take no member number; count is written on success only.
HRESULT CountOut(addin77::Answer (*get)(int32_t&), LONG* count) {
    if (!count) return S_FALSE;
    int32_t n = 0;
    if (get(n) != addin77::kOk) return S_FALSE;
    *count = n;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE GetNProps(void*, LONG* count) { return CountOut(addin77::GetNProps, count); }

HRESULT STDMETHODCALLTYPE FindProp(void*, BSTR name, LONG* number) { return Find(addin77::FindProp, name, number); }

HRESULT STDMETHODCALLTYPE GetPropName(void*, LONG number, LONG alias, BSTR* name) {
    return NameOut(addin77::GetPropName, number, alias, name);
}

HRESULT STDMETHODCALLTYPE GetPropVal(void* self, LONG number, VARIANT* value) {
    if (!value) return S_FALSE;
    // Emptied before the read, so a failure leaves the host a valid VT_EMPTY and not its old
    // value.
    Empty(value);
    return Guarded([&] {
        HostValue h;
        if (addin77::GetPropVal(Driver(self), number, h) != addin77::kOk) return S_FALSE;
        return ToVariant(h, value) ? S_OK : S_FALSE;
    });
}

HRESULT STDMETHODCALLTYPE SetPropVal(void* self, LONG number, VARIANT* value) {
    // A by-reference VARIANT with a null target is turned away here, because VariantCopyInd would
    // follow the pointer.
    if (!value || ((value->vt & VT_BYREF) && !value->byref)) return S_FALSE;
    return Guarded([&] {
        LocalVariant local;
        // Follows VT_BYREF and makes an own by-value copy, so FromVariant sees a plain type and
        // the host's VARIANT stays unchanged.
        if (FAILED(VariantCopyInd(&local, value))) return S_FALSE;
        // What a rule does not name is changed by OLE Automation itself, with the user's locale.
        const addin77::Coercion coerce = [&local](const HostValue&, uint16_t target) -> std::optional<HostValue> {
            // Starts from the host's value as copied, not from the HostValue passed in. A text
            // "12" asked for as VT_I4 gives 12; a text with a decimal comma depends on the locale.
            // nullopt reports that no conversion exists.
            LocalVariant changed;
            if (FAILED(VariantChangeTypeEx(&changed, &local, LOCALE_USER_DEFAULT, 0, target))) return std::nullopt;
            return FromVariant(changed);
        };
        // coerce refers to local, so the adapter may use it during this call only and must not
        // keep it.
        return Hr(addin77::SetPropVal(Driver(self), number, FromVariant(local), coerce));
    });
}

HRESULT STDMETHODCALLTYPE IsPropReadable(void*, LONG number, BOOL* flag) {
    return FlagOut(addin77::IsPropReadable, number, flag);
}

HRESULT STDMETHODCALLTYPE IsPropWritable(void*, LONG number, BOOL* flag) {
    return FlagOut(addin77::IsPropWritable, number, flag);
}

HRESULT STDMETHODCALLTYPE GetNMethods(void*, LONG* count) { return CountOut(addin77::GetNMethods, count); }

HRESULT STDMETHODCALLTYPE FindMethod(void*, BSTR name, LONG* number) {
    return Find(addin77::FindMethod, name, number);
}

HRESULT STDMETHODCALLTYPE GetMethodName(void*, LONG number, LONG alias, BSTR* name) {
    return NameOut(addin77::GetMethodName, number, alias, name);
}

HRESULT STDMETHODCALLTYPE GetNParams(void*, LONG number, LONG* count) {
    if (!count) return S_FALSE;
    int32_t n = 0;
    if (addin77::GetNParams(number, n) != addin77::kOk) return S_FALSE;
    *count = n;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE GetParamDefValue(void*, LONG method, LONG param, VARIANT* value) {
    if (!value) return S_FALSE;
    Empty(value);
    return Guarded([&] {
        HostValue h;
        if (addin77::GetParamDefValue(method, param, h) != addin77::kOk) return S_FALSE;
        // No default value is a good answer: value stays VT_EMPTY and the result is S_OK. The test
        // comes first because ToVariant refuses VtEmpty.
        return h.vt == addin77::VtEmpty || ToVariant(h, value) ? S_OK : S_FALSE;
    });
}

HRESULT STDMETHODCALLTYPE HasRetVal(void*, LONG number, BOOL* flag) {
    return FlagOut(addin77::HasRetVal, number, flag);
}

// The parameter arrays are never read: no method has parameters.
HRESULT STDMETHODCALLTYPE CallAsProc(void* self, LONG number, SAFEARRAY**) {
    // The method's result is dropped; the host learns only whether the call was accepted.
    int32_t result = 0;
    return Hr(addin77::CallMethod(Driver(self), number, result));
}

HRESULT STDMETHODCALLTYPE CallAsFunc(void* self, LONG number, VARIANT* result, SAFEARRAY**) {
    if (!result) return S_FALSE;
    int32_t r = 0;
    // The call comes before Empty, so a refused call leaves the host's result as it was.
    if (addin77::CallMethod(Driver(self), number, r) != addin77::kOk) return S_FALSE;
    Empty(result);
    result->vt = VT_I4;
    result->lVal = r;
    return S_OK;
}

// Slots are called by position: the three of IUnknown, then the methods in the order
// ILanguageExtender declares them. The casts drop the signatures, so the compiler notices neither
// a swapped entry nor a wrong parameter list. Each function takes the interface pointer explicitly
// as its first parameter.
const void* const kExtenderTable[] = {
    reinterpret_cast<const void*>(&SideQueryInterface<SideTable::LanguageExtender>),
    reinterpret_cast<const void*>(&SideAddRef<SideTable::LanguageExtender>),
    reinterpret_cast<const void*>(&SideRelease<SideTable::LanguageExtender>),
    reinterpret_cast<const void*>(&RegisterExtensionAs),
    reinterpret_cast<const void*>(&GetNProps),
    reinterpret_cast<const void*>(&FindProp),
    reinterpret_cast<const void*>(&GetPropName),
    reinterpret_cast<const void*>(&GetPropVal),
    reinterpret_cast<const void*>(&SetPropVal),
    reinterpret_cast<const void*>(&IsPropReadable),
    reinterpret_cast<const void*>(&IsPropWritable),
    reinterpret_cast<const void*>(&GetNMethods),
    reinterpret_cast<const void*>(&FindMethod),
    reinterpret_cast<const void*>(&GetMethodName),
    reinterpret_cast<const void*>(&GetNParams),
    reinterpret_cast<const void*>(&GetParamDefValue),
    reinterpret_cast<const void*>(&HasRetVal),
    reinterpret_cast<const void*>(&CallAsProc),
    reinterpret_cast<const void*>(&CallAsFunc),
};

// IInitDone: the host's connection is neither kept nor asked for anything.
HRESULT STDMETHODCALLTYPE Init(void*, IDispatch*) { return S_OK; }
// Init stores nothing, so there is nothing to undo.
HRESULT STDMETHODCALLTYPE Done(void*) { return S_OK; }

// Element 0 of the host's one-dimensional array of VARIANTs := the text "1000"; the put's outcome is the host's.
HRESULT STDMETHODCALLTYPE GetInfo(void*, SAFEARRAY** infoArray) {
    if (!infoArray || !*infoArray) return S_FALSE;
    SAFEARRAY* array = *infoArray;
    VARTYPE vt = VT_EMPTY;
    // SafeArrayPutElement takes an untyped pointer and reads it by the array's own element type,
    // so the array must really hold VARIANTs, and one index suffices only with one dimension.
    if (SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetVartype(array, &vt)) || vt != VT_VARIANT ||
        SafeArrayGetElemsize(array) != sizeof(VARIANT)) {
        return S_FALSE;
    }
    return Guarded([&] {
        LocalVariant info;
        if (!ToVariant(addin77::Info(), &info)) return S_FALSE;
        LONG index = 0;
        // The array receives a copy, BSTR included, so info is still freed here.
        SafeArrayPutElement(array, &index, &info);
        return S_OK;
    });
}

// The same layout rule with the methods of IInitDone: IUnknown first, then Init, Done, GetInfo.
const void* const kInitDoneTable[] = {
    reinterpret_cast<const void*>(&SideQueryInterface<SideTable::InitDone>),
    reinterpret_cast<const void*>(&SideAddRef<SideTable::InitDone>),
    reinterpret_cast<const void*>(&SideRelease<SideTable::InitDone>),
    reinterpret_cast<const void*>(&Init),
    reinterpret_cast<const void*>(&Done),
    reinterpret_cast<const void*>(&GetInfo),
};

}  // namespace

// Static storage: the pointer stays valid while the module is loaded and is not to be freed.
const void* const* LanguageExtenderTable() { return kExtenderTable; }
const void* const* InitDoneTable() { return kInitDoneTable; }

}  // namespace skalor::com
