// The two interfaces of the 1C:Enterprise 7.7 add-in protocol, declared as the host is compiled against
// them: both derive from IUnknown only, every method is stdcall and returns an HRESULT, out values and
// SetPropVal's VARIANT come through pointers, the parameter arrays as SAFEARRAY**. A host calls through this
// layout and no other, so it is part of the contract.
#pragma once
#include <windows.h>
#include <oaidl.h>

namespace skalor::com {

inline constexpr IID IID_ILanguageExtender = {
    0xAB634003, 0xF13D, 0x11D0, {0xA4, 0x59, 0x00, 0x40, 0x95, 0xE1, 0xDA, 0xEA}};
inline constexpr IID IID_IInitDone = {0xAB634001, 0xF13D, 0x11D0, {0xA4, 0x59, 0x00, 0x40, 0x95, 0xE1, 0xDA, 0xEA}};

struct ILanguageExtender : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE RegisterExtensionAs(BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNProps(LONG* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindProp(BSTR name, LONG* number) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPropName(LONG number, LONG alias, BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPropVal(LONG number, VARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPropVal(LONG number, VARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsPropReadable(LONG number, BOOL* flag) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsPropWritable(LONG number, BOOL* flag) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNMethods(LONG* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindMethod(BSTR name, LONG* number) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMethodName(LONG number, LONG alias, BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNParams(LONG number, LONG* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetParamDefValue(LONG method, LONG param, VARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE HasRetVal(LONG number, BOOL* flag) = 0;
    virtual HRESULT STDMETHODCALLTYPE CallAsProc(LONG number, SAFEARRAY** params) = 0;
    virtual HRESULT STDMETHODCALLTYPE CallAsFunc(LONG number, VARIANT* result, SAFEARRAY** params) = 0;
};

struct IInitDone : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Init(IDispatch* connection) = 0;
    virtual HRESULT STDMETHODCALLTYPE Done() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInfo(SAFEARRAY** info) = 0;
};

}  // namespace skalor::com
