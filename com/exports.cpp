// The four exports of the in-process server (named by Skalor.def, undecorated).
#include "com/module.h"

extern "C" {

HRESULT __stdcall DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    return skalor::com::GetClassObject(clsid, iid, out);
}

HRESULT __stdcall DllCanUnloadNow() { return skalor::com::CanUnload() ? S_OK : S_FALSE; }

HRESULT __stdcall DllRegisterServer() { return skalor::com::RegisterServer(); }

HRESULT __stdcall DllUnregisterServer() { return skalor::com::UnregisterServer(); }

}  // extern "C"
