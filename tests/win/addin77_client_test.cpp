// A 1C:Enterprise 7.7 host under wine: the registered Skalor.dll created by ProgID and driven through its
// add-in interfaces with the layout a host is compiled against. Every name in both languages and any letter
// case, every property read and written by number, every method called (on the simulated scale of the COM
// port that SKALOR_TEST_COM names), the answers for numbers outside the tables, and bad input of every kind.
// SKALOR_TEST_ACP names the ANSI page the run expects: the names work on every page.
#include <windows.h>
#include <oaidl.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "addin77/adapter.h"
#include "addin77/conversions.h"
#include "addin77/names.h"
#include "com/addin77_interfaces.h"
#include "platform/codepage.h"
#include "tests/win/com_support.h"

namespace skalor {
namespace {

using addin77::kMethodCount;
using addin77::kPropCount;
using addin77::MethodNames;
using addin77::PropNames;
using addin77::ReadRule;
using addin77::WriteRule;
using com::IInitDone;
using com::ILanguageExtender;
using test::Bstr;
using test::Ref;
using test::Variant;

// Each test gets a fresh COM object and holds two interfaces of it, one for names, properties and
// calls, the other for start-up and information. Expected names, rules and numbers come from the
// tables the test reads directly, and are compared with what the object answers through COM. Small
// helpers carry text between UTF-16 views, BSTRs and UTF-8 messages. The settings in the registry
// outlive an object, so the fixture deletes them before and after each test. Tests that run
// commands first point the object at the simulated scale and then connect.
std::string U8(std::u16string_view s) { return platform::ToUtf8(std::u16string(s)); }

// The length is passed explicitly, so the view needs no terminator and an empty view gives an
// allocated empty string, not null. The caller owns the result.
BSTR NewBstr(std::u16string_view s) {
    return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(s.data()), static_cast<UINT>(s.size()));
}
// Null and empty both come back as an empty string; a test that must tell them apart has to look
// at the pointer. The BSTR stays with its owner.
std::u16string Text(BSTR b) {
    return b ? std::u16string(reinterpret_cast<const char16_t*>(b), SysStringLen(b)) : std::u16string();
}

// The copy is changed in place by length, so the result has as many UTF-16 units as the argument.
std::u16string Upper(std::u16string_view s) {
    std::u16string out(s);
    CharUpperBuffW(reinterpret_cast<LPWSTR>(out.data()), static_cast<DWORD>(out.size()));
    return out;
}
std::u16string Lower(std::u16string_view s) {
    std::u16string out(s);
    CharLowerBuffW(reinterpret_cast<LPWSTR>(out.data()), static_cast<DWORD>(out.size()));
    return out;
}

// Gives 0 both when the variable is unset and when its text is no number; OnTheSimulatedScale
// refuses 0.
int TestCom() {
    const char* com = std::getenv("SKALOR_TEST_COM");
    return com ? std::atoi(com) : 0;
}

// A number can be in the table while its member has no binding or no getter; the tests then expect
// S_FALSE from a read. The member pointer is used unchecked, so prop must be a number inside the
// table.
bool BuiltGet(int32_t prop) {
    const Member* m = addin77::PropMember(prop);
    return m->binding && m->binding->get;
}
// Looked up apart from the getter, because a member may have one without the other.
bool BuiltPut(int32_t prop) {
    const Member* m = addin77::PropMember(prop);
    return m->binding && m->binding->put;
}
bool BuiltMethod(int32_t method) { return addin77::MethodMember(method)->binding != nullptr; }

// Clearing first frees a string left from earlier use, so one variant can serve many puts. The
// variant must already be initialised.
void SetBstr(VARIANT& v, std::u16string_view s) {
    VariantClear(&v);
    v.vt = VT_BSTR;
    v.bstrVal = NewBstr(s);
}
void SetI4(VARIANT& v, LONG x) {
    VariantClear(&v);
    v.vt = VT_I4;
    v.lVal = x;
}

// Numbers of properties and methods the tests use by name.
int32_t Prop(const char16_t* name) {
    // A name that is not found is recorded as a failure but does not stop the test, which then
    // goes on with whatever number n holds.
    int32_t n = -1;
    EXPECT_EQ(addin77::FindProp(name, n), addin77::kOk) << U8(name);
    return n;
}
int32_t Method(const char16_t* name) {
    int32_t n = -1;
    EXPECT_EQ(addin77::FindMethod(name, n), addin77::kOk) << U8(name);
    return n;
}

// An IDispatch that counts what is done to it.
struct CountingDispatch : IDispatch {
    // The count starts at 1 for the test's own hold on the object, so a balanced user leaves it at
    // 1.
    LONG refs = 1, queries = 0;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        ++queries;
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    // Nothing is deleted at zero: the object lives on the test's stack.
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
};

class Addin77Host : public ::testing::Test {
protected:
    // Every object starts and ends on fresh settings: the values written here must not reach the next start,
    // where broken ones would be reported in a message box.
    static void ForgetSettings() { RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Velmar\\Skalor"); }

    void SetUp() override {
        ForgetSettings();
        // S_FALSE, meaning that COM was already initialised on this thread, is a success too and
        // equally needs its CoUninitialize, hence SUCCEEDED and not a comparison with S_OK.
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        CLSID clsid;
        // The ProgID is resolved through the registry, so the library must be registered before
        // the run.
        ASSERT_EQ(CLSIDFromProgID(L"AddIn.Skalor", &clsid), S_OK);
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, com::IID_ILanguageExtender,
                                   reinterpret_cast<void**>(ext.out())),
                  S_OK);
        // The second interface is asked of the first, not created anew, so that both act on one
        // object and its state.
        ASSERT_EQ(ext->QueryInterface(com::IID_IInitDone, reinterpret_cast<void**>(initDone.out())), S_OK);
    }
    void TearDown() override {
        // Both references must go before CoUninitialize, which unloads in-process libraries; a
        // Release after it could call into code that is gone.
        ext.Reset();
        initDone.Reset();
        CoUninitialize();
        // Deleted after the object is released, so that anything it stored up to its end is
        // removed as well.
        ForgetSettings();
    }

