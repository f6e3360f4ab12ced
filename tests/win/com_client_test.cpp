// A COM client of Skalor.dll under wine, registered in the private prefix: the object created by ProgID,
// its type library against the member table slot by slot, QueryInterface, every member early bound through
// the method table against late bound through IDispatch, several objects at once, bad input at the
// boundary, and the error info of an exception. The device cases use the simulated scale on the COM port
// that SKALOR_TEST_COM names.
#include <windows.h>
#include <oaidl.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "com/module.h"
#include "driver/member_slots.h"
#include "platform/message_box.h"
#include "platform/serial_device.h"
#include "skalor_idl.h"
#include "tests/support/memory_settings.h"
#include "tests/win/com_support.h"

namespace skalor {
namespace {

using test::Bstr;
using test::Ref;
using test::Variant;

// Reinterprets the pointer without converting, since both character types are 16-bit on Windows.
// The text must end with a null.
std::wstring W(const char16_t* s) { return std::wstring(reinterpret_cast<const wchar_t*>(s)); }
// Narrows each unit to one byte, which is right only for ASCII; it serves the member names in
// trace messages.
std::string A(const char16_t* s) {
    std::string out;
    for (; *s; ++s) out += static_cast<char>(*s);
    return out;
}

int TestCom() {
    const char* com = std::getenv("SKALOR_TEST_COM");
    // An unset variable and a text without leading digits both give 0, so the device tests assert
    // a value above 0 before they use it.
    return com ? std::atoi(com) : 0;
}

VARTYPE VarTypeOf(VType t) {
    // There is no default label, so a compiler can warn when a VType is added and not handled.
    // VT_EMPTY after the switch is reached only by a value outside the enumeration.
    switch (t) {
    case VType::Long:
        return VT_I4;
    case VType::ULong:
        return VT_UI4;
    case VType::Bool:
        return VT_BOOL;
    case VType::Double:
        return VT_R8;
    case VType::Currency:
        return VT_CY;
    case VType::Date:
        return VT_DATE;
    case VType::Text:
        return VT_BSTR;
    }
    return VT_EMPTY;
}

// Late bound calls through IDispatch.
struct Late {
    // Borrowed: Late neither adds a reference nor releases one, so the Ref it was made from must
    // outlive it. The tests declare Late after that Ref, which gives the right order of
    // destruction.
    IDispatch* d;
    EXCEPINFO excep{};
    UINT argErr = 0;

    ~Late() { ClearExcep(); }
    // Frees the strings of the last exception and zeroes the structure. Without the zeroing, the
    // next clear or the destructor would free the same BSTRs again.
    void ClearExcep() {
        SysFreeString(excep.bstrSource);
        SysFreeString(excep.bstrDescription);
        SysFreeString(excep.bstrHelpFile);
        excep = EXCEPINFO{};
    }
    // The arguments are shallow copies that stay the caller's property and are not cleared here.
    // The exception data of a call stays readable in excep until the next Invoke, which clears it
    // first.
    HRESULT Invoke(DISPID id, WORD flags, std::vector<VARIANT> args, VARIANT* result) {
        ClearExcep();
        DISPPARAMS p{};
        DISPID named = DISPID_PROPERTYPUT;
        // IDispatch expects the arguments last first, hence the reverse copy.
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        p.cArgs = static_cast<UINT>(reversed.size());
        p.rgvarg = reversed.empty() ? nullptr : reversed.data();
        if (flags == DISPATCH_PROPERTYPUT) {
            // A property put must pass its value as the named argument DISPID_PROPERTYPUT; servers
            // built on DispInvoke refuse it otherwise. The local variable named stays alive until
            // Invoke returns.
            p.cNamedArgs = 1;
            p.rgdispidNamedArgs = &named;
        }
        return d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &p, result, &excep, &argErr);
    }
    HRESULT Get(DISPID id, VARIANT* result) { return Invoke(id, DISPATCH_PROPERTYGET, {}, result); }
    // A put has no result, so null is passed for it.
    HRESULT Put(DISPID id, const VARIANT& v) { return Invoke(id, DISPATCH_PROPERTYPUT, {v}, nullptr); }
    HRESULT Call(DISPID id, VARIANT* result) { return Invoke(id, DISPATCH_METHOD, {}, result); }
    DISPID Id(const wchar_t* name) {
        // If the lookup fails the id stays DISPID_UNKNOWN, and the test continues after a recorded
        // failure.
        DISPID id = DISPID_UNKNOWN;
        LPOLESTR n = const_cast<LPOLESTR>(name);
        EXPECT_EQ(d->GetIDsOfNames(IID_NULL, &n, 1, LOCALE_USER_DEFAULT, &id), S_OK) << "name " << name;
        return id;
    }
};

VARIANT I4(LONG v) {
    VARIANT r;
    VariantInit(&r);
    r.vt = VT_I4;
    r.lVal = v;
    return r;
}

// The vtable entry of a slot, called the way a compiled client calls it.
template <class F>
F Entry(IUnknown* p, size_t slot) {
    // Seven entries precede the first member: three of IUnknown and four of IDispatch. Slot 0 is
    // therefore entry 7, and one flat index reaches all eight interfaces because they inherit in a
    // single chain. F must match the real signature exactly, calling convention included; nothing
    // checks it, and on 32-bit x86 a wrong one unbalances the stack.
    return reinterpret_cast<F>((*reinterpret_cast<void* const* const*>(p))[7 + slot]);
}

// An early bound get of any type into a VARIANT of the declared type.
HRESULT EarlyGet(IUnknown* p, size_t slot, VARIANT& out) {
    const VType t = kMemberSlots[slot].type;
    // Releases whatever the caller's VARIANT held, so one VARIANT can serve several gets.
    VariantClear(&out);
    HRESULT hr = E_UNEXPECTED;
    // The early bound getter writes a bare value and knows nothing of VARIANT, so the type tag
    // comes from the member table. If the table and the method disagreed, SameVariant would see it
    // against the late bound result.
    out.vt = VarTypeOf(t);
    switch (t) {
    case VType::Long:
        hr = Entry<HRESULT(STDMETHODCALLTYPE*)(IUnknown*, LONG*)>(p, slot)(p, &out.lVal);
        break;
    case VType::ULong:
        hr = Entry<HRESULT(STDMETHODCALLTYPE*)(IUnknown*, ULONG*)>(p, slot)(p, &out.ulVal);
        break;
    case VType::Bool:
        hr = Entry<HRESULT(STDMETHODCALLTYPE*)(IUnknown*, VARIANT_BOOL*)>(p, slot)(p, &out.boolVal);
        break;
    case VType::Double:
        hr = Entry<HRESULT(STDMETHODCALLTYPE*)(IUnknown*, double*)>(p, slot)(p, &out.dblVal);
        break;
    case VType::Currency:
        hr = Entry<HRESULT(STDMETHODCALLTYPE*)(IUnknown*, CY*)>(p, slot)(p, &out.cyVal);
        break;
    case VType::Date:
        hr = Entry<HRESULT(STDMETHODCALLTYPE*)(IUnknown*, DATE*)>(p, slot)(p, &out.date);
        break;
    case VType::Text:
        // Null first, so the field holds a defined pointer if the getter returns without writing.
        out.bstrVal = nullptr;
        hr = Entry<HRESULT(STDMETHODCALLTYPE*)(IUnknown*, BSTR*)>(p, slot)(p, &out.bstrVal);
        break;
    }
    // Resets without freeing, since a failed getter has handed over no value. The caller's Variant
    // can then be destroyed as an empty one.
    if (FAILED(hr)) VariantInit(&out);
    return hr;
}

// An early bound put of a zero of the declared type (the 8-byte types by value).
HRESULT EarlyPutZero(IUnknown* p, size_t slot) {
    // The value is passed by its real C type because its width matters: on 32-bit x86, double,
    // DATE and CY take 8 bytes of stack where the others take 4, and a wrong width would misplace
    // what follows.
    switch (kMemberSlots[slot].type) {
    case VType::Long:
        return Entry<HRESULT(STDMETHODCALLTYPE*)(IUnknown*, LONG)>(p, slot)(p, 0);
    case VType::ULong:
        return Entry<HRESULT(STDMETHODCALLTYPE*)(IUnknown*, ULONG)>(p, slot)(p, 0);
    case VType::Bool:
        return Entry<HRESULT(STDMETHODCALLTYPE*)(IUnknown*, VARIANT_BOOL)>(p, slot)(p, VARIANT_FALSE);
    // DATE is a typedef of double, so both types share one signature.
    case VType::Double:
    case VType::Date:
        return Entry<HRESULT(STDMETHODCALLTYPE*)(IUnknown*, double)>(p, slot)(p, 0.0);
    case VType::Currency:
        return Entry<HRESULT(STDMETHODCALLTYPE*)(IUnknown*, CY)>(p, slot)(p, CY{});
    case VType::Text:
        return Entry<HRESULT(STDMETHODCALLTYPE*)(IUnknown*, BSTR)>(p, slot)(p, nullptr);
    }
    return E_UNEXPECTED;
}

// Different types are never equal, even with equal numbers. Texts are compared by length and then
// by bytes, so embedded nulls count, and a null BSTR equals an empty one because both have length
// 0.
bool SameVariant(const VARIANT& a, const VARIANT& b) {
    if (a.vt != b.vt) return false;
    if (a.vt == VT_BSTR) return SysStringLen(a.bstrVal) == SysStringLen(b.bstrVal) &&
                                std::memcmp(a.bstrVal, b.bstrVal, SysStringByteLen(a.bstrVal)) == 0;
    if (a.vt == VT_BOOL) return a.boolVal == b.boolVal;
    // Signed and unsigned longs share the same four bytes of the union, so comparing lVal compares
    // both.
    if (a.vt == VT_I4 || a.vt == VT_UI4) return a.lVal == b.lVal;
    // Currency, double and date start at the same address in the union, so one 8-byte comparison
    // serves all three. It compares bits, not numbers: a NaN equals itself, while 0.0 and -0.0
    // differ.
    return std::memcmp(&a.cyVal, &b.cyVal, 8) == 0;  // the 8-byte types
}

// A binding may exist and still lack the part this slot needs, for example a getter without a
// setter, so the check goes by the slot's own access kind.
bool IsBuilt(const MemberSlot& s) {
    const MemberBinding* b = BindingOf(s);
    if (!b) return false;
    switch (s.access) {
    case Access::Method:
        return b->method != nullptr;
    case Access::Get:
        return b->get != nullptr;
    case Access::Put:
        return b->put != nullptr;
    }
    return false;
}

int SlotsOf(Iface iface) {
    int n = 0;
    // Adds the comparison result as 0 or 1. The count covers the functions an interface adds
    // itself, which is what cFuncs reports in its vtable view.
    for (const MemberSlot& s : kMemberSlots) n += s.iface == iface;
    return n;
}

// In the order of inheritance, from the first interface to the last, which derives from all the
// others.
const IID* const kChainIids[] = {&IID_Iskalor,  &IID_ISkalor2, &IID_ISkalor3, &IID_ISkalor4,
                                 &IID_ISkalor5, &IID_ISkalor6, &IID_ISkalor7, &IID_ISkalor8};

// COM is started and stopped around each test. Tests hold their objects in local Ref variables,
// which are released when the test body returns and so before CoUninitialize in TearDown.
class ComClient : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Sound settings in the prefix: a first start, so that no message box can wait for a click.
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Velmar\\Skalor");
    }
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
    void TearDown() override { CoUninitialize(); }

    // A new driver object by ProgID, as ISkalor8.
    static Ref<ISkalor8> Create(const wchar_t* progId = L"AddIn.Skalor") {
        CLSID clsid;
        // These checks are not fatal because the function returns a value. After a failure the Ref
        // comes back empty, so callers assert it before the first use.
        EXPECT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
        Ref<ISkalor8> p;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ISkalor8,
                                   reinterpret_cast<void**>(p.out())),
                  S_OK);
        return p;
    }

    // Every function of the chain's vtable view by its offset, from ISkalor8 down to Iskalor.
    struct Func {
        // Holds copies of what the test compares, because the FUNCDESC they come from is released
        // inside the loop that reads it.
        MEMBERID memid;
        INVOKEKIND invkind;
        std::wstring name;
        std::vector<std::pair<TYPEDESC, USHORT>> params;  // type (pointed-to type for a pointer) and flags
        // Set anew for each parameter, so it describes the last one. That is enough here, since
        // the test asserts that each function has exactly one.
        bool pointer = false;
        VARTYPE result = VT_EMPTY;
        CALLCONV callconv = CC_STDCALL;
    };
    // Walks from the last interface to its bases and collects each one's own functions. The key is
    // the offset in the vtable and not the dispid, because the get and the put of one property
    // share a dispid. Two functions at the same offset would collapse into one entry, and the
    // comparison of the sizes would show it.
    static std::map<int, Func> VtableFuncs(ITypeInfo* dispatchView) {
        std::map<int, Func> funcs;
        HREFTYPE ref;
        Ref<ITypeInfo> view;
        // The index -1 asks a dual interface for its other half: the vtable view that belongs to
        // the dispatch view.
        EXPECT_EQ(dispatchView->GetRefTypeOfImplType(-1, &ref), S_OK);
        EXPECT_EQ(dispatchView->GetRefTypeInfo(ref, view.out()), S_OK);
        while (view) {
            TYPEATTR* attr = nullptr;
            EXPECT_EQ(view->GetTypeAttr(&attr), S_OK);
            // Both values are copied out first, since attr is invalid after ReleaseTypeAttr.
            const WORD count = attr->cFuncs;
            const bool base = attr->cImplTypes > 0;
            view->ReleaseTypeAttr(attr);
            Bstr iname;
            view->GetDocumentation(MEMBERID_NIL, &iname.b, nullptr, nullptr, nullptr);
            // Stops before IDispatch, so its entries and those of IUnknown stay out of the map.
            if (iname.str() == L"IDispatch") break;
            for (WORD i = 0; i < count; ++i) {
                FUNCDESC* f = nullptr;
                EXPECT_EQ(view->GetFuncDesc(i, &f), S_OK);
                Func fn{f->memid, f->invkind, {}, {}, false, f->elemdescFunc.tdesc.vt, f->callconv};
                Bstr name;
                UINT got = 0;
                view->GetNames(f->memid, &name.b, 1, &got);
                fn.name = name.str();
                for (SHORT k = 0; k < f->cParams; ++k) {
                    const ELEMDESC& e = f->lprgelemdescParam[k];
                    fn.pointer = e.tdesc.vt == VT_PTR;
                    // For a pointer, the pointed-to type is stored by value. Only its vt may be
                    // read later: any nested pointer inside it belongs to the FUNCDESC released
                    // below.
                    fn.params.push_back({fn.pointer ? *e.tdesc.lptdesc : e.tdesc, e.paramdesc.wParamFlags});
                }
                funcs[f->oVft] = fn;
                view->ReleaseFuncDesc(f);
            }
            Ref<ITypeInfo> next;
            // Index 0 is the base interface. The loop ends at a type without a base or when the
            // base cannot be loaded.
            if (!base || FAILED(view->GetRefTypeOfImplType(0, &ref)) ||
                FAILED(view->GetRefTypeInfo(ref, next.out()))) {
                break;
            }
            // Moves the new reference in, and the loop goes on with the base interface.
            view = std::move(next);
        }
        return funcs;
    }
};

