// The COM server's module: its handle and path, the object and lock counts that DllCanUnloadNow reads, the
// type library of its own resource, the class objects and the registration.
#pragma once
#include <windows.h>
#include <oaidl.h>

#include <string>

namespace skalor::com {

HMODULE ThisModule();
std::wstring ModulePath();

void ObjectCreated();
void ObjectDestroyed();
void LockModule(bool lock);
bool CanUnload();

// The type information of an interface of the module's TYPELIB 1 (for a dual interface, its dispatch
// view); nullptr when the resource cannot be loaded. The module keeps the reference.
ITypeInfo* TypeInfoOf(REFGUID iid);

// What the four DLL exports do.
HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** out);
HRESULT RegisterServer();
HRESULT UnregisterServer();
// Writes the string value name (nullptr: the key's default) of HKEY_CLASSES_ROOT\path, creating the key.
bool SetKey(const std::wstring& path, const wchar_t* name, const std::wstring& value);

// The objects the class factories make: constructed, started, then asked for iid.
HRESULT CreateSkalor(REFIID iid, void** out);
HRESULT CreateSkalor1C21(REFIID iid, void** out);

}  // namespace skalor::com