    // Settings that keep every exchange on the simulated scale's COM port: nothing goes to a network.
    void OnTheSimulatedScale() {
        // gtest's fatal assertions return without a value, so a helper that uses them has to stay
        // void.
        ASSERT_NE(TestCom(), 0) << "SKALOR_TEST_COM";
        struct {
            const char16_t* name;
            LONG value;
        } numbers[] = {{u"DeviceInterface", 0}, {u"ComNumber", TestCom()}, {u"BaudRate", 2},
                       {u"LDInterface", 0},     {u"LDComNumber", TestCom()}};
        Variant v;
        for (const auto& n : numbers) {
            SetI4(v, n.value);
            ASSERT_EQ(ext->SetPropVal(Prop(n.name), &v), S_OK) << U8(n.name);
        }
        // The loopback address is a second guard: an exchange that did use a host name would stay
        // on this machine.
        for (const char16_t* host : {u"RemoteHost", u"LDRemoteHost"}) {
            SetBstr(v, u"127.0.0.1");
            ASSERT_EQ(ext->SetPropVal(Prop(host), &v), S_OK) << U8(host);
        }
    }
    // Two results are kept apart: the HRESULT says whether the call was made, and the returned
    // number is the command's own result code, which may be negative while the HRESULT is S_OK.
    LONG Call(int32_t method) {
        Variant r;
        EXPECT_EQ(ext->CallAsFunc(method, &r, nullptr), S_OK) << method;
        EXPECT_EQ(r.vt, VT_I4);
        return r.lVal;
    }
    // Meant for properties whose read rule yields VT_I4. For another type the type check fails and
    // the returned number means nothing.
    LONG ReadLong(int32_t prop) {
        Variant v;
        EXPECT_EQ(ext->GetPropVal(prop, &v), S_OK) << prop;
        EXPECT_EQ(v.vt, VT_I4) << prop;
        return v.lVal;
    }

    Ref<ILanguageExtender> ext;
    Ref<IInitDone> initDone;
};

TEST_F(Addin77Host, TheRunsAnsiPage) {
    const char* acp = std::getenv("SKALOR_TEST_ACP");
    // A run without the variable fails here instead of passing with its page unchecked.
    ASSERT_NE(acp, nullptr);
    EXPECT_EQ(GetACP(), static_cast<UINT>(std::atoi(acp)));
}