TEST_F(ComClient, TypeLibraryGivesEveryMemberSlotAsTheTable) {
    Ref<ISkalor8> p = Create();
    ASSERT_TRUE(p);
    Ref<ITypeInfo> info;
    ASSERT_EQ(p->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.out()), S_OK);
    const std::map<int, Func> funcs = VtableFuncs(info.get());
    // Comparing the counts catches functions in the library that the table lacks; the loop below
    // catches only the opposite case.
    EXPECT_EQ(funcs.size(), kMemberSlotCount);
    Late late{p.get()};
    for (size_t i = 0; i < kMemberSlotCount; ++i) {
        const MemberSlot& s = kMemberSlots[i];
        SCOPED_TRACE("slot " + std::to_string(i) + " " + A(s.name));
        // The offset the vtable must have for this slot, counted after the seven inherited
        // entries. With 4-byte pointers, slot 0 lies at 28 and slot 10 at 68.
        const auto it = funcs.find(static_cast<int>((7 + i) * sizeof(void*)));
        ASSERT_NE(it, funcs.end());
        const Func& f = it->second;
        EXPECT_EQ(f.memid, s.dispid);
        EXPECT_EQ(f.name, W(s.name));
        EXPECT_EQ(f.result, VT_HRESULT);
        EXPECT_EQ(f.callconv, CC_STDCALL);
        ASSERT_EQ(f.params.size(), 1u);
        // A method returns its result code as a LONG whatever type its row names, so the expected
        // type is taken from the table only for properties.
        const VARTYPE vt = s.access == Access::Method ? VARTYPE{VT_I4} : VarTypeOf(s.type);
        EXPECT_EQ(f.params[0].first.vt, vt);
        switch (s.access) {
        case Access::Method:
        case Access::Get:
            EXPECT_EQ(f.invkind, s.access == Access::Method ? INVOKE_FUNC : INVOKE_PROPERTYGET);
            EXPECT_TRUE(f.pointer);
            // Masks out the other flags: the parameter has to be both out and retval, so that
            // clients see it as the function's value.
            EXPECT_EQ(f.params[0].second & (PARAMFLAG_FOUT | PARAMFLAG_FRETVAL), PARAMFLAG_FOUT | PARAMFLAG_FRETVAL);
            break;
        case Access::Put:
            EXPECT_EQ(f.invkind, INVOKE_PROPERTYPUT);
            EXPECT_FALSE(f.pointer);
            // The mask includes FOUT so that an in-out parameter would fail the comparison.
            EXPECT_EQ(f.params[0].second & (PARAMFLAG_FIN | PARAMFLAG_FOUT), PARAMFLAG_FIN);
            break;
        }
        // Late bound callers find the same dispid by name, case ignored.
        std::wstring lower = W(s.name), upper = W(s.name);
        // Both spellings differ from the table's in at least one letter for a mixed-case name, so
        // an exact comparison in the server would fail here.
        for (auto& c : lower) c = towlower(c);
        for (auto& c : upper) c = towupper(c);
        EXPECT_EQ(late.Id(lower.c_str()), s.dispid);
        EXPECT_EQ(late.Id(upper.c_str()), s.dispid);
    }
}

