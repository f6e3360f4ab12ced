/*
 * Calls an IDispatch object by member name, with plain Values going in and coming out. Get, Put
 * and Call each build the argument block and go through Invoke, which asks Id for the number of
 * the name and turns a failed HRESULT into an AutomationError. Ids are cached in ids_ under
 * mutex_, which is not held while the object itself is called. The VARIANTs on the way are owned
 * by the calling method, which clears them when a conversion throws as well.
 */
#include "com/dispatch_object.h"

#include <oleauto.h>

#include <cstdio>

#include "com/glue.h"
#include "platform/codepage.h"

namespace skalor::com {

namespace {

std::string Utf8(std::u16string_view s) { return platform::ToUtf8(std::u16string(s)); }

// Picks the most telling message: E_NOTIMPL by name, then the object's own description, then the
// bare code, so E_FAIL reads "Call failed (0x80004005): " and the name.
[[noreturn]] void Fail(HRESULT hr, std::u16string_view name, const EXCEPINFO* info) {
    if (hr == E_NOTIMPL) throw AutomationError("Not implemented: " + Utf8(name));
    if (info && info->bstrDescription) {
        throw AutomationError(platform::ToUtf8(FromBstr(info->bstrDescription)));
    }
    char text[64];
    std::snprintf(text, sizeof text, "Call failed (0x%08lX): ", static_cast<unsigned long>(hr));
    throw AutomationError(text + Utf8(name));
}

// Does not free v; the caller clears it afterwards.
Value FromVariant(VARIANT& v) {
    switch (v.vt) {
    case VT_I4:
        return int32_t{v.lVal};
    case VT_UI4:
        return uint32_t{v.ulVal};
    case VT_BOOL:
        return FromVariantBool(v.boolVal);
    case VT_R8:
        return v.dblVal;
    case VT_CY:
        return FromCy(v.cyVal);
    case VT_DATE:
        return FromDate(v.date);
    case VT_BSTR:
        return FromBstr(v.bstrVal);
    default: {
        // Other types are accepted if they convert to a 32-bit integer: a VT_I2 of 5 gives 5,
        // VT_EMPTY gives 0. A VT_I4 owns nothing, so i needs no clearing.
        VARIANT i;
        VariantInit(&i);
        if (FAILED(VariantChangeType(&i, &v, 0, VT_I4))) throw AutomationError("Type mismatch");
        return int32_t{i.lVal};
    }
    }
}

// Overwrites v without clearing it, so v must not own anything yet; afterwards the caller has to
// clear it.
void ToVariant(const Value& value, VARIANT& v) {
    VariantInit(&v);
    switch (TypeOf(value)) {
    case VType::Long:
        v.vt = VT_I4;
        v.lVal = std::get<int32_t>(value);
        break;
    case VType::ULong:
        v.vt = VT_UI4;
        v.ulVal = std::get<uint32_t>(value);
        break;
    case VType::Bool:
        v.vt = VT_BOOL;
        v.boolVal = ToVariantBool(std::get<bool>(value));
        break;
    case VType::Double:
        v.vt = VT_R8;
        v.dblVal = std::get<double>(value);
        break;
    case VType::Currency:
        v.vt = VT_CY;
        v.cyVal = ToCy(std::get<Currency>(value));
        break;
    case VType::Date:
        v.vt = VT_DATE;
        v.date = ToDate(std::get<Date>(value));
        break;
    case VType::Text:
        v.vt = VT_BSTR;
        v.bstrVal = ToBstr(std::get<std::u16string>(value));
        // v holds only a null BSTR at this point, so a caller that skips VariantClear leaks
        // nothing.
        if (!v.bstrVal) throw std::bad_alloc();
        break;
    }
}

}  // namespace

// Takes its own reference, which the destructor gives back; object must not be null.
DispatchObject::DispatchObject(IDispatch* object) : object_(object) { object_->AddRef(); }

DispatchObject::~DispatchObject() { object_->Release(); }

DISPID DispatchObject::Id(std::u16string_view name) {
    std::u16string key(name);
    {
        // Held for the lookup only, not across GetIDsOfNames. Two threads may therefore both ask
        // for a new name; the second store just repeats the first.
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = ids_.find(key);
        if (it != ids_.end()) return it->second;
    }
    // Uses key and not name, since a string_view need not end in the null character the call
    // requires.
    LPOLESTR names[] = {const_cast<LPOLESTR>(reinterpret_cast<const wchar_t*>(key.c_str()))};
    DISPID id = DISPID_UNKNOWN;
    const HRESULT hr = object_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    // Thrown before the store, so an unknown name is not cached and is asked for again next time.
    if (FAILED(hr)) throw AutomationError("Unknown name: " + Utf8(name));
    std::lock_guard<std::mutex> lock(mutex_);
    ids_[key] = id;
    return id;
}

void DispatchObject::Invoke(std::u16string_view name, WORD flags, DISPPARAMS& params, VARIANT* result) {
    const DISPID id = Id(name);
    EXCEPINFO info{};
    UINT argErr = 0;
    const HRESULT hr = object_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, &info, &argErr);
    if (FAILED(hr)) {
        // The strings of EXCEPINFO belong to the caller. Fail always throws, so they are freed by
        // this destructor during unwinding, after the description has been copied into the
        // message.
        struct Free {
            EXCEPINFO& i;
            ~Free() {
                SysFreeString(i.bstrSource);
                SysFreeString(i.bstrDescription);
                SysFreeString(i.bstrHelpFile);
            }
        } free{info};
        // DISP_E_EXCEPTION says only that the object raised an error; scode, when set, says which.
        // An scode of E_NOTIMPL thus ends up as "Not implemented".
        Fail(hr == DISP_E_EXCEPTION && info.scode ? info.scode : hr, name, &info);
    }
}

Value DispatchObject::Get(std::u16string_view name) {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT result;
    VariantInit(&result);
    Invoke(name, DISPATCH_PROPERTYGET, none, &result);
    try {
        Value v = FromVariant(result);
        VariantClear(&result);
        return v;
    } catch (...) {
        VariantClear(&result);
        throw;
    }
}

void DispatchObject::Put(std::u16string_view name, const Value& value) {
    VARIANT arg;
    ToVariant(value, arg);
    // A property put must pass its value as an argument named DISPID_PROPERTYPUT, hence the one
    // named argument among one in total.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&arg, &named, 1, 1};
    try {
        Invoke(name, DISPATCH_PROPERTYPUT, params, nullptr);
    } catch (...) {
        VariantClear(&arg);
        throw;
    }
    VariantClear(&arg);
}

int32_t DispatchObject::Call(std::u16string_view name) {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT result;
    VariantInit(&result);
    Invoke(name, DISPATCH_METHOD, none, &result);
    VARIANT i;
    VariantInit(&i);
    // A method that returns nothing leaves VT_EMPTY, which converts to 0.
    const HRESULT hr = VariantChangeType(&i, &result, 0, VT_I4);
    // Cleared before hr is tested, so the result is freed on both paths.
    VariantClear(&result);
    if (FAILED(hr)) throw AutomationError("Type mismatch: " + Utf8(name));
    return i.lVal;
}

}  // namespace skalor::com