TEST_F(Addin77Host, OneIdentityWithTheAutomationInterfaces) {
    // COM identity rule: asking any interface of one object for IUnknown must give the same
    // pointer, whichever interface is asked.
    Ref<IUnknown> fromExt, fromInit;
    ASSERT_EQ(ext->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(fromExt.out())), S_OK);
    ASSERT_EQ(initDone->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(fromInit.out())), S_OK);
    EXPECT_EQ(fromExt.get(), fromInit.get());
    Ref<IDispatch> dispatch;
    ASSERT_EQ(initDone->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(dispatch.out())), S_OK);
    Ref<ILanguageExtender> again;
    ASSERT_EQ(dispatch->QueryInterface(com::IID_ILanguageExtender, reinterpret_cast<void**>(again.out())), S_OK);
    // The way back through IDispatch must end at the very pointer the fixture holds, not at a new
    // object or a second copy of the interface.
    EXPECT_EQ(again.get(), ext.get());
    Ref<IInitDone> initAgain;
    ASSERT_EQ(again->QueryInterface(com::IID_IInitDone, reinterpret_cast<void**>(initAgain.out())), S_OK);
    EXPECT_EQ(initAgain.get(), initDone.get());
    // The same driver state through both doors: a put by automation name reads back by number.
    DISPID id = 0;
    LPOLESTR name = const_cast<LPOLESTR>(L"RemotePort");
    ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id), S_OK);
    Variant port;
    SetI4(port, 4567);
    // A property put passes its value as a named argument with this reserved id; the two ones in
    // params are the counts of arguments and of named arguments.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&port, &named, 1, 1};
    ASSERT_EQ(dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr,
                               nullptr),
              S_OK);
    EXPECT_EQ(ReadLong(Prop(u"RemotePort")), 4567);
    // An interface the object does not have.
    void* none = reinterpret_cast<void*>(1);
    // The pointer starts as 1, so finding null afterwards proves that the failed query wrote it,
    // as COM requires.
    EXPECT_EQ(ext->QueryInterface(IID_IClassFactory, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
}

TEST_F(Addin77Host, InitDoneAndInfo) {
    // This host dies with the test, so a reference kept past Init would dangle. Init is expected
    // to ask it for nothing and leave its count at 1; a null host is accepted too, and so is a
    // repeated Done.
    CountingDispatch host;
    EXPECT_EQ(initDone->Init(&host), S_OK);
    EXPECT_EQ(initDone->Init(nullptr), S_OK);
    EXPECT_EQ(host.refs, 1) << "no reference kept";
    EXPECT_EQ(host.queries, 0);
    EXPECT_EQ(initDone->Done(), S_OK);
    EXPECT_EQ(initDone->Done(), S_OK);

    // The caller makes and owns the array; GetInfo fills element 0 of a one-dimensional vector of
    // variants.
    SAFEARRAY* info = SafeArrayCreateVector(VT_VARIANT, 0, 1);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(initDone->GetInfo(&info), S_OK);
    Variant got;
    LONG index = 0;
    // SafeArrayGetElement hands out a copy, so got keeps its own string while the next GetInfo
    // replaces the one in the array.
    ASSERT_EQ(SafeArrayGetElement(info, &index, &got), S_OK);
    ASSERT_EQ(got.vt, VT_BSTR) << "a text, not a number";
    EXPECT_EQ(Text(got.bstrVal), u"1000");
    // Again: the text before is released by the put.
    EXPECT_EQ(initDone->GetInfo(&info), S_OK);
    SafeArrayDestroy(info);

    // Arrays it cannot use: nothing put.
    EXPECT_EQ(initDone->GetInfo(nullptr), S_FALSE);
    SAFEARRAY* none = nullptr;
    EXPECT_EQ(initDone->GetInfo(&none), S_FALSE);
    SAFEARRAY* longs = SafeArrayCreateVector(VT_I4, 0, 1);
    EXPECT_EQ(initDone->GetInfo(&longs), S_FALSE);
    LONG l = 5;
    // Elements of a new array are zero. Starting l at 5 shows that the read took place, and the 0
    // it brings shows that GetInfo put nothing.
    ASSERT_EQ(SafeArrayGetElement(longs, &index, &l), S_OK);
    EXPECT_EQ(l, 0);
    SafeArrayDestroy(longs);
    // Each bound is a count followed by a lower bound, so this is a 2 by 2 array starting at 0.
    // Its element type is right and its shape alone is refused.
    SAFEARRAYBOUND square[2] = {{2, 0}, {2, 0}};
    SAFEARRAY* twoDims = SafeArrayCreate(VT_VARIANT, 2, square);
    EXPECT_EQ(initDone->GetInfo(&twoDims), S_FALSE);
    SafeArrayDestroy(twoDims);
    // Element 0 outside the bounds: the put fails, which is not examined.
    SAFEARRAY* fromOne = SafeArrayCreateVector(VT_VARIANT, 1, 1);
    EXPECT_EQ(initDone->GetInfo(&fromOne), S_OK);
    index = 1;
    Variant untouched;
    // The single element has index 1 here, the lower bound given at creation, and it must still be
    // empty.
    ASSERT_EQ(SafeArrayGetElement(fromOne, &index, &untouched), S_OK);
    EXPECT_EQ(untouched.vt, VT_EMPTY);
    SafeArrayDestroy(fromOne);
    SAFEARRAY* empty = SafeArrayCreateVector(VT_VARIANT, 0, 0);
    // With no elements there is no place for the text either, and the answer is still S_OK.
    EXPECT_EQ(initDone->GetInfo(&empty), S_OK);
    SafeArrayDestroy(empty);

    Bstr name;
    ASSERT_EQ(ext->RegisterExtensionAs(&name.b), S_OK);
    EXPECT_EQ(Text(name.b), u"Skalor");
    EXPECT_EQ(ext->RegisterExtensionAs(nullptr), S_FALSE);
}

TEST_F(Addin77Host, EveryNameInBothLanguagesAndAnyCase) {
    LONG count = 0;
    ASSERT_EQ(ext->GetNProps(&count), S_OK);
    // Both counts are pinned as literals, since NumbersOutsideTheTables uses 297 and 170 as the
    // first numbers past the end.
    EXPECT_EQ(count, 297);
    ASSERT_EQ(ext->GetNMethods(&count), S_OK);
    EXPECT_EQ(count, 170);
    // One generic lambda serves both tables, whose types may differ; the flag picks the matching
    // pair of COM calls.
    auto check = [&](auto table, bool methods) {
        for (LONG n = 0; n < static_cast<LONG>(table.size()); ++n) {
            for (LONG alias : {0, 1}) {
                const std::u16string_view name = alias ? table[n].RussianName : table[n].EnglishName;
                Bstr out;
                ASSERT_EQ(methods ? ext->GetMethodName(n, alias, &out.b) : ext->GetPropName(n, alias, &out.b), S_OK);
                EXPECT_EQ(U8(Text(out.b)), U8(name)) << n;
                // An empty name is handed out as it stands but not searched for, because an empty
                // query is expected to find nothing.
                if (name.empty()) continue;
                for (const std::u16string& form : {std::u16string(name), Upper(name), Lower(name)}) {
                    Bstr query;
                    query.b = NewBstr(form);
                    // -7 is neither a table number nor the -1 of a failed search, so an answer
                    // that was not written shows up.
                    LONG number = -7;
                    ASSERT_EQ(methods ? ext->FindMethod(query.b, &number) : ext->FindProp(query.b, &number), S_OK)
                        << U8(form);
                    // The search must lead back to the same n. Names in a table must therefore be
                    // unique in both languages and without regard to case, or the later entry
                    // would get the earlier one's number, or the reverse.
                    EXPECT_EQ(number, n) << U8(form);
                }
            }
        }
    };
    check(MethodNames(), true);
    check(PropNames(), false);
    Bstr name;
    // Any alias other than 0 is treated as Russian here: 5 gives the same language as 1.
    EXPECT_EQ(ext->GetPropName(0, 5, &name.b), S_OK);
    EXPECT_EQ(Text(name.b), u"УВерсияПротокола");
}

TEST_F(Addin77Host, NamesFoundNowhere) {
    struct Case {
        const char16_t* name;  // nullptr: a null BSTR
    } cases[] = {{nullptr}, {u""}, {u"Get"}, {u"ResultCode "}, {u"Результа"}, {u"SerialNumberProp"}, {u"Image"}};
    // The match must cover the whole name: a bare prefix, a trailing space and a name short of its
    // last letter all fail. Each query goes to both tables, and a failed search must overwrite the
    // 7 with -1.
    for (const Case& c : cases) {
        Bstr query;
        if (c.name) query.b = NewBstr(c.name);
        LONG number = 7;
        EXPECT_EQ(ext->FindProp(query.b, &number), S_FALSE) << (c.name ? U8(c.name) : "null");
        EXPECT_EQ(number, -1);
        number = 7;
        EXPECT_EQ(ext->FindMethod(query.b, &number), S_FALSE);
        EXPECT_EQ(number, -1);
    }
    Bstr ok;
    ok.b = NewBstr(u"результат");
    // The name exists, so the refusal comes from the null out pointer alone. The lines below find
    // the same name, in lower case, at 21.
    EXPECT_EQ(ext->FindProp(ok.b, nullptr), S_FALSE);
    EXPECT_EQ(ext->FindMethod(ok.b, nullptr), S_FALSE);
    LONG number = -1;
    EXPECT_EQ(ext->FindProp(ok.b, &number), S_OK);
    EXPECT_EQ(number, 21);
}

TEST_F(Addin77Host, NumbersOutsideTheTables) {
    // The values take both int extremes and the two nearest misses, -1 and 297, around a table
    // that runs from 0 to 296.
    for (LONG n : {LONG(INT_MIN), LONG(-1), LONG(297), LONG(INT_MAX)}) {
        Bstr name;
        name.b = reinterpret_cast<BSTR>(1);  // whatever the host left there
        EXPECT_EQ(ext->GetPropName(n, 0, &name.b), S_FALSE);
        // The old value is overwritten and not freed, since 1 is no string that could be freed.
        EXPECT_EQ(name.b, nullptr);
        BOOL flag = 7;
        EXPECT_EQ(ext->IsPropReadable(n, &flag), S_FALSE);
        EXPECT_EQ(ext->IsPropWritable(n, &flag), S_FALSE);
        // A failed flag query leaves the caller's variable as it was, unlike the name query above,
        // which sets null.
        EXPECT_EQ(flag, 7);
        Variant v;
        SetBstr(v, u"held");
        EXPECT_EQ(ext->GetPropVal(n, &v), S_FALSE);
        // A failed read still empties the variant, so the caller cannot take the old string for an
        // answer.
        EXPECT_EQ(v.vt, VT_EMPTY);
        SetI4(v, 1);
        EXPECT_EQ(ext->SetPropVal(n, &v), S_FALSE);
    }
    for (LONG n : {LONG(INT_MIN), LONG(-1), LONG(170), LONG(INT_MAX)}) {
        Bstr name;
        EXPECT_EQ(ext->GetMethodName(n, 1, &name.b), S_FALSE);
        EXPECT_EQ(name.b, nullptr);
        LONG count = 77;
        EXPECT_EQ(ext->GetNParams(n, &count), S_FALSE);
        EXPECT_EQ(count, 77);
        Variant r;
        SetBstr(r, u"held");
        EXPECT_EQ(ext->CallAsFunc(n, &r, nullptr), S_FALSE);
        // A failed call differs from a failed read: the result variant keeps what it held.
        EXPECT_EQ(r.vt, VT_BSTR) << "untouched";
        EXPECT_EQ(ext->CallAsProc(n, nullptr), S_FALSE);
    }
    // These answer every number.
    for (LONG n : {LONG(INT_MIN), LONG(0), LONG(169), LONG(1000)}) {
        BOOL flag = FALSE;
        EXPECT_EQ(ext->HasRetVal(n, &flag), S_OK);
        EXPECT_EQ(flag, TRUE);
        Variant v;
        SetBstr(v, u"held");
        // The same odd number stands for method and parameter alike, and neither is checked
        // against a table. The old string gives way to an empty variant.
        EXPECT_EQ(ext->GetParamDefValue(n, n, &v), S_OK);
        EXPECT_EQ(v.vt, VT_EMPTY);
    }
    for (LONG n = 0; n < kMethodCount; ++n) {
        LONG count = 77;
        EXPECT_EQ(ext->GetNParams(n, &count), S_OK);
        // No method declares parameters; the host learns results through properties and return
        // values.
        EXPECT_EQ(count, 0);
    }
    for (LONG n = 0; n < kPropCount; ++n) {
        // 7 is neither TRUE nor FALSE, so a flag left unwritten fails the comparison.
        BOOL readable = 7, writable = 7;
        EXPECT_EQ(ext->IsPropReadable(n, &readable), S_OK);
        EXPECT_EQ(ext->IsPropWritable(n, &writable), S_OK);
        // The flags follow the table's rules alone. A property may be reported readable and still
        // answer S_FALSE to a read when its member has no getter, which EveryPropertyReadByItsRule
        // allows for.
        EXPECT_EQ(readable, PropNames()[n].read != ReadRule::None ? TRUE : FALSE) << n;
        EXPECT_EQ(writable, PropNames()[n].write != WriteRule::None ? TRUE : FALSE) << n;
    }
}

TEST_F(Addin77Host, NullPointersAnswerFalse) {
    EXPECT_EQ(ext->GetNProps(nullptr), S_FALSE);
    EXPECT_EQ(ext->GetNMethods(nullptr), S_FALSE);
    EXPECT_EQ(ext->GetPropName(0, 0, nullptr), S_FALSE);
    EXPECT_EQ(ext->GetMethodName(0, 0, nullptr), S_FALSE);
    // 21 is a known property, so the null pointer is the cause of the refusal and not the number.
    EXPECT_EQ(ext->GetPropVal(21, nullptr), S_FALSE);
    EXPECT_EQ(ext->SetPropVal(159, nullptr), S_FALSE);
    EXPECT_EQ(ext->IsPropReadable(0, nullptr), S_FALSE);
    EXPECT_EQ(ext->IsPropWritable(0, nullptr), S_FALSE);
    EXPECT_EQ(ext->GetNParams(0, nullptr), S_FALSE);
    EXPECT_EQ(ext->GetParamDefValue(0, 0, nullptr), S_FALSE);
    EXPECT_EQ(ext->HasRetVal(0, nullptr), S_FALSE);
    EXPECT_EQ(ext->CallAsFunc(0, nullptr, nullptr), S_FALSE);
    Variant byRef;
    byRef.vt = VT_BYREF | VT_I4;
    byRef.plVal = nullptr;
    // A null pointer one level down, inside a by-reference variant, must be caught before it is
    // followed.
    EXPECT_EQ(ext->SetPropVal(159, &byRef), S_FALSE);
    byRef.vt = VT_EMPTY;
}

TEST_F(Addin77Host, EveryPropertyReadByItsRule) {
    for (LONG n = 0; n < kPropCount; ++n) {
        Variant v;
        // The variant starts with a string, so both outcomes are visible: a value of the rule's
        // type, or empty after a refusal.
        SetBstr(v, u"stale");
        const HRESULT hr = ext->GetPropVal(n, &v);
        if (PropNames()[n].read != ReadRule::None && BuiltGet(n)) {
            EXPECT_EQ(hr, S_OK) << U8(PropNames()[n].EnglishName);
            // The variant type depends on the number's rule, not on the type its automation
            // property uses; a flag, for example, comes back as a number.
            EXPECT_EQ(v.vt, addin77::VariantTypeOf(PropNames()[n].read)) << U8(PropNames()[n].EnglishName);
        } else {
            EXPECT_EQ(hr, S_FALSE) << U8(PropNames()[n].EnglishName);
            EXPECT_EQ(v.vt, VT_EMPTY) << U8(PropNames()[n].EnglishName);
        }
    }
}

// Each number reads what the automation property of its member reads by name, converted by the number's rule.
TEST_F(Addin77Host, EveryNumberReadsItsMember) {
    // Taken from the same object, so both ways of reading see one state.
    Ref<IDispatch> dispatch;
    ASSERT_EQ(ext->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(dispatch.out())), S_OK);
    int compared = 0;
    for (LONG n = 0; n < kPropCount; ++n) {
        const ReadRule rule = PropNames()[n].read;
        if (rule == ReadRule::None || !BuiltGet(n)) continue;
        // The copy gives a terminated string, which GetIDsOfNames needs and a view does not
        // promise.
        const std::u16string member(addin77::PropMember(n)->name);
        const std::string name = U8(member);
        DISPID id = 0;
        LPOLESTR names = reinterpret_cast<LPOLESTR>(const_cast<char16_t*>(member.c_str()));
        ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, &names, 1, LOCALE_USER_DEFAULT, &id), S_OK) << name;
        Variant byName, byNumber;
        DISPPARAMS none{};
        ASSERT_EQ(dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &byName, nullptr,
                                   nullptr),
                  S_OK)
            << name;
        ASSERT_EQ(ext->GetPropVal(n, &byNumber), S_OK) << name;
        switch (rule) {
        case ReadRule::FlagAsNumber:
            ASSERT_EQ(byName.vt, VT_BOOL) << name;
            // VARIANT_TRUE is -1, but the number read for a set flag is 1.
            EXPECT_EQ(byNumber.lVal, byName.boolVal ? 1 : 0) << name;
            break;
        case ReadRule::ULong:
            ASSERT_EQ(byName.vt, VT_UI4) << name;
            // The unsigned value travels in a signed 32-bit field with its bits unchanged:
            // 4294967295 arrives as -1 and the cast restores it.
            EXPECT_EQ(static_cast<ULONG>(byNumber.lVal), byName.ulVal) << name;
            break;
        case ReadRule::Money:
            ASSERT_EQ(byName.vt, VT_CY) << name;
            // Currency holds ten-thousandths, so a stored 25000 is read by number as 2.5.
            EXPECT_EQ(byNumber.dblVal, static_cast<double>(byName.cyVal.int64) / 10000.0) << name;
            break;
        case ReadRule::TimeText: {
            ASSERT_EQ(byName.vt, VT_DATE) << name;
            SYSTEMTIME t{};
            ASSERT_TRUE(VariantTimeToSystemTime(byName.date, &t)) << name;
            wchar_t text[80] = L"";
            // The expected text is made with the same user locale and default flags, so the test
            // holds whatever time format the machine uses.
            GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &t, nullptr, text, 80);
            EXPECT_EQ(U8(Text(byNumber.bstrVal)), U8(reinterpret_cast<const char16_t*>(text))) << name;
            break;
        }
        default:
            ASSERT_EQ(byName.vt, byNumber.vt) << name;
            // VarCmp returns its own codes: VARCMP_EQ is 1, and 0, the value of S_OK, means "less
            // than".
            EXPECT_EQ(VarCmp(&byName, &byNumber, LOCALE_USER_DEFAULT, 0), static_cast<HRESULT>(VARCMP_EQ)) << name;
        }
        ++compared;
    }
    // Fails if the loop skipped every property and so compared nothing.
    EXPECT_GT(compared, 0);
}

