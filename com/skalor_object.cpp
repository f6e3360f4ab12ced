// The COM object of the driver: one TSkalor behind one method table that serves all eight interfaces of the
// chain. IUnknown's and IDispatch's seven entries come first; every member entry after them is a thunk
// instantiated from the compile-time slot table, which converts the automation forms and calls the member
// table's binding. IDispatch goes through the type library, so names and dispids are the library's.
#include <windows.h>
#include <oaidl.h>
#include <ocidl.h>

#include <array>
#include <cstddef>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "com/error_info.h"
#include "com/glue.h"
#include "com/module.h"
#include "com/addin77_interfaces.h"
#include "com/property_page.h"
#include "com/skalor_object.h"
#include "driver/member_slots.h"
#include "driver/skalor.h"
#include "skalor_idl.h"

namespace skalor::com {

namespace {

// Passed as the source name with every exception turned into an HRESULT here, so a caller reading
// the error info sees one name whichever member failed.
const wchar_t kProgId[] = L"AddIn.Skalor";

// Indexed by the numeric value of a slot's iface in SlotIid, so the order here has to follow that
// enumeration.
const IID* const kChainIids[kIfaceCount] = {&IID_Iskalor,  &IID_ISkalor2, &IID_ISkalor3, &IID_ISkalor4,
                                           &IID_ISkalor5, &IID_ISkalor6, &IID_ISkalor7, &IID_ISkalor8};

bool IsChainIid(REFIID iid) {
    for (const IID* c : kChainIids) {
        if (IsEqualIID(iid, *c)) return true;
    }
    return false;
}

// Standard layout, so that an interface pointer (the address of a table pointer) leads back to the object.
struct SkalorObject {
    // Has to stay the first member: FromChain casts the interface pointer straight to the object
    // without subtracting an offset. CreateSkalor fills the members by position, so a reordering
    // must be made there too.
    const void* const* table;       // the method table of the chain, IUnknown and IDispatch first
    const void* const* errorTable;  // ISupportErrorInfo
    // One count for the whole object; the side tables' AddRef and Release forward to the chain's
    // and change this same number.
    LONG refs;
    TSkalor* driver;
    const void* const* extenderTable;  // ILanguageExtender
    const void* const* initDoneTable;  // IInitDone
    const void* const* pagesTable;     // ISpecifyPropertyPages
};
// offsetof and the cast from the first member back to the object are only dependable for a
// standard-layout type.
static_assert(std::is_standard_layout_v<SkalorObject>);

SkalorObject* FromChain(void* self) { return static_cast<SkalorObject*>(self); }
SkalorObject* FromErrorSupport(void* self) {
    return reinterpret_cast<SkalorObject*>(static_cast<char*>(self) - offsetof(SkalorObject, errorTable));
}
SkalorObject* FromPages(void* self) {
    return reinterpret_cast<SkalorObject*>(static_cast<char*>(self) - offsetof(SkalorObject, pagesTable));
}

// The member of each slot, found once.
const Member& SlotMember(size_t slot) {
    // Built on the first call, in the order of kMemberSlots, so a slot number indexes both alike.
    // The callers reach it inside their try blocks, which catches a failed allocation; the next
    // call then builds it again.
    static const std::vector<const Member*> members = [] {
        std::vector<const Member*> v;
        for (const MemberSlot& s : kMemberSlots) v.push_back(FindMember(s.dispid));
        return v;
    }();
    return *members[slot];
}

REFIID SlotIid(size_t slot) { return *kChainIids[static_cast<int>(kMemberSlots[slot].iface)]; }

HRESULT StatusResult(CallStatus status) {
    switch (status) {
    case CallStatus::Ok:
        return S_OK;
    case CallStatus::NotBuilt:
        // No stale error info for a caller that looks for one.
        SetErrorInfo(0, nullptr);
        return E_NOTIMPL;
    case CallStatus::NoEntry:
        break;
    }
    // Reached by NoEntry and by any status value the switch does not name.
    return E_UNEXPECTED;
}

// What every member thunk comes down to; one instance each, not one per slot.
HRESULT CallSlot(void* self, size_t slot, LONG* result) {
    if (!result) return E_POINTER;
    try {
        int32_t r = 0;
        // The driver writes to a local, and the caller's LONG is assigned only on success, so a
        // failed call leaves it as it was.
        const HRESULT hr = StatusResult(CallMethod(*FromChain(self)->driver, SlotMember(slot), r));
        if (SUCCEEDED(hr)) *result = r;
        return hr;
    } catch (...) {
        // No C++ exception may cross a COM method boundary, so each one ends here as a failure
        // code reported under the interface that declares the slot.
        return FailFromException(kProgId, SlotIid(slot));
    }
}

HRESULT GetSlot(void* self, size_t slot, Value& value) {
    try {
        const HRESULT hr = StatusResult(GetValue(*FromChain(self)->driver, SlotMember(slot), value));
        // ToAbi later reads the value with std::get outside any try block, where a wrong
        // alternative would throw through the COM boundary. Checking here turns the mismatch into
        // a failure code by way of the catch below.
        if (SUCCEEDED(hr) && TypeOf(value) != kMemberSlots[slot].type) {
            throw std::logic_error("a member gave a value of another type than declared");
        }
        return hr;
    } catch (...) {
        return FailFromException(kProgId, SlotIid(slot));
    }
}

HRESULT PutSlot(void* self, size_t slot, const Value& value) {
    try {
        return StatusResult(PutValue(*FromChain(self)->driver, SlotMember(slot), value));
    } catch (...) {
        return FailFromException(kProgId, SlotIid(slot));
    }
}

// The automation type of each value type. CURRENCY, DATE and double travel by value as 8 bytes.
template <VType T> struct Abi;
template <> struct Abi<VType::Long> { using type = LONG; };
template <> struct Abi<VType::ULong> { using type = ULONG; };
template <> struct Abi<VType::Bool> { using type = VARIANT_BOOL; };
template <> struct Abi<VType::Double> { using type = double; };
template <> struct Abi<VType::Currency> { using type = CY; };
template <> struct Abi<VType::Date> { using type = DATE; };
template <> struct Abi<VType::Text> { using type = BSTR; };

template <VType T>
Value FromAbi(typename Abi<T>::type v) {
    // Each test is settled at compile time, so an instance keeps the one conversion for its T. The
    // explicit int32_t and uint32_t choose the alternative that Value holds, which PutLong, for
    // instance, reads back with std::get<int32_t>.
    if constexpr (T == VType::Long) return int32_t{v};
    if constexpr (T == VType::ULong) return uint32_t{v};
    if constexpr (T == VType::Bool) return FromVariantBool(v);
    if constexpr (T == VType::Double) return v;
    if constexpr (T == VType::Currency) return FromCy(v);
    if constexpr (T == VType::Date) return FromDate(v);
    if constexpr (T == VType::Text) return FromBstr(v);
}

template <VType T>
HRESULT ToAbi(const Value& v, typename Abi<T>::type* out) {
    if constexpr (T == VType::Long) *out = std::get<int32_t>(v);
    if constexpr (T == VType::ULong) *out = std::get<uint32_t>(v);
    if constexpr (T == VType::Bool) *out = ToVariantBool(std::get<bool>(v));
    if constexpr (T == VType::Double) *out = std::get<double>(v);
    if constexpr (T == VType::Currency) *out = ToCy(std::get<Currency>(v));
    if constexpr (T == VType::Date) *out = ToDate(std::get<Date>(v));
    if constexpr (T == VType::Text) {
        *out = ToBstr(std::get<std::u16string>(v));
        // A null string is reported as out of memory, so success comes with a real BSTR, which the
        // caller then owns and frees under the COM rules.
        if (!*out) return E_OUTOFMEMORY;
    }
    return S_OK;
}

// One stdcall entry per slot, of the slot's own signature.
template <size_t I, Access A = kMemberSlots[I].access>
struct Thunk;

template <size_t I>
struct Thunk<I, Access::Method> {
    static HRESULT STDMETHODCALLTYPE Entry(void* self, LONG* result) { return CallSlot(self, I, result); }
};

template <size_t I>
struct Thunk<I, Access::Get> {
    static constexpr VType T = kMemberSlots[I].type;
    static HRESULT STDMETHODCALLTYPE Entry(void* self, typename Abi<T>::type* out) {
        if (!out) return E_POINTER;
        Value v;
        const HRESULT hr = GetSlot(self, I, v);
        // The out parameter is written only after GetSlot has succeeded and confirmed the type.
        return FAILED(hr) ? hr : ToAbi<T>(v, out);
    }
};

template <size_t I>
struct Thunk<I, Access::Put> {
    static constexpr VType T = kMemberSlots[I].type;
    // Under 32-bit stdcall the entry pops its own arguments: self and a LONG are 4 + 4 = 8 bytes,
    // self and a DATE 4 + 8 = 12. A slot type that differs from the caller's signature would
    // unbalance the stack.
    static HRESULT STDMETHODCALLTYPE Entry(void* self, typename Abi<T>::type in) {
        // FromAbi runs before PutSlot is entered, so PutSlot's own try block does not cover it.
        try {
            return PutSlot(self, I, FromAbi<T>(in));
        } catch (...) {  // the text's copy
            return FailFromException(kProgId, SlotIid(I));
        }
    }
};

// IUnknown.
HRESULT STDMETHODCALLTYPE QueryInterface(void* self, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    SkalorObject* o = FromChain(self);
    // IUnknown, IDispatch and the chain all get the same address, which keeps the COM identity
    // rule: every query for IUnknown yields one pointer.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsChainIid(iid)) {
        *out = &o->table;
    } else if (IsEqualIID(iid, IID_ISupportErrorInfo)) {
        *out = &o->errorTable;
    } else if (IsEqualIID(iid, IID_ILanguageExtender)) {
        *out = &o->extenderTable;
    } else if (IsEqualIID(iid, IID_IInitDone)) {
        *out = &o->initDoneTable;
    } else if (IsEqualIID(iid, IID_ISpecifyPropertyPages)) {
        *out = &o->pagesTable;
    } else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Counted once here for whichever table pointer was handed out.
    InterlockedIncrement(&o->refs);
    return S_OK;
}

ULONG STDMETHODCALLTYPE AddRef(void* self) { return InterlockedIncrement(&FromChain(self)->refs); }

ULONG STDMETHODCALLTYPE Release(void* self) {
    SkalorObject* o = FromChain(self);
    // The new count is kept in a local because the object may be deleted before the return.
    const LONG n = InterlockedDecrement(&o->refs);
    if (n == 0) {
        try {
            // Destroy runs while the driver is still whole; both deletes and the module's count
            // follow even if it throws.
            o->driver->Destroy();
        } catch (...) {
            // Release cannot fail: a store that fails at shut-down loses the settings, not the client.
        }
        delete o->driver;
        delete o;
        ObjectDestroyed();
    }
    return static_cast<ULONG>(n);
}

// IDispatch, over the type information of ISkalor8 (all members of the chain).
HRESULT STDMETHODCALLTYPE GetTypeInfoCount(void*, UINT* count) {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE GetTypeInfo(void*, UINT index, LCID, ITypeInfo** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    ITypeInfo* info = TypeInfoOf(IID_ISkalor8);
    if (!info) return TYPE_E_CANTLOADLIBRARY;
    // The caller receives a reference of its own to release. The other IDispatch entries only
    // borrow the pointer and so leave its count alone.
    info->AddRef();
    *out = info;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE GetIDsOfNames(void*, REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    // COM reserves this parameter and requires IID_NULL; Invoke checks the same.
    if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    if (!names || !ids) return E_POINTER;
    ITypeInfo* info = TypeInfoOf(IID_ISkalor8);
    if (!info) return TYPE_E_CANTLOADLIBRARY;
    return DispGetIDsOfNames(info, names, count, ids);
}

HRESULT STDMETHODCALLTYPE Invoke(void* self, DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params,
                                 VARIANT* result, EXCEPINFO* excep, UINT* argErr) {
    if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    if (!params) return E_POINTER;
    ITypeInfo* info = TypeInfoOf(IID_ISkalor8);
    if (!info) return TYPE_E_CANTLOADLIBRARY;
    // DispInvoke finds the member in the type information and calls it through the table at self.
    // Late-bound calls therefore run the same thunks as direct ones, and the table's order must
    // agree with the library.
    return DispInvoke(self, info, id, flags, params, result, excep, argErr);
}

template <size_t... I>
std::array<const void*, 7 + sizeof...(I)> MakeTable(std::index_sequence<I...>) {
    return {{reinterpret_cast<const void*>(&QueryInterface), reinterpret_cast<const void*>(&AddRef),
             reinterpret_cast<const void*>(&Release), reinterpret_cast<const void*>(&GetTypeInfoCount),
             reinterpret_cast<const void*>(&GetTypeInfo), reinterpret_cast<const void*>(&GetIDsOfNames),
             reinterpret_cast<const void*>(&Invoke), reinterpret_cast<const void*>(&Thunk<I>::Entry)...}};
}

const void* const* ChainTable() {
    // Objects store the address of this array, so it is static and shared by all of them.
    static const auto table = MakeTable(std::make_index_sequence<kMemberSlotCount>{});
    return table.data();
}

// ISupportErrorInfo: the chain's members report errors through error info.
HRESULT STDMETHODCALLTYPE ErrorQueryInterface(void* self, REFIID iid, void** out) {
    // self is the address of errorTable here, so it is moved back to the chain pointer first; the
    // chain's functions would otherwise take the wrong address for the object.
    return QueryInterface(&FromErrorSupport(self)->table, iid, out);
}
ULONG STDMETHODCALLTYPE ErrorAddRef(void* self) { return AddRef(&FromErrorSupport(self)->table); }
ULONG STDMETHODCALLTYPE ErrorRelease(void* self) { return Release(&FromErrorSupport(self)->table); }
// Only the chain's interfaces answer S_OK; the side interfaces get S_FALSE.
HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(void*, REFIID iid) { return IsChainIid(iid) ? S_OK : S_FALSE; }

const void* const kErrorTable[] = {
    reinterpret_cast<const void*>(&ErrorQueryInterface), reinterpret_cast<const void*>(&ErrorAddRef),
    reinterpret_cast<const void*>(&ErrorRelease), reinterpret_cast<const void*>(&InterfaceSupportsErrorInfo)};

// ISpecifyPropertyPages: the connection page.
HRESULT STDMETHODCALLTYPE PagesQueryInterface(void* self, REFIID iid, void** out) {
    return QueryInterface(&FromPages(self)->table, iid, out);
}
ULONG STDMETHODCALLTYPE PagesAddRef(void* self) { return AddRef(&FromPages(self)->table); }
ULONG STDMETHODCALLTYPE PagesRelease(void* self) { return Release(&FromPages(self)->table); }
HRESULT STDMETHODCALLTYPE PagesGetPages(void*, CAUUID* pages) { return GetPages(pages); }

const void* const kPagesTable[] = {
    reinterpret_cast<const void*>(&PagesQueryInterface), reinterpret_cast<const void*>(&PagesAddRef),
    reinterpret_cast<const void*>(&PagesRelease), reinterpret_cast<const void*>(&PagesGetPages)};

}  // namespace

IUnknown* IdentityOf(void* self, SideTable table) {
    // Any value other than LanguageExtender is taken as InitDone, so another side table needs its
    // own case. With 8-byte pointers the offsets are 32 and 40.
    const size_t offset = table == SideTable::LanguageExtender ? offsetof(SkalorObject, extenderTable)
                                                               : offsetof(SkalorObject, initDoneTable);
    auto* o = reinterpret_cast<SkalorObject*>(static_cast<char*>(self) - offset);
    // No reference is added; a caller that keeps the pointer must call AddRef itself.
    return reinterpret_cast<IUnknown*>(&o->table);
}

TSkalor& DriverOf(void* self, SideTable table) { return *FromChain(IdentityOf(self, table))->driver; }

HRESULT CreateSkalor(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    SkalorObject* o = nullptr;
    InstallPropertiesHost();
    try {
        auto driver = std::make_unique<TSkalor>();
        // Runs while the unique_ptr still owns the driver, so a start-up that throws deletes it
        // and no COM object comes into being.
        driver->Initialize();
        // new obtains its memory before the initializers run, so a failed allocation leaves the
        // driver with the unique_ptr. The count starts at 1, held by this function.
        o = new SkalorObject{ChainTable(),    kErrorTable,  1, driver.release(), LanguageExtenderTable(),
                             InitDoneTable(), kPagesTable};
    } catch (...) {
        // The creation call fails with the start-up's reason.
        return FailFromException(kProgId, IID_ISkalor8);
    }
    // Must precede the Release below, which may already destroy the object and call
    // ObjectDestroyed.
    ObjectCreated();
    const HRESULT hr = QueryInterface(&o->table, iid, out);
    // Gives up the creation reference. After a successful query the count goes 1, 2, 1 and the
    // caller holds the last one; for an unsupported interface it goes from 1 to 0 and the object
    // is deleted here.
    Release(&o->table);
    return hr;
}

}  // namespace skalor::com
