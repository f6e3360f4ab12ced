// The module: counts, the type library of TYPELIB 1, the two class factories and the registration.
#include "com/module.h"

#include <olectl.h>

#include <iterator>
#include <mutex>
#include <string>

#include "com/class_factory.h"
#include "com/property_page.h"
#include "skalor_idl.h"

namespace skalor::com {

namespace {

// Counts of live objects and of module locks, changed only with interlocked calls because several
// threads may create and release objects at once.
LONG objects = 0;
LONG locks = 0;

// What registration and creation need to know of one coclass. clsidText spells the same id as
// clsid and must change with it: one makes the registry keys, the other is compared in
// GetClassObject.
struct Coclass {
    const CLSID* clsid;
    const wchar_t* clsidText;
    const wchar_t* progId;
    const wchar_t* help;  // the coclass's help string
    HRESULT (*create)(REFIID, void**);
};

// GetClassObject pairs entry i with factories[i], so a new row needs a factory at the same index.
const Coclass kCoclasses[] = {
    {&CLSID_Skalor, L"{B1EB82F2-1AF7-4F23-AEF0-8563DD05C08C}", L"AddIn.Skalor", L"Tikova Driver", CreateSkalor},
    {&CLSID_Skalor1C21, L"{F3784D52-1403-4A47-A91C-773AE802473F}", L"AddIn.Skalor1C21", L"Skalor1C21",
     CreateSkalor1C21},
};

const wchar_t kLibId[] = L"{14713A13-3A1E-44B6-B8E0-BEBE19B93BED}";
const LCID kLibLocale = 0x409;

// One factory per coclass.
ClassFactory factories[] = {ClassFactory(kCoclasses[0].create), ClassFactory(kCoclasses[1].create)};

// The type library of the module's own resource, loaded at first use.
std::mutex typeLibMutex;
ITypeLib* typeLib = nullptr;

// Loads the library once and returns a pointer that the module keeps, so callers do not release
// it. A failed load is not remembered: the next call tries again. REGKIND_NONE loads without
// registering.
ITypeLib* TypeLib() {
    std::lock_guard<std::mutex> lock(typeLibMutex);
    if (!typeLib) {
        const std::wstring path = ModulePath();
        if (FAILED(LoadTypeLibEx(path.c_str(), REGKIND_NONE, &typeLib))) typeLib = nullptr;
    }
    return typeLib;
}

bool DeleteKey(const std::wstring& path) {
    const LONG rc = RegDeleteTreeW(HKEY_CLASSES_ROOT, path.c_str());
    // A key that is not there counts as deleted, which lets unregistering run twice.
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

}  // namespace

bool SetKey(const std::wstring& path, const wchar_t* name, const std::wstring& value) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        return false;
    }
    // The size of REG_SZ data is in bytes and includes the terminator: L"Apartment" has 9
    // characters, so (9 + 1) * 2 = 20 bytes.
    const LONG rc = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

// An address inside this code identifies the DLL, where a null module name would give the host's
// executable. The reference count stays unchanged, so nobody has to free the handle.
HMODULE ThisModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ThisModule), &module);
    return module;
}

std::wstring ModulePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(ThisModule(), path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        // A path that does not fit is cut off and n equals the buffer size, so only a smaller n
        // means a whole path; otherwise the buffer doubles, from 260 to 520 and on.
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

void ObjectCreated() { InterlockedIncrement(&objects); }
void ObjectDestroyed() { InterlockedDecrement(&objects); }
void LockModule(bool lock) { lock ? InterlockedIncrement(&locks) : InterlockedDecrement(&locks); }
bool CanUnload() {
    // Exchanging 0 for 0 changes nothing and serves as an atomic read.
    return InterlockedCompareExchange(&objects, 0, 0) == 0 && InterlockedCompareExchange(&locks, 0, 0) == 0;
}

ITypeInfo* TypeInfoOf(REFGUID iid) {
    ITypeLib* lib = TypeLib();
    if (!lib) return nullptr;
    // Two interfaces are asked for; each is kept for the module's life.
    static std::mutex mutex;
    static ITypeInfo* chain = nullptr;
    static ITypeInfo* other = nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    // An iid other than ISkalor8's goes to the second slot, and the first such iid fills it for
    // good; a third interface would need a slot of its own.
    ITypeInfo*& slot = IsEqualGUID(iid, IID_ISkalor8) ? chain : other;
    if (!slot && FAILED(lib->GetTypeInfoOfGuid(iid, &slot))) slot = nullptr;
    return slot;
}

HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    for (size_t i = 0; i < std::size(kCoclasses); ++i) {
        if (IsEqualCLSID(clsid, *kCoclasses[i].clsid)) return factories[i].QueryInterface(iid, out);
    }
    return PageClassObject(clsid, iid, out);
}

HRESULT RegisterServer() {
    const std::wstring path = ModulePath();
    if (path.empty()) return HRESULT_FROM_WIN32(GetLastError());
    for (const Coclass& c : kCoclasses) {
        const std::wstring key = std::wstring(L"CLSID\\") + c.clsidText;
        // The chain stops at the first failed write and leaves the keys written before it in
        // place.
        const bool ok = SetKey(key, nullptr, c.help) && SetKey(key + L"\\ProgID", nullptr, c.progId) &&
                        SetKey(key + L"\\InprocServer32", nullptr, path) &&
                        SetKey(key + L"\\InprocServer32", L"ThreadingModel", L"Apartment") &&
                        SetKey(key + L"\\TypeLib", nullptr, kLibId) && SetKey(key + L"\\Version", nullptr, L"1.8") &&
                        SetKey(c.progId, nullptr, c.help) &&
                        SetKey(std::wstring(c.progId) + L"\\CLSID", nullptr, c.clsidText);
        if (!ok) return SELFREG_E_CLASS;
    }
    if (!RegisterPage(path)) return SELFREG_E_CLASS;
    ITypeLib* lib = nullptr;
    HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &lib);
    if (FAILED(hr)) return hr;
    hr = RegisterTypeLib(lib, const_cast<OLECHAR*>(path.c_str()), nullptr);
    lib->Release();
    return FAILED(hr) ? SELFREG_E_TYPELIB : S_OK;
}

HRESULT UnregisterServer() {
    bool ok = true;
    for (const Coclass& c : kCoclasses) {
        // DeleteKey stands to the left of && so that it runs even after an earlier failure.
        ok = DeleteKey(std::wstring(L"CLSID\\") + c.clsidText) && ok;
        ok = DeleteKey(c.progId) && ok;
    }
    ok = UnregisterPage() && ok;
    // Already gone is fine: unregistering twice must not fail.
    HKEY registered = nullptr;
    const std::wstring libKey = std::wstring(L"TypeLib\\") + kLibId + L"\\1.8";
    // The key of this library version is looked up first, and UnRegisterTypeLib is called only
    // when it exists.
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, libKey.c_str(), 0, KEY_READ, &registered) == ERROR_SUCCESS) {
        RegCloseKey(registered);
        GUID libId;
        if (FAILED(CLSIDFromString(kLibId, &libId)) ||
            FAILED(UnRegisterTypeLib(libId, 1, 8, kLibLocale, SYS_WIN32))) {
            ok = false;
        }
    }
    return ok ? S_OK : SELFREG_E_CLASS;
}

}  // namespace skalor::com