TEST_F(Addin77Host, EveryPropertyWrittenBack) {
    for (LONG n = 0; n < kPropCount; ++n) {
        const std::string name = U8(PropNames()[n].EnglishName);
        Variant before;
        const bool readable = ext->GetPropVal(n, &before) == S_OK;
        Variant value;
        if (readable) {
            // A copy is written, so before stays as the reference for the comparison at the end.
            ASSERT_EQ(VariantCopy(&value, &before), S_OK);
        } else if (PropNames()[n].write == WriteRule::Text || PropNames()[n].write == WriteRule::TimeText) {
            // A property that cannot be read gets a plain value its rule can take: empty text, "0"
            // as a time, or the number 0 below.
            SetBstr(value, PropNames()[n].write == WriteRule::Text ? u"" : u"0");
        } else {
            SetI4(value, 0);
        }
        const HRESULT hr = ext->SetPropVal(n, &value);
        if (PropNames()[n].write == WriteRule::None || !BuiltPut(n)) {
            EXPECT_EQ(hr, S_FALSE) << name;
            continue;
        }
        EXPECT_EQ(hr, S_OK) << name;
        if (!readable) continue;
        Variant after;
        ASSERT_EQ(ext->GetPropVal(n, &after), S_OK) << name;
        ASSERT_EQ(after.vt, before.vt) << name;
        // Reading and writing must be inverse: a value that was read and put back may not drift
        // through rounding or text conversion.
        EXPECT_EQ(VarCmp(&after, &before, LOCALE_USER_DEFAULT, 0), static_cast<HRESULT>(VARCMP_EQ)) << name;
    }
}