TEST_F(ComClient, TypeLibraryDeclaresTheLibraryInterfacesAndCoclasses) {
    GUID libId;
    ASSERT_EQ(CLSIDFromString(L"{14713A13-3A1E-44B6-B8E0-BEBE19B93BED}", &libId), S_OK);
    Ref<ITypeLib> lib;
    // Found through the registry by id and version, so this also proves that the library was
    // registered as 1.8 for the locale 0x409.
    ASSERT_EQ(LoadRegTypeLib(libId, 1, 8, 0x409, lib.out()), S_OK);
    TLIBATTR* la = nullptr;
    ASSERT_EQ(lib->GetLibAttr(&la), S_OK);
    EXPECT_EQ(la->lcid, 0x409u);
    EXPECT_EQ(la->wMajorVerNum, 1);
    EXPECT_EQ(la->wMinorVerNum, 8);
    EXPECT_EQ(la->syskind, SYS_WIN32);
    lib->ReleaseTLibAttr(la);
    Bstr name, help;
    // Index -1 stands for the library itself and not for one of its types.
    ASSERT_EQ(lib->GetDocumentation(-1, &name.b, &help.b, nullptr, nullptr), S_OK);
    EXPECT_EQ(name.str(), L"AddIn");
    EXPECT_EQ(help.str(), L"Velmar: Tikova Driver");

    // Used as a mask, so that other flags a type may carry do not disturb the comparisons.
    const WORD dualFlags = TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE;
    const struct {
        const IID* iid;
        const wchar_t* name;
        const wchar_t* help;
        const wchar_t* base;
        int functions;  // of its own, in the vtable view
    } interfaces[] = {
        {&IID_Iskalor, L"Iskalor", L"Tikova Driver", L"IDispatch", SlotsOf(Iface::Iskalor)},
        {&IID_ISkalor2, L"ISkalor2", L"", L"Iskalor", SlotsOf(Iface::ISkalor2)},
        {&IID_ISkalor3, L"ISkalor3", L"", L"ISkalor2", SlotsOf(Iface::ISkalor3)},
        {&IID_ISkalor4, L"ISkalor4", L"", L"ISkalor3", SlotsOf(Iface::ISkalor4)},
        {&IID_ISkalor5, L"ISkalor5", L"", L"ISkalor4", SlotsOf(Iface::ISkalor5)},
        {&IID_ISkalor6, L"ISkalor6", L"", L"ISkalor5", SlotsOf(Iface::ISkalor6)},
        {&IID_ISkalor7, L"ISkalor7", L"", L"ISkalor6", SlotsOf(Iface::ISkalor7)},
        {&IID_ISkalor8, L"ISkalor8", L"", L"ISkalor7", SlotsOf(Iface::ISkalor8)},
        {&IID_ISkalor1C21, L"ISkalor1C21", L"Dispatch interface for Skalor1C Object", L"IDispatch", 12},
    };
    // Each interface is looked at twice: first as the dispatch view that GetTypeInfoOfGuid
    // returns, then as the vtable view, which carries the base interface and the number of
    // functions.
    for (const auto& d : interfaces) {
        SCOPED_TRACE(std::string(d.name, d.name + wcslen(d.name)));
        Ref<ITypeInfo> info;
        ASSERT_EQ(lib->GetTypeInfoOfGuid(*d.iid, info.out()), S_OK);
        TYPEATTR* a = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&a), S_OK);
        EXPECT_EQ(a->typekind, TKIND_DISPATCH);
        // The dispatch view never reports TYPEFLAG_FOLEAUTOMATION; the vtable view below carries it.
        EXPECT_EQ(a->wTypeFlags & dualFlags, TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE);
        info->ReleaseTypeAttr(a);
        Bstr n, h;
        info->GetDocumentation(MEMBERID_NIL, &n.b, &h.b, nullptr, nullptr);
        EXPECT_EQ(n.str(), d.name);
        EXPECT_EQ(h.str(), d.help);
        HREFTYPE ref;
        Ref<ITypeInfo> view, base;
        ASSERT_EQ(info->GetRefTypeOfImplType(-1, &ref), S_OK);
        ASSERT_EQ(info->GetRefTypeInfo(ref, view.out()), S_OK);
        // In the vtable view, index 0 leads to the base interface, which has to be the previous
        // one in the chain, or IDispatch at its start.
        ASSERT_EQ(view->GetRefTypeOfImplType(0, &ref), S_OK);
        ASSERT_EQ(view->GetRefTypeInfo(ref, base.out()), S_OK);
        Bstr bn;
        base->GetDocumentation(MEMBERID_NIL, &bn.b, nullptr, nullptr, nullptr);
        EXPECT_EQ(bn.str(), d.base);
        ASSERT_EQ(view->GetTypeAttr(&a), S_OK);
        EXPECT_EQ(a->typekind, TKIND_INTERFACE);
        EXPECT_EQ(a->wTypeFlags & dualFlags, dualFlags) << "vtable view";
        EXPECT_EQ(a->cFuncs, d.functions);
        // The size covers the inherited entries as well: 704 is the seven of IUnknown and
        // IDispatch plus the chain's own 697. Adding a member anywhere in the chain changes this
        // number and moves every slot behind it.
        if (d.iid == &IID_ISkalor8) {
            EXPECT_EQ(a->cbSizeVft, 704 * sizeof(void*));
        }
        view->ReleaseTypeAttr(a);
    }

    const struct {
        const CLSID* clsid;
        const wchar_t* name;
        const wchar_t* help;
        std::vector<const IID*> implemented;  // the default one last
    } coclasses[] = {
        {&CLSID_Skalor, L"Skalor", L"Tikova Driver",
         {&IID_Iskalor, &IID_ISkalor2, &IID_ISkalor3, &IID_ISkalor4, &IID_ISkalor5, &IID_ISkalor6, &IID_ISkalor7,
          &IID_ISkalor8}},
        {&CLSID_Skalor1C21, L"Skalor1C21", L"Skalor1C21", {&IID_ISkalor1C21}},
    };
    for (const auto& c : coclasses) {
        Ref<ITypeInfo> info;
        ASSERT_EQ(lib->GetTypeInfoOfGuid(*c.clsid, info.out()), S_OK);
        TYPEATTR* a = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&a), S_OK);
        EXPECT_EQ(a->typekind, TKIND_COCLASS);
        EXPECT_EQ(a->wTypeFlags & (TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL), TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL);
        // Fatal, because the loop below asks for exactly this many implemented interfaces by
        // index.
        ASSERT_EQ(a->cImplTypes, c.implemented.size());
        info->ReleaseTypeAttr(a);
        Bstr n, h;
        info->GetDocumentation(MEMBERID_NIL, &n.b, &h.b, nullptr, nullptr);
        EXPECT_EQ(n.str(), c.name);
        EXPECT_EQ(h.str(), c.help);
        for (UINT k = 0; k < c.implemented.size(); ++k) {
            HREFTYPE ref;
            Ref<ITypeInfo> impl;
            ASSERT_EQ(info->GetRefTypeOfImplType(k, &ref), S_OK);
            ASSERT_EQ(info->GetRefTypeInfo(ref, impl.out()), S_OK);
            ASSERT_EQ(impl->GetTypeAttr(&a), S_OK);
            EXPECT_TRUE(IsEqualGUID(a->guid, *c.implemented[k]));
            impl->ReleaseTypeAttr(a);
            INT flags = 0;
            ASSERT_EQ(info->GetImplTypeFlags(k, &flags), S_OK);
            // Exactly one interface may carry the default flag, and it must be the last in the
            // list: k + 1 equals the size only there.
            EXPECT_EQ((flags & IMPLTYPEFLAG_FDEFAULT) != 0, k + 1 == c.implemented.size());
        }
    }
}

TEST_F(ComClient, QueryInterfaceGivesOnePointerForTheChain) {
    Ref<ISkalor8> p = Create();
    ASSERT_TRUE(p);
    Ref<IUnknown> unknown;
    ASSERT_EQ(p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(unknown.out())), S_OK);
    // COM identifies an object by its IUnknown pointer. Here all the interfaces of the chain must
    // share that pointer too, which is what lets Entry reach every slot from any of them.
    EXPECT_EQ(static_cast<void*>(unknown.get()), static_cast<void*>(p.get()));
    for (const IID* iid : {&IID_IDispatch, &IID_Iskalor, &IID_ISkalor2, &IID_ISkalor3, &IID_ISkalor4, &IID_ISkalor5,
                           &IID_ISkalor6, &IID_ISkalor7, &IID_ISkalor8}) {
        Ref<IUnknown> q;
        ASSERT_EQ(p->QueryInterface(*iid, reinterpret_cast<void**>(q.out())), S_OK);
        EXPECT_EQ(static_cast<void*>(q.get()), static_cast<void*>(p.get()));
    }
    // This interface is not part of the chain, so it is tested separately, including the way back
    // from it to the object's identity.
    Ref<ISupportErrorInfo> errors;
    ASSERT_EQ(p->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(errors.out())), S_OK);
    for (const IID* iid : kChainIids) EXPECT_EQ(errors->InterfaceSupportsErrorInfo(*iid), S_OK);
    // For an interface the object does not offer, the answer is S_FALSE, a success code, so
    // SUCCEEDED would not tell the two answers apart.
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IClassFactory), S_FALSE);
    // Back from the second interface to the first.
    Ref<IUnknown> again;
    ASSERT_EQ(errors->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(again.out())), S_OK);
    EXPECT_EQ(static_cast<void*>(again.get()), static_cast<void*>(p.get()));

    // Starts as a non-null value, so the null expected after the refused query proves that the
    // server has written it.
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(p->QueryInterface(IID_IClassFactory, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    // The interface of the library's other class: both classes live in one DLL, but their objects
    // do not offer each other's interfaces.
    EXPECT_EQ(p->QueryInterface(IID_ISkalor1C21, &other), E_NOINTERFACE);
    EXPECT_EQ(p->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

// Built members give the same early and late bound; the others answer E_NOTIMPL both ways.
TEST_F(ComClient, EveryMemberEarlyBoundAsLateBound) {
    Ref<ISkalor8> p = Create();
    ASSERT_TRUE(p);
    Late late{p.get()};
    int built = 0, notBuilt = 0;
    for (size_t i = 0; i < kMemberSlotCount; ++i) {
        const MemberSlot& s = kMemberSlots[i];
        SCOPED_TRACE("slot " + std::to_string(i) + " " + A(s.name));
        if (IsBuilt(s)) {
            ++built;
            // Calling every method or putting every property could change the state under test or
            // reach for a device, so only the reads are compared in bulk.
            if (s.access != Access::Get) continue;  // calls and puts: the cases below
            Variant early, viaName;
            ASSERT_EQ(EarlyGet(p.get(), i, early), S_OK);
            ASSERT_EQ(late.Get(s.dispid, &viaName), S_OK);
            // The early value carries the type from the table and the late one the type the server
            // chose, so this compares types as well as values.
            EXPECT_TRUE(SameVariant(early, viaName)) << "vt " << early.vt << " / " << viaName.vt;
            continue;
        }
        ++notBuilt;
        // Starts as a code that neither expectation accepts, so a path that makes no call cannot
        // pass.
        HRESULT hr = E_UNEXPECTED, lateHr = E_UNEXPECTED;
        Variant out;
        switch (s.access) {
        case Access::Method: {
            LONG r = 0;
            hr = Entry<HRESULT(STDMETHODCALLTYPE*)(IUnknown*, LONG*)>(p.get(), i)(p.get(), &r);
            lateHr = late.Call(s.dispid, &out);
            break;
        }
        case Access::Get:
            hr = EarlyGet(p.get(), i, out);
            lateHr = late.Get(s.dispid, &out);
            break;
        case Access::Put: {
            hr = EarlyPutZero(p.get(), i);
            VARIANT zero;
            VariantInit(&zero);
            zero.vt = VarTypeOf(s.type);
            zero.bstrVal = nullptr;
            // Writes all 8 bytes, which gives a zero for every type the tag can name: number,
            // false, date, or a null BSTR.
            zero.cyVal.int64 = 0;
            lateHr = late.Put(s.dispid, zero);
            break;
        }
        }
        EXPECT_EQ(hr, E_NOTIMPL);
        // DispInvoke reports the member's failure as an exception with its code.
        EXPECT_EQ(lateHr, DISP_E_EXCEPTION);
        EXPECT_EQ(late.excep.scode, E_NOTIMPL);
    }
    // Guards against an empty run: with no built member at all, the loop would have compared
    // nothing.
    EXPECT_GT(built, 0);
    // The branch for unbuilt members can pass each of its own checks and still fail the test here,
    // so a slot without behaviour cannot go unnoticed.
    EXPECT_EQ(notBuilt, 0) << "every member of the type library has its behaviour";
}

TEST_F(ComClient, PropertiesAndMethodsEarlyAndLateBound) {
    Ref<ISkalor8> p = Create();
    ASSERT_TRUE(p);
    Late late{p.get()};
    // Preset to the opposite of the expected answer, so the check fails if the getter does not
    // write.
    VARIANT_BOOL connected = VARIANT_TRUE;
    EXPECT_EQ(p->get_Connected(&connected), S_OK);
    EXPECT_EQ(connected, VARIANT_FALSE);
    Variant v;
    // Dispid 200 is Connected, the property just read early bound.
    ASSERT_EQ(late.Get(200, &v), S_OK);
    EXPECT_EQ(v.vt, VT_BOOL);
    EXPECT_EQ(v.boolVal, VARIANT_FALSE);

    // The module version from the version resource.
    ULONG ms = 0, ls = 0;
    EXPECT_EQ(p->get_FileVersionMS(&ms), S_OK);
    EXPECT_EQ(p->get_FileVersionLS(&ls), S_OK);
    // The high half holds the first two version parts and the low half the last two, 16 bits each:
    // 65536 is 1.0 and 1 is 0.1, together 1.0.0.1.
    EXPECT_EQ(ms, 65536u);
    EXPECT_EQ(ls, 1u);

    // Put one way, read the other.
    ASSERT_EQ(p->put_ComNumber(7), S_OK);
    // The two names differ from the declared one only in case, and both lead to the same property.
    ASSERT_EQ(late.Get(late.Id(L"comnumber"), &v), S_OK);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 7);
    ASSERT_EQ(late.Put(late.Id(L"COMNUMBER"), I4(9)), S_OK);
    LONG com = 0;
    EXPECT_EQ(p->get_ComNumber(&com), S_OK);
    EXPECT_EQ(com, 9);
    // A late bound put takes any value that coerces to the declared type.
    Variant text;
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(L"12");
    // The text "12" arrives as the number 12, converted on the late bound path. A text that does
    // not convert is refused, as the bad-input test shows.
    ASSERT_EQ(late.Put(13, text), S_OK);
    EXPECT_EQ(p->get_ComNumber(&com), S_OK);
    EXPECT_EQ(com, 12);

    Bstr host(L"127.0.0.5");
    ASSERT_EQ(p->put_RemoteHost(host.b), S_OK);
    // Dispid 295 is RemoteHost; the getter returns a BSTR of its own, which v frees.
    ASSERT_EQ(late.Get(295, &v), S_OK);
    ASSERT_EQ(v.vt, VT_BSTR);
    EXPECT_EQ(std::wstring(v.bstrVal), L"127.0.0.5");
    VARIANT yes;
    VariantInit(&yes);
    yes.vt = VT_BOOL;
    yes.boolVal = VARIANT_TRUE;
    ASSERT_EQ(late.Put(23, yes), S_OK);
    VARIANT_BOOL sync = VARIANT_FALSE;
    EXPECT_EQ(p->get_Synchronize(&sync), S_OK);
    EXPECT_EQ(sync, VARIANT_TRUE);

    // Methods without a connection: the same result code both ways, and the same text.
    LONG r = 0;
    // The HRESULT only says that the member ran. The driver's own outcome, here -20 for no
    // connection, comes in the out-value, so both have to be checked.
    EXPECT_EQ(p->GetSkStatus(&r), S_OK);
    EXPECT_EQ(r, -20);
    ASSERT_EQ(late.Call(34, &v), S_OK);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, -20);
    Bstr early;
    ASSERT_EQ(p->get_ResultCodeDescription(&early.b), S_OK);
    // Two reads in a row return the same text, so reading the description does not consume it.
    ASSERT_EQ(late.Get(94, &v), S_OK);
    EXPECT_EQ(early.str(), std::wstring(v.bstrVal));
    EXPECT_EQ(early.str(), L"\u0421\u043e\u0435\u0434\u0438\u043d\u0435\u043d\u0438\u0435 \u043d\u0435 "
                           L"\u0443\u0441\u0442\u0430\u043d\u043e\u0432\u043b\u0435\u043d\u043e");
}

TEST_F(ComClient, DeviceEarlyAndLateBound) {
    const int com = TestCom();
    ASSERT_GT(com, 0) << "SKALOR_TEST_COM names the simulated scale's port";
    Ref<ISkalor8> p = Create();
    ASSERT_TRUE(p);
    Late late{p.get()};
    // With 0 the driver connects through the serial port that ComNumber names. Both must be set
    // before Connect.
    ASSERT_EQ(p->put_DeviceInterface(0), S_OK);
    ASSERT_EQ(late.Put(late.Id(L"ComNumber"), I4(com)), S_OK);
    ASSERT_EQ(p->put_TimeOut(50), S_OK);
    Variant v;
    ASSERT_EQ(late.Call(late.Id(L"connect"), &v), S_OK);
    // Fatal, because every step below talks to the connected scale.
    ASSERT_EQ(v.lVal, 0);
    LONG type = 0;
    EXPECT_EQ(p->get_UMajorType(&type), S_OK);
    EXPECT_EQ(type, 1);
    // The name in capitals once more goes through the lookup that ignores case.
    ASSERT_EQ(late.Get(late.Id(L"UDESCRIPTION"), &v), S_OK);
    EXPECT_EQ(std::wstring(v.bstrVal), L"SKALOR-SIM");

    // An out-of-range put is not stored and arms -9 for the next command, early and late bound alike.
    struct Case {
        bool earlyPut, earlyCall;
    };
    // All four pairings of an early or late put with an early or late command. They show that the
    // pending error belongs to the object and not to the path through which it arose.
    for (const Case c : {Case{true, true}, Case{false, false}, Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(std::string(c.earlyPut ? "early" : "late") + " put, " + (c.earlyCall ? "early" : "late") +
                     " call");
        if (c.earlyPut) {
            // The put reports S_OK although 300 is refused; a client learns of it only from the
            // next command's result code. The late bound put uses 256, which is refused as well.
            ASSERT_EQ(p->put_PortNumber(300), S_OK);
        } else {
            ASSERT_EQ(late.Put(11, I4(256)), S_OK);
        }
        // Preset to -1, so the 0 that follows has been written by the getter and is the value from
        // before the put.
        LONG port = -1;
        EXPECT_EQ(p->get_PortNumber(&port), S_OK);
        EXPECT_EQ(port, 0);
        LONG r = 0;
        if (c.earlyCall) {
            ASSERT_EQ(p->GetSkStatus(&r), S_OK);
        } else {
            ASSERT_EQ(late.Call(34, &v), S_OK);
            r = v.lVal;
        }
        EXPECT_EQ(r, -9);
        Bstr early;
        ASSERT_EQ(p->get_ResultCodeDescription(&early.b), S_OK);
        ASSERT_EQ(late.Get(94, &v), S_OK);
        EXPECT_EQ(early.str(), std::wstring(v.bstrVal));
        EXPECT_FALSE(early.str().empty());
        // Reported once.
        ASSERT_EQ(p->GetSkStatus(&r), S_OK);
        // The pending -9 was used up by the command before, so this status request is sent
        // normally and succeeds.
        EXPECT_EQ(r, 0);
    }
    Bstr version;
    EXPECT_EQ(p->get_VersionSk(&version.b), S_OK);
    EXPECT_EQ(version.str(), L"3.1");
    LONG r = -1;
    EXPECT_EQ(p->Disconnect(&r), S_OK);
    EXPECT_EQ(r, 0);
}

// The label members against the simulated scale, early bound and by name alike: a layout read, changed
// field by field, written back and read again; the barcode height check; a static text in the national page
// that the CodePage setting names; the label settings' Get/Set pairs.
TEST_F(ComClient, LabelLayoutEarlyAndLateBound) {
    const int com = TestCom();
    ASSERT_GT(com, 0) << "SKALOR_TEST_COM names the simulated scale's port";
    // The object is created only to be released at once; its start-up and its end are what write
    // the settings.
    Create().Reset();  // a complete settings key first, so that the start-up below finds nothing to repair
    HKEY param = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Velmar\\Skalor\\Param", 0, KEY_SET_VALUE, &param),
              ERROR_SUCCESS);
    const DWORD greek = 13;
    ASSERT_EQ(RegSetValueExW(param, L"CodePage", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&greek), sizeof greek),
              ERROR_SUCCESS);
    Ref<ISkalor8> p = Create();
    // The value may go as soon as the object exists: the Greek text further down still uses its
    // page, so the setting was taken during the start-up. Removing it here also keeps it away from
    // the tests that follow.
    RegDeleteValueW(param, L"CodePage");
    RegCloseKey(param);
    ASSERT_TRUE(p);
    Late late{p.get()};
    ASSERT_EQ(p->put_DeviceInterface(0), S_OK);
    ASSERT_EQ(late.Put(late.Id(L"ComNumber"), I4(com)), S_OK);
    ASSERT_EQ(p->put_TimeOut(50), S_OK);
    LONG r = -1;
    ASSERT_EQ(p->Connect(&r), S_OK);
    ASSERT_EQ(r, 0);
    Variant v;
    // Returns the driver's result code and not the HRESULT, which it checks itself and reports
    // with the member's name.
    auto lateCall = [&](const wchar_t* name) {
        EXPECT_EQ(late.Call(late.Id(name), &v), S_OK) << name;
        return v.lVal;
    };
    // Checks the type too, because lVal of another type would be a meaningless part of the union.
    auto lateLong = [&](const wchar_t* name) {
        EXPECT_EQ(late.Get(late.Id(name), &v), S_OK) << name;
        EXPECT_EQ(v.vt, VT_I4) << name;
        return v.lVal;
    };

    // The format is chosen before the read, so that the read and the later write concern the same
    // layout.
    ASSERT_EQ(p->put_LabelFormat(3), S_OK);
    ASSERT_EQ(p->GetLabelParams(&r), S_OK);
    EXPECT_EQ(r, 0);
    LONG x = -1;
    ASSERT_EQ(p->get_GoodsNameXPos(&x), S_OK);
    EXPECT_EQ(x, lateLong(L"goodsnamexpos"));
    // Remembered as the device gave it. It is not touched below, so it has to come back unchanged
    // after the write.
    const LONG top = lateLong(L"BCYPos");
    ASSERT_EQ(p->put_GoodsNameXPos(77), S_OK);
    ASSERT_EQ(late.Put(late.Id(L"SumCountYPos"), I4(201)), S_OK);
    ASSERT_EQ(late.Put(late.Id(L"BCHeight"), I4(30)), S_OK);
    EXPECT_EQ(lateCall(L"SetLabelParams"), 0);
    // Overwrites the local copies, so the 77 and the 30 expected below can come only from the
    // device.
    ASSERT_EQ(p->put_GoodsNameXPos(0), S_OK);
    ASSERT_EQ(p->put_BCHeight(0), S_OK);
    EXPECT_EQ(lateCall(L"GetLabelParams"), 0);
    ASSERT_EQ(p->get_GoodsNameXPos(&x), S_OK);
    EXPECT_EQ(x, 77);
    EXPECT_EQ(lateLong(L"SUMCOUNTYPOS"), 201);
    ASSERT_EQ(p->get_BCHeight(&x), S_OK);
    EXPECT_EQ(x, 30);
    // The unchanged field shows that a write sends the whole layout as it was read, with only the
    // named fields altered.
    EXPECT_EQ(lateLong(L"BCYPos"), top);

    // A number put into the flag reads true and goes to the device as 1 (byte 30 of the block, frame byte 38).
    ASSERT_EQ(late.Put(late.Id(L"BCTestLine"), I4(5)), S_OK);
    VARIANT_BOOL flag = VARIANT_FALSE;
    ASSERT_EQ(p->get_BCTestLine(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    ASSERT_EQ(p->SetLabelParamsEx(&r), S_OK);
    EXPECT_EQ(r, 0);
    Bstr input;
    ASSERT_EQ(p->get_Input(&input.b), S_OK);
    // Each byte is printed as two hexadecimal digits and a space, so 24 characters are the first 8
    // bytes of the frame. The four bytes 30 30 36 31 are the ASCII digits 0061.
    EXPECT_EQ(input.str().substr(0, 24), L"02 2E A3 30 30 36 31 03 ");
    // Byte 38 starts at character 38 * 3 = 114. It is 01, although 5 was put, so the flag is
    // reduced to one bit before it is sent.
    EXPECT_EQ(input.str().substr(38 * 3, 3), L"01 ");
    // Clears the local flag first, so the true read back below comes from the device.
    ASSERT_EQ(p->put_BCTestLine(VARIANT_FALSE), S_OK);
    EXPECT_EQ(lateCall(L"GetLabelParamsEx"), 0);
    ASSERT_EQ(p->get_BCTestLine(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);

    // The barcode too tall: refused before anything is sent, early and late bound.
    ASSERT_EQ(p->put_BCYPos(200), S_OK);
    // With the barcode at 200, a height of 57 is refused. The 30 written further up went through
    // with the position the device had given.
    ASSERT_EQ(p->put_BCHeight(57), S_OK);
    ASSERT_EQ(p->SetLabelParams(&r), S_OK);
    EXPECT_EQ(r, -17);
    // The extended command makes the same check, so neither way of writing the layout gets round
    // it.
    EXPECT_EQ(lateCall(L"SetLabelParamsEx"), -17);
    Bstr text;
    ASSERT_EQ(p->get_ResultCodeDescription(&text.b), S_OK);
    EXPECT_EQ(text.str(), L"\u041d\u0435\u0432\u0435\u0440\u043d\u0430\u044f \u0432\u044b\u0441\u043e\u0442\u0430 "
                          L"\u0448\u0442\u0440\u0438\u0445-\u043a\u043e\u0434\u0430");

    // Fonts.
    EXPECT_EQ(lateCall(L"GetFonts"), 0);
    // The fonts were read just before, so SetFonts writes the device's own values back with only
    // this one changed.
    ASSERT_EQ(p->put_FontPrice(9), S_OK);
    ASSERT_EQ(p->SetFonts(&r), S_OK);
    EXPECT_EQ(r, 0);
    // Zeroed locally, so the 9 read afterwards must come from the device.
    ASSERT_EQ(late.Put(late.Id(L"FontPrice"), I4(0)), S_OK);
    ASSERT_EQ(p->GetFonts(&r), S_OK);
    EXPECT_EQ(lateLong(L"FontPrice"), 9);
    ASSERT_EQ(p->put_FontPrice(256), S_OK);
    // The put of 256 itself returned S_OK. The refusal shows up in the next command, even though
    // that command only reads.
    EXPECT_EQ(lateCall(L"GetFonts"), -9);

    // Greek letters through the national table, and back.
    Bstr greekText(L"\u0391\u0392\u0393");
    ASSERT_EQ(p->put_StaticTextProp(greekText.b), S_OK);
    EXPECT_EQ(lateCall(L"SetStaticText"), 0);
    ASSERT_EQ(p->get_Input(&input.b), S_OK);
    // Eleven bytes of three characters each. The last three, C1 C2 C3, are the capital letters
    // alpha, beta and gamma, one byte per letter, as Windows-1253 encodes them too.
    EXPECT_EQ(input.str().substr(0, 33), L"02 24 9A 30 30 36 31 00 C1 C2 C3 ");
    Bstr empty(L"");
    // The lambda builds a VARIANT that borrows the BSTR of empty and is never cleared; empty frees
    // it. Putting the empty text first makes sure that the Greek letters below are read from the
    // device and converted back.
    ASSERT_EQ(late.Put(late.Id(L"StaticTextProp"), [&] {
        VARIANT e;
        VariantInit(&e);
        e.vt = VT_BSTR;
        e.bstrVal = empty.b;
        return e;
    }()), S_OK);
    ASSERT_EQ(p->GetStaticText(&r), S_OK);
    EXPECT_EQ(r, 0);
    ASSERT_EQ(late.Get(late.Id(L"StaticTextProp"), &v), S_OK);
    EXPECT_EQ(std::wstring(v.bstrVal), L"\u0391\u0392\u0393");

    // Label settings: the plant number with all 32 bits, one label check byte in two views.
    ASSERT_EQ(late.Put(late.Id(L"GS1PlantNumber"), I4(-1)), S_OK);
    // -1 has all 32 bits set, so a conversion that drops or clamps a part of the number on its way
    // would not return it.
    ASSERT_EQ(p->SetGS1Number(&r), S_OK);
    EXPECT_EQ(r, 0);
    ASSERT_EQ(p->put_GS1PlantNumber(0), S_OK);
    EXPECT_EQ(lateCall(L"GetGS1Number"), 0);
    ASSERT_EQ(p->get_GS1PlantNumber(&x), S_OK);
    EXPECT_EQ(x, -1);
    ASSERT_EQ(p->put_ControlLabelProp(7), S_OK);
    EXPECT_EQ(lateCall(L"SetControlLabelMode"), 0);
    ASSERT_EQ(p->put_ControlLabelProp(0), S_OK);
    ASSERT_EQ(p->GetControlLabelMode(&r), S_OK);
    EXPECT_EQ(r, 0);
    // The same byte read as a flag and as a number: 7 gives true because it is not zero, and the
    // number view below still has all its bits.
    ASSERT_EQ(late.Get(late.Id(L"ControlLabelON"), &v), S_OK);
    EXPECT_EQ(v.vt, VT_BOOL);
    EXPECT_EQ(v.boolVal, VARIANT_TRUE);
    EXPECT_EQ(lateLong(L"ControlLabelProp"), 7);
    ASSERT_EQ(p->put_PrefixBCTotalLabel(29), S_OK);
    EXPECT_EQ(lateCall(L"SetTotalPrefixBC"), 0);
    // Set through SetTotalPrefixBC but read with GetPrefixBC, so this read command has to bring
    // the total label's prefix as well.
    ASSERT_EQ(p->GetPrefixBC(&r), S_OK);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(lateLong(L"PrefixBCTotalLabel"), 29);
    ASSERT_EQ(p->Disconnect(&r), S_OK);
}

using CanUnloadNow = HRESULT(__stdcall*)();

TEST_F(ComClient, SeveralObjectsCreatedAndReleasedInAnyOrder) {
    std::vector<Ref<ISkalor8>> objects;
    for (int i = 0; i < 4; ++i) {
        objects.push_back(Create());
        ASSERT_TRUE(objects.back());
        // Every object gets its own number, 20 to 23, so state shared between objects would show
        // as a wrong number in expectOwn.
        ASSERT_EQ(objects.back()->put_ComNumber(20 + i), S_OK);
    }
    Ref<IDispatch> other;
    {
        CLSID clsid;
        ASSERT_EQ(CLSIDFromProgID(L"AddIn.Skalor1C21", &clsid), S_OK);
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                   reinterpret_cast<void**>(other.out())),
                  S_OK);
    }
    // Does not add a reference to the DLL, which stays loaded because its objects are alive. The
    // name finds the module that COM has already loaded.
    HMODULE dll = GetModuleHandleW(L"Skalor.dll");
    ASSERT_NE(dll, nullptr);
    // The detour through void* avoids the compiler's warning about a cast between unrelated
    // function types.
    auto canUnload = reinterpret_cast<CanUnloadNow>(reinterpret_cast<void*>(GetProcAddress(dll, "DllCanUnloadNow")));
    ASSERT_NE(canUnload, nullptr);
    // S_FALSE means that the DLL must stay, because objects from it still exist.
    EXPECT_EQ(canUnload(), S_FALSE);

    // Checks the objects that are left after each release and skips the emptied ones, so the index
    // of a survivor keeps matching its number.
    auto expectOwn = [&] {
        for (size_t i = 0; i < objects.size(); ++i) {
            if (!objects[i]) continue;
            LONG com = 0;
            EXPECT_EQ(objects[i]->get_ComNumber(&com), S_OK);
            EXPECT_EQ(com, 20 + static_cast<LONG>(i));
        }
    };
    // Releases one from the middle and then the first, so the order of release is neither that of
    // creation nor its reverse.
    for (size_t i : {2u, 0u}) {
        objects[i].Reset();
        expectOwn();
    }
    other.Reset();
    // Fills the emptied place 0 and takes the number 20 again, which keeps the rule that expectOwn
    // checks.
    objects[0] = Create();  // a new one while others live
    ASSERT_TRUE(objects[0]);
    ASSERT_EQ(objects[0]->put_ComNumber(20), S_OK);
    expectOwn();
    // These three are all that remain, since object 2 is already gone and place 0 holds the newer
    // object.
    for (size_t i : {3u, 0u, 1u}) {
        objects[i].Reset();
        expectOwn();
    }
    // Only after the last object, including the one of the other class, may the DLL be unloaded; a
    // leaked reference would keep this at S_FALSE.
    EXPECT_EQ(canUnload(), S_OK);
}

TEST_F(ComClient, BadInputGetsThePlatformsCodes) {
    Ref<ISkalor8> p = Create();
    ASSERT_TRUE(p);
    Late late{p.get()};
    // Null out-pointers, early bound.
    EXPECT_EQ(p->get_Connected(nullptr), E_POINTER);
    EXPECT_EQ(p->GetSkStatus(nullptr), E_POINTER);
    EXPECT_EQ(p->get_ResultCodeDescription(nullptr), E_POINTER);
    EXPECT_EQ(p->get_FileVersionMS(nullptr), E_POINTER);
    EXPECT_EQ(p->GetTypeInfoCount(nullptr), E_POINTER);
    EXPECT_EQ(p->GetTypeInfo(0, 0, nullptr), E_POINTER);
    // Index 0 is the only type information an IDispatch object has, so 1 is out of range.
    ITypeInfo* info = nullptr;
    EXPECT_EQ(p->GetTypeInfo(1, 0, &info), DISP_E_BADINDEX);

    // A null BSTR is the empty text.
    EXPECT_EQ(p->put_LDName(nullptr), S_OK);
    Bstr name;
    ASSERT_EQ(p->get_LDName(&name.b), S_OK);
    // A read returns an allocated empty string and not null, so clients that look at the pointer
    // can go on.
    ASSERT_NE(name.b, nullptr);
    EXPECT_EQ(name.str(), L"");
    VARIANT nullText;
    VariantInit(&nullText);
    nullText.vt = VT_BSTR;
    nullText.bstrVal = nullptr;
    Bstr some(L"x");
    // Stores "x" first, so the null put below has something to erase and the empty result proves
    // that it did.
    ASSERT_EQ(p->put_LDName(some.b), S_OK);
    EXPECT_EQ(late.Put(195, nullText), S_OK);
    Variant v;
    ASSERT_EQ(late.Get(195, &v), S_OK);
    EXPECT_EQ(v.vt, VT_BSTR);
    EXPECT_EQ(SysStringLen(v.bstrVal), 0u);

    // Unknown names and dispids.
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"NoSuchMember")};
    // Preset to 0, so DISPID_UNKNOWN afterwards has been written by the server.
    DISPID id = 0;
    EXPECT_EQ(p->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(id, DISPID_UNKNOWN);
    EXPECT_EQ(late.Call(9999, &v), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(late.Get(9999, &v), DISP_E_MEMBERNOTFOUND);
    // The wrong kind: a put of a method, a put of a read-only property, a call with an argument.
    EXPECT_EQ(late.Put(34, I4(1)), DISP_E_MEMBERNOTFOUND);
    // Dispid 200 is Connected, which can only be read. The answer is the same as for an unknown
    // dispid, because no member matches the requested kind.
    EXPECT_EQ(late.Put(200, I4(1)), DISP_E_MEMBERNOTFOUND);
    // The member exists and is a method, so the fault reported is the extra argument and not the
    // member.
    EXPECT_EQ(late.Invoke(34, DISPATCH_METHOD, {I4(1)}, &v), DISP_E_BADPARAMCOUNT);

    // A value that does not coerce to the declared type changes nothing.
    LONG before = 0;
    ASSERT_EQ(p->get_ComNumber(&before), S_OK);
    // The opposite of the text "12", which the same dispid accepted in the test of the properties.
    Variant word;
    word.vt = VT_BSTR;
    word.bstrVal = SysAllocString(L"not a number");
    EXPECT_EQ(late.Put(13, word), DISP_E_TYPEMISMATCH);
    VARIANT object;
    VariantInit(&object);
    // An object reference has no number to convert to, even when it is null.
    object.vt = VT_UNKNOWN;
    object.punkVal = nullptr;
    EXPECT_EQ(late.Put(13, object), DISP_E_TYPEMISMATCH);
    LONG com = 0;
    EXPECT_EQ(p->get_ComNumber(&com), S_OK);
    // Both refused puts failed in the conversion, before the setter could run, so the stored
    // number is the one read at the start.
    EXPECT_EQ(com, before);

    DISPPARAMS none{};
    // The interface argument of Invoke is reserved and must be IID_NULL; any other value is
    // refused before the member runs.
    EXPECT_EQ(p->Invoke(34, IID_IDispatch, 0, DISPATCH_METHOD, &none, &v, nullptr, nullptr), DISP_E_UNKNOWNINTERFACE);
    // The call passes null for the exception and the argument index too, which IDispatch allows.
    // Only the absent DISPPARAMS is the error.
    EXPECT_EQ(p->Invoke(34, IID_NULL, 0, DISPATCH_METHOD, nullptr, &v, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(p->GetIDsOfNames(IID_NULL, names, 1, 0, nullptr), E_POINTER);

    // The class object: no aggregation, no unknown classes.
    Ref<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_Skalor, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(factory.out())),
              S_OK);
    // Non-null at first, so the null after the refused aggregation shows that the factory clears
    // the out-pointer on failure.
    void* made = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(p.get(), IID_IUnknown, &made), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &made), E_NOINTERFACE);
}