TEST_F(Addin77Host, DeviceCommandsByNumber) {
    OnTheSimulatedScale();
    // Not connected: the member's result code, which is no failure of the call.
    EXPECT_EQ(Call(0), -20);
    // The failed command also leaves its code in the property, where a host that ignores the
    // return value finds it.
    EXPECT_EQ(ReadLong(Prop(u"ResultCode")), -20);
    ASSERT_EQ(Call(Method(u"Connect")), 0);
    EXPECT_EQ(ReadLong(Prop(u"Connected")), 1) << "a flag read as the number 1";
    EXPECT_EQ(Call(Method(u"GetSkStatus")), 0);
    Variant v;
    ASSERT_EQ(ext->GetPropVal(Prop(u"ResultCodeDescription"), &v), S_OK);
    ASSERT_EQ(v.vt, VT_BSTR);
    EXPECT_EQ(U8(Text(v.bstrVal)), U8(u"Ошибок нет"));
    ASSERT_EQ(ext->GetPropVal(Prop(u"VersionSk"), &v), S_OK);
    EXPECT_EQ(v.vt, VT_BSTR);
    // A call as a procedure has no place for a result, so the code is read from the property
    // afterwards.
    EXPECT_EQ(ext->CallAsProc(Method(u"GetDeviceMetrics"), nullptr), S_OK);
    EXPECT_EQ(ReadLong(Prop(u"ResultCode")), 0);
    ReadLong(Prop(u"UMajorType"));
    // A time text that is no time of day: refused like an out-of-range value, reported by the next command.
    wchar_t sep[8] = L":";
    // Time text is read by the user's locale, so its separator is taken from there; the colon
    // stays if the query fails.
    GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIME, sep, 8);
    const std::u16string separator(reinterpret_cast<const char16_t*>(sep));
    SetBstr(v, u"24" + separator + u"00");
    // Hour 24 is past the last hour, 23. The put itself still answers S_OK, and the refusal shows
    // as result code -9.
    EXPECT_EQ(ext->SetPropVal(Prop(u"Time"), &v), S_OK);
    EXPECT_EQ(ReadLong(Prop(u"ResultCode")), -9);
    EXPECT_EQ(Call(Method(u"GetSkStatus")), -9);
    // The refused value is reported once: GetSkStatus returned -9, and the next command gives its
    // own result again.
    EXPECT_EQ(Call(Method(u"Disconnect")), 0);
}