// The 1C:Enterprise 8 class by its ProgID, early bound: a member answers, and a missing out-pointer is the
// caller's fault. Its members by name are the 1C:Enterprise 8 host's tests (addin8_host_test.cpp).
TEST_F(ComClient, Skalor1C21IsReachedEarlyBound) {
    CLSID clsid;
    ASSERT_EQ(CLSIDFromProgID(L"AddIn.Skalor1C21", &clsid), S_OK);
    // Ties the registered ProgID to the class id the tests are compiled with.
    EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_Skalor1C21));
    Ref<ISkalor1C21> p;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ISkalor1C21,
                               reinterpret_cast<void**>(p.out())),
              S_OK);
    BSTR text = nullptr;
    EXPECT_EQ(p->GetVersion(&text), S_OK);
    // Takes exactly two characters and leaves the rest of the version open.
    EXPECT_EQ(std::wstring(text, 2), L"A.");
    SysFreeString(text);
    EXPECT_EQ(p->GetVersion(nullptr), E_POINTER);
    VARIANT_BOOL ok = VARIANT_TRUE;
    // The first argument receives the connection's id. The call is refused with E_POINTER and, as
    // the next check shows, leaves the driver's last error at 0.
    EXPECT_EQ(p->Open(nullptr, &ok), E_POINTER);
    LONG code = 1;
    // The string from GetVersion was freed above, so the pointer is reset before it is used again.
    text = nullptr;
    EXPECT_EQ(p->GetLastError(&text, &code), S_OK);
    EXPECT_EQ(code, 0);
    SysFreeString(text);
    // An argument too many or too few is still the caller's fault.
    Late late{p.get()};
    Variant result;
    // Dispid 207 is Close, which needs the connection's id. The wrong count is reported by the
    // platform's code and no member runs.
    EXPECT_EQ(late.Invoke(207, DISPATCH_METHOD, {}, &result), DISP_E_BADPARAMCOUNT);
}

// The error paths in this process, with the server's code linked in and the platform's services replaced:
// an exception escaping the start-up or a member becomes a failure with the exception's error info.
class FailingStore : public platform::SettingsStore {
public:
    // Fails while the start-up creates the logical devices' key. (Only there: the serial port object writes
    // the Param key from its destructor.)
    std::unique_ptr<platform::SettingsKey> Open(const std::u16string& path, bool create) override {
        // All three conditions must hold: the switch is on, the key is to be created, and the path
        // names the logical devices. Every other access goes to the store in memory, so the rest
        // of the start-up works as usual.
        if (failing && create && path.find(u"Logical Devices") != std::u16string::npos) {
            throw std::runtime_error("the settings store is broken");
        }
        return inner.Open(path, create);
    }
    bool DeleteTree(const std::u16string& path) override { return inner.DeleteTree(path); }
    test::MemorySettingsStore inner;
    // On from the beginning, so a test that needs a working object must switch it off before it
    // creates one.
    bool failing = true;
};

// A serial port whose system driver fails with an exception: a resource fault, not a device fault.
class ThrowingSerial : public platform::SerialDevice {
public:
    // The only call that throws. The other methods are inert answers that complete the interface,
    // and IsOpen stays false, which agrees with a port that never opened.
    platform::SerialOpenResult Open(int) override { throw std::runtime_error("the serial port driver failed"); }
    bool Configure(uint32_t, const platform::SerialTimeouts&, std::string*) override { return false; }
    void Close() override {}
    bool IsOpen() const override { return false; }
    void SetReadConstant(uint32_t) override {}
    platform::SerialReadResult Read(size_t) override { return {}; }
    void PurgeInput() override {}
    size_t QueuedInput() override { return 0; }
    platform::SerialWriteResult Write(const std::string&, uint32_t) override { return {}; }
};