TEST_F(Addin77Host, EveryMethodCalledOnTheSimulatedScale) {
    OnTheSimulatedScale();
    const int32_t connect = Method(u"Connect"), disconnect = Method(u"Disconnect");
    ASSERT_EQ(Call(connect), 0);
    for (LONG n = 0; n < kMethodCount; ++n) {
        // The properties dialog waits for a user; the object's connection stays up until the end.
        if (n == Method(u"ShowProperties") || n == disconnect) continue;
        Variant r;
        SetBstr(r, u"held");
        // No method takes parameters, yet a host may pass an array, so one with three empty
        // elements must be accepted.
        SAFEARRAY* params = SafeArrayCreateVector(VT_VARIANT, 0, 3);
        const HRESULT hr = ext->CallAsFunc(n, &r, &params);
        if (BuiltMethod(n)) {
            // The HRESULT and the result type are checked but not the code, since a command may be
            // refused by the scale in its present state. Each bound method runs twice, as a
            // function and as a procedure.
            EXPECT_EQ(hr, S_OK) << U8(MethodNames()[n].EnglishName);
            EXPECT_EQ(r.vt, VT_I4) << U8(MethodNames()[n].EnglishName);
            EXPECT_EQ(ext->CallAsProc(n, &params), S_OK);
        } else {
            EXPECT_EQ(hr, S_FALSE) << U8(MethodNames()[n].EnglishName);
            EXPECT_EQ(r.vt, VT_BSTR) << "untouched";
            EXPECT_EQ(ext->CallAsProc(n, nullptr), S_FALSE);
        }
        SafeArrayDestroy(params);
    }
    EXPECT_EQ(Call(disconnect), 0);
}

TEST_F(Addin77Host, ValuesThroughVariants) {
    const int32_t port = Prop(u"RemotePort"), sync = Prop(u"Synchronize"), name = Prop(u"LDName");
    wchar_t dec[8] = L".";
    // The text "12.5" must be spelled with the user's own decimal separator to be read as a
    // number; with a comma locale it is "12,5".
    GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, dec, 8);
    const std::u16string d(reinterpret_cast<const char16_t*>(dec));
    Variant v;
    struct Case {
        VARTYPE vt;
        double number;
        const char16_t* text;
        LONG read;
    } cases[] = {
        {VT_R8, 2.5, nullptr, 2}, {VT_R8, 3.5, nullptr, 4}, {VT_R4, 1.5, nullptr, 2}, {VT_CY, 7.7777, nullptr, 8},
        {VT_I2, 300, nullptr, 300}, {VT_UI1, 200, nullptr, 200}, {VT_BSTR, 0, u"4321", 4321},
        {VT_BOOL, 0, nullptr, 0}, {VT_UI2, 1234, nullptr, 1234}, {VT_I8, 777, nullptr, 777},
        {VT_BSTR, 0, nullptr, 12},  // "12" + the decimal separator + "5", a half to even
    };
    // All cases go to one numeric property and must arrive as a long. Fractions round to nearest
    // and halves to even: 2.5 gives 2, 3.5 gives 4, 1.5 gives 2, and 7.7777 gives 8.
    for (const Case& c : cases) {
        // The clear has to come before the type is set, while the variant still knows that it owns
        // a string.
        VariantClear(&v);
        v.vt = c.vt;
        switch (c.vt) {
        case VT_R8: v.dblVal = c.number; break;
        case VT_R4: v.fltVal = static_cast<float>(c.number); break;
        case VT_CY: VarCyFromR8(c.number, &v.cyVal); break;
        case VT_I2: v.iVal = static_cast<SHORT>(c.number); break;
        case VT_UI1: v.bVal = static_cast<BYTE>(c.number); break;
        case VT_UI2: v.uiVal = static_cast<USHORT>(c.number); break;
        case VT_I8: v.llVal = static_cast<LONGLONG>(c.number); break;
        case VT_BOOL: v.boolVal = VARIANT_FALSE; break;
        case VT_BSTR: v.bstrVal = NewBstr(c.text ? std::u16string(c.text) : u"12" + d + u"5"); break;
        }
        EXPECT_EQ(ext->SetPropVal(port, &v), S_OK) << c.vt;
        EXPECT_EQ(ReadLong(port), c.read) << c.vt;
    }
    // By reference, as a script passes it.
    LONG byRefValue = 999;
    Variant byRef;
    byRef.vt = VT_BYREF | VT_I4;
    byRef.plVal = &byRefValue;
    EXPECT_EQ(ext->SetPropVal(port, &byRef), S_OK);
    EXPECT_EQ(ReadLong(port), 999);
    // The variant is emptied by hand, so it no longer points at the local variable.
    byRef.vt = VT_EMPTY;
    // What does not convert: nothing stored.
    SetBstr(v, u"port");
    EXPECT_EQ(ext->SetPropVal(port, &v), S_FALSE);
    VariantClear(&v);
    v.vt = VT_NULL;
    EXPECT_EQ(ext->SetPropVal(port, &v), S_FALSE);
    VariantClear(&v);
    v.vt = VT_R8;
    // 1e10 is a valid double but does not fit a 32-bit number, so it is refused and not cut down.
    v.dblVal = 1e10;
    EXPECT_EQ(ext->SetPropVal(port, &v), S_FALSE);
    // One read after three refusals is enough: any of them that stored something would have
    // replaced 999.
    EXPECT_EQ(ReadLong(port), 999);
    // A flag reads as a number, whatever form it was written in.
    VariantClear(&v);
    v.vt = VT_BOOL;
    v.boolVal = VARIANT_TRUE;
    EXPECT_EQ(ext->SetPropVal(sync, &v), S_OK);
    // VARIANT_TRUE is stored as -1 in the variant and must still read back as 1.
    EXPECT_EQ(ReadLong(sync), 1);
    SetI4(v, 0);
    EXPECT_EQ(ext->SetPropVal(sync, &v), S_OK);
    EXPECT_EQ(ReadLong(sync), 0);
    // A number to a text property is its text.
    SetI4(v, 127);
    EXPECT_EQ(ext->SetPropVal(name, &v), S_OK);
    // The variant that carried the number in takes the string out, so its type must change with
    // the value.
    ASSERT_EQ(ext->GetPropVal(name, &v), S_OK);
    ASSERT_EQ(v.vt, VT_BSTR);
    EXPECT_EQ(Text(v.bstrVal), u"127");
    // The result of a call replaces the string held there.
    SetBstr(v, u"held");
    // Nothing is connected in this test, but the call still answers S_OK and its code replaces the
    // string.
    EXPECT_EQ(ext->CallAsFunc(0, &v, nullptr), S_OK);
    EXPECT_EQ(v.vt, VT_I4);
}