// Takes the class object from the code linked into the test and not from the registered DLL; only
// so can the settings store, the serial port and the message box be replaced.
class InProcess : public ComClient {
protected:
    // The member scoped is built from store, so store must be declared before it: it is then
    // constructed first and destroyed last. The notifier that does nothing keeps a message from
    // waiting for a click.
    InProcess() : scoped(store) {
        platform::SetMessageNotifier([](const std::u16string&) {});
        // Runs before SetUp, so COM is not yet initialized by the fixture at this point. An ASSERT
        // cannot be used in a constructor, hence the check that is not fatal.
        EXPECT_EQ(com::GetClassObject(CLSID_Skalor, IID_IClassFactory, reinterpret_cast<void**>(factory.out())), S_OK);
    }
    ~InProcess() override {
        // The replacements are global to the process, so they are taken out here. The members go
        // afterwards, in the order factory, scoped, store.
        platform::SetSerialFactory({});
        platform::SetMessageNotifier({});
    }
    // The thread's error info, taken.
    static void ExpectErrorInfo(const wchar_t* description, REFIID iid) {
        Ref<IErrorInfo> error;
        // GetErrorInfo hands over the thread's error object and empties its place, so this can
        // succeed only once per failure. It returns S_FALSE when there is none.
        ASSERT_EQ(GetErrorInfo(0, error.out()), S_OK);
        Bstr text, source;
        ASSERT_EQ(error->GetDescription(&text.b), S_OK);
        ASSERT_EQ(error->GetSource(&source.b), S_OK);
        EXPECT_EQ(text.str(), description);
        EXPECT_EQ(source.str(), L"AddIn.Skalor");
        GUID guid;
        ASSERT_EQ(error->GetGUID(&guid), S_OK);
        // The GUID names the interface to which the error is attributed, so each caller passes the
        // one it expects.
        EXPECT_TRUE(IsEqualGUID(guid, iid));
    }
    FailingStore store;
    test::ScopedSettingsStore scoped;
    Ref<IClassFactory> factory;
};

TEST_F(InProcess, AFailingStartUpFailsTheCreation) {
    void* made = reinterpret_cast<void*>(1);
    // Removes an error left on the thread, so what is found afterwards must come from this
    // creation.
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_ISkalor8, &made), E_FAIL);
    // A creation that fails midway must leave no pointer behind; made began as a non-null value to
    // show it.
    EXPECT_EQ(made, nullptr);
    ExpectErrorInfo(L"the settings store is broken", IID_ISkalor8);
}

TEST_F(InProcess, AnExceptionEscapingAMemberIsAFailureWithErrorInfo) {
    // Must come before CreateInstance, because the start-up is what opens the failing key.
    store.failing = false;
    // The object's serial port is made at its start-up.
    platform::SetSerialFactory([] { return std::make_unique<ThrowingSerial>(); });
    Ref<ISkalor8> p;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_ISkalor8, reinterpret_cast<void**>(p.out())), S_OK);
    // Leads Connect to the serial port and so to the throwing Open. Setting the two properties
    // does not open anything yet.
    ASSERT_EQ(p->put_DeviceInterface(0), S_OK);
    ASSERT_EQ(p->put_ComNumber(3), S_OK);

    // Early bound: the code, the error info, and no out-value.
    LONG r = 12345;
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(p->Connect(&r), E_FAIL);
    // The number chosen beforehand is still there, so the failed call has not written its
    // out-value. A caller must look at the HRESULT before it reads the result.
    EXPECT_EQ(r, 12345);
    // The error names Iskalor although the object is held as ISkalor8. For the failed creation it
    // was the requested interface.
    ExpectErrorInfo(L"the serial port driver failed", IID_Iskalor);

    // Late bound: the exception with the same texts.
    Late late{p.get()};
    Variant v;
    EXPECT_EQ(late.Call(late.Id(L"Connect"), &v), DISP_E_EXCEPTION);
    // The code that an early bound caller gets directly comes here inside the exception, while
    // Invoke itself returns DISP_E_EXCEPTION.
    EXPECT_EQ(late.excep.scode, E_FAIL);
    // The guard against null is needed because std::wstring cannot be built from a null pointer;
    // an absent text then fails the comparison instead of crashing the test.
    EXPECT_EQ(std::wstring(late.excep.bstrDescription ? late.excep.bstrDescription : L""),
              L"the serial port driver failed");
    EXPECT_EQ(std::wstring(late.excep.bstrSource ? late.excep.bstrSource : L""), L"AddIn.Skalor");

    // The object goes on working.
    VARIANT_BOOL connected = VARIANT_TRUE;
    EXPECT_EQ(p->get_Connected(&connected), S_OK);
    EXPECT_EQ(connected, VARIANT_FALSE);
    // The -20 shows that the aborted Connect left the object without a connection and still able
    // to answer commands.
    EXPECT_EQ(p->GetSkStatus(&r), S_OK);
    EXPECT_EQ(r, -20);
}

// The sale, the summator and the transaction log against the simulated scale, each step early bound through
// the method table and checked late bound through IDispatch (or the other way round).
TEST_F(ComClient, SaleSummatorAndTransactionsEarlyAndLateBound) {
    const int com = TestCom();
    ASSERT_GT(com, 0) << "SKALOR_TEST_COM names the simulated scale's port";
    Ref<ISkalor8> p = Create();
    ASSERT_TRUE(p);
    Late late{p.get()};
    ASSERT_EQ(p->put_DeviceInterface(0), S_OK);
    ASSERT_EQ(p->put_ComNumber(com), S_OK);
    ASSERT_EQ(p->put_TimeOut(50), S_OK);
    LONG r = -1;
    ASSERT_EQ(p->Connect(&r), S_OK);
    ASSERT_EQ(r, 0);
    Variant v;
    // Reads by name and checks the type, so a value of another type cannot pass as a number.
    const auto lateLong = [&](const wchar_t* name) {
        EXPECT_EQ(late.Get(late.Id(name), &v), S_OK) << name;
        EXPECT_EQ(v.vt, VT_I4) << name;
        return v.lVal;
    };
    const auto lateCall = [&](const wchar_t* name) {
        EXPECT_EQ(late.Call(late.Id(name), &v), S_OK) << name;
        return v.lVal;
    };

    // A NaN or an infinity is no weight: nothing stored, and the next command answers -9 unsent.
    double kg = -1;
    ASSERT_EQ(p->put_Weight(std::nan("")), S_OK);
    EXPECT_EQ(p->get_Weight(&kg), S_OK);
    // kg started at -1, so the 0.0 was written by the getter: it is the value from before the
    // refused put.
    EXPECT_EQ(kg, 0.0);
    EXPECT_EQ(lateCall(L"GetWeight"), -9);
    VARIANT inf;
    VariantInit(&inf);
    inf.vt = VT_R8;
    inf.dblVal = INFINITY;
    // The same rule for an infinity, late bound this time. The put succeeds as a call, and the -9
    // comes with SetTareValue.
    ASSERT_EQ(late.Put(late.Id(L"Tare"), inf), S_OK);
    EXPECT_EQ(p->SetTareValue(&r), S_OK);
    EXPECT_EQ(r, -9);

    // 1.15 goes to the device as 115 hundredths, exactly; 4 pieces of it cost 4.60.
    CY price{};
    // CY counts ten-thousandths, so 11500 is 1.15. Setting int64 directly avoids a double, which
    // cannot hold 1.15 exactly.
    price.int64 = 11500;
    ASSERT_EQ(p->put_Price(price), S_OK);
    EXPECT_EQ(lateCall(L"SetPrice"), 0);
    ASSERT_EQ(late.Put(late.Id(L"GoodsType"), I4(1)), S_OK);
    EXPECT_EQ(p->SetGoodsType(&r), S_OK);
    EXPECT_EQ(r, 0);
    ASSERT_EQ(p->put_Quantity(4), S_OK);
    EXPECT_EQ(lateCall(L"SetQuantity"), 0);
    // The amount is worked out by the scale; this command fetches it before Cost can be read.
    EXPECT_EQ(p->GetDisplayData(&r), S_OK);
    EXPECT_EQ(r, 0);
    CY cost{};
    EXPECT_EQ(p->get_Cost(&cost), S_OK);
    // 4 * 11500 = 46000 ten-thousandths, which is 4.60.
    EXPECT_EQ(cost.int64, 46000);
    ASSERT_EQ(late.Get(late.Id(L"cost"), &v), S_OK);
    EXPECT_EQ(v.vt, VT_CY);
    EXPECT_EQ(v.cyVal.int64, 46000);
    EXPECT_EQ(lateLong(L"Quantity"), 4);

    // Into the summator and the log.
    EXPECT_EQ(p->AddSummator(&r), S_OK);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(lateCall(L"GetSummator"), 0);
    CY sum{};
    EXPECT_EQ(p->get_sSum(&sum), S_OK);
    EXPECT_EQ(sum.int64, 46000);
    // Exactly one sale is expected, so the summator has to be empty when this test begins.
    EXPECT_EQ(lateLong(L"sSalesCount"), 1);
    EXPECT_EQ(p->GetTransactionsCount(&r), S_OK);
    EXPECT_EQ(r, 0);
    // Other cases may have left transactions on the same scale, so the count is only required to
    // be at least 1.
    const LONG count = lateLong(L"TransactionsCount");
    ASSERT_GE(count, 1);
    // The number equal to the count is the newest entry, which is the sale just added.
    ASSERT_EQ(late.Put(late.Id(L"TransactionNumber"), I4(count)), S_OK);
    EXPECT_EQ(p->GetTransaction(&r), S_OK);
    EXPECT_EQ(r, 0);
    LONG amount = 0;
    EXPECT_EQ(p->get_TransAmount(&amount), S_OK);
    // The same 4.60 as above, but as a whole number of hundredths, where the currency properties
    // hold 46000.
    EXPECT_EQ(amount, 460) << "in device units";
    DATE day = 0;
    EXPECT_EQ(p->get_TransDate(&day), S_OK);
    ASSERT_EQ(late.Get(late.Id(L"TransDate"), &v), S_OK);
    EXPECT_EQ(v.vt, VT_DATE);
    EXPECT_EQ(v.date, day);
    // A DATE counts days from 30 December 1899, and 43831 days lead to 1 January 2020. The missing
    // fraction means midnight.
    EXPECT_EQ(day, 43831.0) << "1 January 2020, the scale's date";
    Bstr id;
    EXPECT_EQ(p->get_TransIDString(&id.b), S_OK);
    EXPECT_EQ(SysStringLen(id.b), 13u);
    // Clears the log on the scale; the count is then asked for again, because the property holds
    // what the last query brought.
    EXPECT_EQ(lateCall(L"ClearTransactions"), 0);
    EXPECT_EQ(p->GetTransactionsCount(&r), S_OK);
    EXPECT_EQ(lateLong(L"TransactionsCount"), 0);

    // The total label empties the summator; a second one has nothing to print.
    EXPECT_EQ(p->PrintTotalLabel(&r), S_OK);
    EXPECT_EQ(r, 0);
    // A positive code, unlike the driver's own negative ones such as -20 and -9. The text below
    // says that the summator is empty.
    EXPECT_EQ(lateCall(L"PrintTotalLabel"), 146);
    Bstr text;
    ASSERT_EQ(p->get_ResultCodeDescription(&text.b), S_OK);
    EXPECT_EQ(text.str(), L"\u0421\u0443\u043c\u043c\u0430\u0442\u043e\u0440 \u043f\u0443\u0441\u0442");

    // The keyboard lock as a bit of the status.
    ASSERT_EQ(p->put_LockKeyboardON(VARIANT_TRUE), S_OK);
    // The property only states the wish; the command LockKeyboard sends it. Unlocking below uses
    // the same command with the property set to false.
    EXPECT_EQ(lateCall(L"LockKeyboard"), 0);
    EXPECT_EQ(p->GetSkStatus(&r), S_OK);
    // Masks the one bit, since the other bits of the mode are not this test's concern. GetSkStatus
    // has to run first to refresh it.
    EXPECT_EQ(lateLong(L"KeyboardMode") & 8, 8);
    VARIANT no;
    VariantInit(&no);
    no.vt = VT_BOOL;
    no.boolVal = VARIANT_FALSE;
    ASSERT_EQ(late.Put(late.Id(L"LockKeyboardON"), no), S_OK);
    EXPECT_EQ(p->LockKeyboard(&r), S_OK);
    EXPECT_EQ(r, 0);

    // Back to goods by weight for the other cases on this scale.
    ASSERT_EQ(p->put_GoodsType(0), S_OK);
    EXPECT_EQ(p->SetGoodsType(&r), S_OK);
    EXPECT_EQ(p->EnterGraduationMode(&r), S_OK);
    // Both mode commands are refused with -15, one early and one late bound, while the scale is
    // still connected.
    EXPECT_EQ(r, -15);
    EXPECT_EQ(lateCall(L"EnterSystemMenuMode"), -15);
    EXPECT_EQ(p->Disconnect(&r), S_OK);
    // After Disconnect the same command that worked above answers -20, so the result depends on
    // the connection and not on remembered data.
    EXPECT_EQ(lateCall(L"AddSummator"), -20);
}

}  // namespace
}  // namespace skalor