TEST_F(Addin77Host, AnyVariantToEveryProperty) {
    // The values below share this array and the nested variant, so both must outlive the loop; the
    // array is freed once, at the end.
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, 2);
    LONG inner = 5;
    Variant nested;
    nested.vt = VT_BYREF | VT_I4;
    nested.plVal = &inner;
    // Plain VARIANT structures, not the owning wrapper: copying them into the vector copies bits,
    // and nothing is cleared when the vector goes.
    std::vector<VARIANT> values;
    auto add = [&](VARTYPE vt, auto setter) {
        VARIANT v;
        VariantInit(&v);
        v.vt = vt;
        setter(v);
        values.push_back(v);
    };
    add(VT_EMPTY, [](VARIANT&) {});
    add(VT_NULL, [](VARIANT&) {});
    add(VT_ERROR, [](VARIANT& v) { v.scode = DISP_E_PARAMNOTFOUND; });
    add(VT_DISPATCH, [](VARIANT& v) { v.pdispVal = nullptr; });
    add(VT_UNKNOWN, [](VARIANT& v) { v.punkVal = nullptr; });
    add(VT_ARRAY | VT_I4, [&](VARIANT& v) { v.parray = array; });
    add(VT_BYREF | VT_VARIANT, [&](VARIANT& v) { v.pvarVal = &nested; });
    // A DECIMAL fills the whole variant, including the bytes of the type field, so the type is set
    // again after the number is written.
    add(VT_DECIMAL, [](VARIANT& v) { VarDecFromI4(-3, &v.decVal); v.vt = VT_DECIMAL; });
    add(VT_R8, [](VARIANT& v) { v.dblVal = -1e308; });
    add(VT_DATE, [](VARIANT& v) { v.date = 1e12; });
    add(VT_CY, [](VARIANT& v) { v.cyVal.int64 = INT64_MIN; });
    add(VT_I4, [](VARIANT& v) { v.lVal = INT_MIN; });
    add(VT_UI4, [](VARIANT& v) { v.ulVal = 0xFFFFFFFF; });
    // A null BSTR is a legal way to pass an empty string.
    add(VT_BSTR, [](VARIANT& v) { v.bstrVal = nullptr; });
    add(VT_RECORD, [](VARIANT& v) { v.pvRecord = nullptr; v.pRecInfo = nullptr; });
    // A type word that names no defined type, with the array and by-reference bits set as well.
    add(0x7FFF, [](VARIANT&) {});
    for (LONG n = 0; n < kPropCount; ++n) {
        for (VARIANT& v : values) {
            // The same values go to every property in turn, so a put must not free or change its
            // argument.
            const HRESULT hr = ext->SetPropVal(n, &v);
            // Either answer is fine, as the rules differ between properties. What must not come
            // back is an error HRESULT, which would show that a conversion failure had leaked out
            // to the host.
            EXPECT_TRUE(hr == S_OK || hr == S_FALSE) << n << " " << v.vt << " " << std::hex << hr;
        }
    }
    SafeArrayDestroy(array);
}

}  // namespace
}  // namespace skalor
