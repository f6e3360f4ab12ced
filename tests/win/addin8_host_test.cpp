// A host that plays 1C:Enterprise 8 under wine: the registered "AddIn.Skalor1C21" reached only through
// IDispatch, by name, with every out-parameter passed by reference as a VARIANT, as that host passes them;
// against the simulated scale over UDP on loopback (SKALOR_TEST_UDP_HOST and SKALOR_TEST_UDP_PORT).
#include <windows.h>
#include <oaidl.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cwctype>
#include <string>
#include <vector>

#include "addin8/documents.h"
#include "driver/member_table.h"
#include "platform/codepage.h"

namespace skalor {
namespace {

// Copies code unit by code unit, which keeps surrogate pairs intact because wchar_t and char16_t
// are both 16 bits wide on Windows.
std::wstring W(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }
std::u16string U(const std::wstring& s) { return std::u16string(s.begin(), s.end()); }

// Adds ownership to VARIANT and no fields, so a Variant can be passed wherever the API wants a
// VARIANT*. The destructor clears the value, which frees a BSTR, so a plain VARIANT copied from
// one must not be cleared as well.
struct Variant : VARIANT {
    Variant() { VariantInit(this); }
    Variant(const Variant& o) {
        // VariantCopy clears its destination before it copies, so the destination has to be a
        // valid empty VARIANT first; uninitialized bytes could be taken for a BSTR and freed.
        VariantInit(this);
        VariantCopy(this, const_cast<Variant*>(&o));
    }
    Variant& operator=(const Variant&) = delete;
    ~Variant() { VariantClear(this); }
    // Gives the empty text for every type but VT_BSTR as well, so a test that must tell an empty
    // string from an unset result checks vt beside it. The length comes from SysStringLen, which
    // keeps embedded nulls.
    std::wstring Text() const { return vt == VT_BSTR && bstrVal ? std::wstring(bstrVal, SysStringLen(bstrVal)) : L""; }
};

Variant Text(const std::wstring& s) {
    Variant v;
    v.vt = VT_BSTR;
    // The BSTR becomes the Variant's own and is freed by its destructor. The explicit length means
    // s needs no terminating null and may contain nulls.
    v.bstrVal = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
    return v;
}
Variant Long(LONG x) {
    Variant v;
    v.vt = VT_I4;
    v.lVal = x;
    return v;
}
Variant Bool(bool b) {
    Variant v;
    v.vt = VT_BOOL;
    // VARIANT_TRUE is -1, not 1, so a C++ bool cannot simply be assigned here.
    v.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

// What one call gave: its status, its result and its out-parameters.
struct Reply {
    // Starts as a failure, so a Reply that no Invoke has filled is not Ok.
    HRESULT hr = E_FAIL;
    Variant result;
    std::vector<Variant> outs;
    std::wstring error;  // the exception's description
    // Demands the status, the result type and the exact VARIANT_TRUE together. Members that return
    // a text or a number, such as GetVersion and GetLastError, can therefore never be Ok; their
    // tests look at hr and vt instead.
    bool Ok() const { return hr == S_OK && result.vt == VT_BOOL && result.boolVal == VARIANT_TRUE; }
};

// Each test gets an object of its own, made in SetUp and released in TearDown, so parameters set
// in one test are not carried over in the object. Calls go through Call, which finds the member by
// name each time.
class Host : public ::testing::Test {
protected:
    // Runs once before the first test and removes the whole settings key of the current user, so
    // the suite does not start from values left by an earlier run. The result is ignored because
    // the key may not exist yet.
    static void SetUpTestSuite() { RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Velmar\\Skalor"); }
    void SetUp() override {
        // SUCCEEDED also accepts S_FALSE, which means the thread was already initialized; that
        // case needs its CoUninitialize too.
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        CLSID clsid;
        ASSERT_EQ(CLSIDFromProgID(L"AddIn.Skalor1C21", &clsid), S_OK);
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&d)),
                  S_OK);
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so d may still be null
        // here. The release comes before CoUninitialize because the server's DLL may be unloaded
        // by it.
        if (d) d->Release();
        CoUninitialize();
    }

    DISPID Id(const wchar_t* name) {
        // Keeps DISPID_UNKNOWN if the lookup fails. The expectation is not fatal, since an ASSERT
        // cannot be used in a function that returns a value, so the caller goes on with that id.
        DISPID id = DISPID_UNKNOWN;
        LPOLESTR n = const_cast<LPOLESTR>(name);
        EXPECT_EQ(d->GetIDsOfNames(IID_NULL, &n, 1, LOCALE_USER_DEFAULT, &id), S_OK) << "name " << name;
        return id;
    }

    // The member by name: in-arguments by value, then outs empty VARIANTs by reference.
    Reply Call(const wchar_t* name, std::vector<Variant> ins = {}, int outs = 0) {
        Reply r;
        // The outs get their final size before any address is taken. The references built below
        // point into this vector, and growing it later would leave them dangling.
        r.outs.resize(outs);
        std::vector<VARIANT> args;
        // Copies only the VARIANT part, so the pushed value shares its BSTR with the element of
        // ins. The args vector never clears its elements, and each string is freed once, by ins.
        for (Variant& v : ins) args.push_back(v);
        for (Variant& v : r.outs) {
            VARIANT ref;
            VariantInit(&ref);
            ref.vt = VT_BYREF | VT_VARIANT;
            ref.pvarVal = &v;
            args.push_back(ref);
        }
        // IDispatch takes positional arguments last first. For UploadGoods(id, table, "last"),
        // rgvarg[0] is "last" and rgvarg[2] is the id; the out-references, pushed last, come to
        // the front.
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        DISPPARAMS p{};
        p.cArgs = static_cast<UINT>(reversed.size());
        p.rgvarg = reversed.empty() ? nullptr : reversed.data();
        EXCEPINFO excep{};
        UINT argErr = 0;
        r.hr = d->Invoke(Id(name), IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &p, &r.result, &excep, &argErr);
        // The text is copied before the BSTR is freed. The caller of Invoke owns the three strings
        // of EXCEPINFO, and SysFreeString accepts the nulls that remain after a call without an
        // exception.
        if (excep.bstrDescription) r.error.assign(excep.bstrDescription, SysStringLen(excep.bstrDescription));
        SysFreeString(excep.bstrSource);
        SysFreeString(excep.bstrDescription);
        SysFreeString(excep.bstrHelpFile);
        return r;
    }

    // The last result with its text.
    std::pair<LONG, std::wstring> LastError() {
        Reply r = Call(L"GetLastError", {}, 1);
        EXPECT_EQ(r.hr, S_OK);
        EXPECT_EQ(r.result.vt, VT_I4);
        // The code is the member's return value and the text its single out-parameter, so a test
        // can compare both at once as a pair.
        return {r.result.lVal, r.outs[0].Text()};
    }

    // The parameters that lead to the simulated scale, on the settings object.
    void SetScaleParameters() {
        const char* host = std::getenv("SKALOR_TEST_UDP_HOST");
        const char* port = std::getenv("SKALOR_TEST_UDP_PORT");
        // Has to stand before the conversions below, since neither std::string nor atoi accepts a
        // null pointer. The assertion ends only this helper, not the test that called it.
        ASSERT_TRUE(host && port);
        const std::string h(host);
        EXPECT_TRUE(Call(L"SetParameter", {Text(L"DeviceInterface"), Long(1)}).Ok());
        EXPECT_TRUE(Call(L"SetParameter", {Text(L"RemoteHost"), Text(std::wstring(h.begin(), h.end()))}).Ok());
        EXPECT_TRUE(Call(L"SetParameter", {Text(L"RemotePort"), Long(std::atoi(port))}).Ok());
        // The port goes in as the text "0" while RemotePort goes in as a number, so both forms of
        // a numeric parameter are exercised. A text that is no number is refused in a different
        // way, as the parameter test shows.
        EXPECT_TRUE(Call(L"SetParameter", {Text(L"LocalPort"), Text(L"0")}).Ok());
        EXPECT_TRUE(Call(L"SetParameter", {Text(L"TimeoutUDP"), Long(300)}).Ok());
        EXPECT_TRUE(Call(L"SetParameter", {Text(L"QuickLoad"), Bool(true)}).Ok());
        EXPECT_TRUE(Call(L"SetParameter", {Text(L"SyncTime"), Bool(true)}).Ok());
    }
    std::wstring OpenScale() {
        // The parameters must be in place before Open, which takes none itself and returns the
        // connection's id through its only out-parameter.
        SetScaleParameters();
        Reply r = Call(L"Open", {}, 1);
        // The streamed part is evaluated only when the expectation fails, so the extra call to
        // GetLastError is not made on the good path.
        EXPECT_TRUE(r.Ok()) << LastError().first;
        return r.outs[0].Text();
    }

    // True when each name is in the member table and has a binding. An unknown name counts as not
    // built, and the null check must come first because binding is read through the same pointer.
    // The device steps guarded by it are skipped, not failed, when a binding is absent.
    static bool Built(std::initializer_list<const char16_t*> names) {
        for (const char16_t* n : names) {
            const Member* m = FindMember(n);
            if (!m || !m->binding) return false;
        }
        return true;
    }

    // An owned raw pointer: CoCreateInstance adds the reference and TearDown releases it.
    IDispatch* d = nullptr;
};

// Dispids and help strings are part of what callers see, so both are pinned to literal values and
// not read from the program's own table. Renumbering a member would break callers that have stored
// its id.
TEST_F(Host, TheContractByNameWithItsRussianNames) {
    const struct {
        const wchar_t* name;
        DISPID dispid;
        const char16_t* help;
    } members[] = {
        {L"GetVersion", 201, u"ПолучитьНомерВерсии"},
        {L"GetDescription", 202, u"ПолучитьОписание"},
        {L"GetLastError", 203, u"ПолучитьОшибку"},
        {L"GetParameters", 204, u"ПолучитьПараметры"},
        {L"SetParameter", 205, u"УстановитьПараметр"},
        {L"Open", 206, u"Подключить"},
        {L"Close", 207, u"Отключить"},
        {L"DeviceTest", 208, u"ТестУстройства"},
        {L"GetAdditionalActions", 209, u"ПолучитьДополнительныеДействия"},
        {L"DoAdditionalAction", 210, u"ВыполнитьДополнительноеДействие"},
        {L"UploadGoods", 211, u"ВыгрузитьТовары"},
        {L"ClearGoods", 212, u"ОчиститьТовары"},
    };
    ITypeInfo* info = nullptr;
    ASSERT_EQ(d->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info), S_OK);
    for (const auto& m : members) {
        EXPECT_EQ(Id(m.name), m.dispid);
        BSTR help = nullptr;
        // GetDocumentation allocates the help BSTR for the caller. The expected name takes the
        // same route through Windows-1251 bytes and the ANSI page: with page 1252, the letter П
        // (byte CF) reads as Ï on both sides, so the comparison holds under any locale where both
        // conversions agree.
        ASSERT_EQ(info->GetDocumentation(m.dispid, nullptr, &help, nullptr, nullptr), S_OK);
        // The library holds Windows-1251 bytes, which the reader decodes with the ANSI page.
        EXPECT_EQ(U(std::wstring(help, SysStringLen(help))), platform::FromAnsi(platform::ToCp1251(m.help)));
        SysFreeString(help);
    }
    info->Release();
}

TEST_F(Host, VersionDescriptionAndTheDocumentsByteForByte) {
    Reply v = Call(L"GetVersion");
    ASSERT_EQ(v.hr, S_OK);
    ASSERT_EQ(v.result.vt, VT_BSTR);
    // Only the prefix is fixed, which lets the version number move without touching the test.
    EXPECT_EQ(v.result.Text().substr(0, 2), L"A.");

    Reply r = Call(L"GetDescription", {}, 7);
    ASSERT_TRUE(r.Ok());
    EXPECT_EQ(r.outs[0].Text(), W(u"Velmar: Драйвер весов TIKOVA"));
    EXPECT_EQ(r.outs[1].Text(), W(u"Драйвер весов TIKOVA"));
    EXPECT_EQ(r.outs[2].Text(), W(u"ВесыСПечатьюЭтикеток"));
    // The type is checked before the value because lVal is one view of a union and would return
    // bits of whatever else was stored.
    EXPECT_EQ(r.outs[3].vt, VT_I4);
    EXPECT_EQ(r.outs[3].lVal, 2001);
    EXPECT_EQ(r.outs[4].vt, VT_BOOL);
    EXPECT_EQ(r.outs[4].boolVal, VARIANT_TRUE);
    EXPECT_EQ(r.outs[5].boolVal, VARIANT_TRUE);
    // Text() is empty for an unset VARIANT too, so only the type check proves that an empty string
    // was really returned.
    EXPECT_EQ(r.outs[6].vt, VT_BSTR);
    EXPECT_EQ(r.outs[6].Text(), L"");
    // The extra parentheses keep the preprocessor from splitting the macro's argument at the
    // commas of the pair.
    EXPECT_EQ(LastError(), (std::pair<LONG, std::wstring>{0, W(u"Ошибок нет")}));

    // The first element spells out std::pair so that its type can be deduced; the second is then
    // converted from a plain braced list.
    for (const auto& [member, resource] : {std::pair{L"GetParameters", "Settings"}, {L"GetAdditionalActions", "Actions"}}) {
        Reply doc = Call(member, {}, 1);
        ASSERT_TRUE(doc.Ok());
        EXPECT_EQ(U(doc.outs[0].Text()), platform::FromAnsi(addin8::LoadResourceText(resource))) << resource;
        // The XML declaration is exactly 38 characters long, so this compares the start of the
        // document with the whole of it.
        EXPECT_EQ(doc.outs[0].Text().substr(0, 38), L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    }
}

TEST_F(Host, ParametersActionsAndTheirFailures) {
    // Nothing in this test opens a connection: every refusal here comes from the driver itself. A
    // refused value returns S_OK with a false result, and the reason has to be fetched with
    // GetLastError.
    EXPECT_FALSE(Call(L"SetParameter", {Text(L"timeout"), Long(100)}).Ok());
    EXPECT_EQ(LastError().first, -9);
    EXPECT_FALSE(Call(L"SetParameter", {Text(L"Password"), Long(100000)}).Ok());
    EXPECT_EQ(LastError(), (std::pair<LONG, std::wstring>{-9, W(u"Параметр вне диапазона")}));
    // The same parameter accepts a number written as text, so the refusal above concerns the value
    // 100000 and not the type.
    EXPECT_TRUE(Call(L"SetParameter", {Text(L"Password"), Text(L"61")}).Ok());
    // A value that is no number fails the call with the reason, and records nothing.
    Reply bad = Call(L"SetParameter", {Text(L"RemotePort"), Text(L"many")});
    // Unlike the refusals above, the call itself fails here. The reason travels in EXCEPINFO and
    // quotes the offending value, while the last error stays 0.
    EXPECT_EQ(bad.hr, DISP_E_EXCEPTION);
    EXPECT_NE(bad.error.find(L"many"), std::wstring::npos);
    EXPECT_EQ(LastError().first, 0);
    EXPECT_FALSE(Call(L"DoAdditionalAction", {Text(L"SetDBStruct7")}).Ok());
    EXPECT_EQ(LastError().first, -9);
    // No connection carries this id, and the answer is -20, the same code that a closed id gets at
    // the end of the next test.
    EXPECT_FALSE(Call(L"ClearGoods", {Text(L"IDNONE")}).Ok());
    EXPECT_EQ(LastError(), (std::pair<LONG, std::wstring>{-20, W(u"Соединение не установлено")}));
    EXPECT_FALSE(Call(L"UploadGoods", {Text(L"IDNONE"), Text(L"<Goods/>"), Text(L"last")}).Ok());
    EXPECT_EQ(LastError().first, -20);
}

TEST_F(Host, OpenTestUploadAndClose) {
    const std::wstring id = OpenScale();
    // Fatal, because every later step passes this id; after a failed Open it would be empty.
    ASSERT_EQ(id.size(), 8u);
    EXPECT_EQ(id.substr(0, 2), L"ID");
    EXPECT_EQ(LastError().first, 0);

    // Bad tables: a result of their own, nothing sent.
    const std::wstring bad[] = {
        L"<Goods><record plu=\"1\"",
        L"<!DOCTYPE Goods [<!ENTITY e \"x\">]><Goods><record plu=\"1\" name=\"&e;\"/></Goods>",
        L"<Goods><record plu=\"1\"/><record plu=\"x\"/></Goods>",
    };
    // One code per table, in order. The first is cut off in the middle of a tag and the second
    // declares an entity in a DOCTYPE: both give -23. The third is well formed but holds plu="x",
    // which gives -24.
    const LONG codes[] = {-23, -23, -24};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_FALSE(Call(L"UploadGoods", {Text(id), Text(bad[i]), Text(L"last")}).Ok());
        const auto [code, text] = LastError();
        // The code is read straight after the refused upload, so it belongs to that table and not
        // to the one before it.
        EXPECT_EQ(code, codes[i]);
        EXPECT_FALSE(text.empty());
    }

    // The settings object is a fresh one now: the parameters again, then the test and every action.
    if (Built({u"PLUCount", u"MessagesCount", u"ClearGoodsDB", u"ClearCash", u"SetDBStruct", u"DBStructProp"})) {
        SetScaleParameters();
        Reply t = Call(L"DeviceTest", {}, 2);
        EXPECT_TRUE(t.Ok()) << LastError().first;
        // Eleven characters: the simulated scale's name and the space after it. What follows is
        // left open.
        EXPECT_EQ(t.outs[0].Text().substr(0, 11), L"SKALOR-SIM ");
        EXPECT_EQ(t.outs[1].vt, VT_BSTR);
        for (const wchar_t* action : {L"ClearDB", L"ClearSum", L"SetDBStruct1", L"SetDBStruct3", L"SetDBStruct2"}) {
            EXPECT_TRUE(Call(L"DoAdditionalAction", {Text(action)}).Ok()) << LastError().first;
        }
    }
    if (Built({u"SetPLUBlockData", u"AddPLUToBlock", u"Price", u"Mode", u"SetLoadMode", u"SetDate", u"GetPLUData"})) {
        std::wstring table = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?><Goods>";
        // Builds records for goods 1 to 20 with Cyrillic names, so the upload carries several
        // records and text that needs conversion. The price "1,5" uses a decimal comma.
        for (int plu = 1; plu <= 20; ++plu) {
            table += L"<record plu=\"" + std::to_wstring(plu) + L"\" code=\"" + std::to_wstring(plu) +
                     L"\" name=\"" + W(u"Товар ") + std::to_wstring(plu) + L"\" price=\"1,5\" shelflife=\"3\"/>";
        }
        table += L"</Goods>";
        EXPECT_TRUE(Call(L"UploadGoods", {Text(id), Text(table), Text(L"last")}).Ok()) << LastError().first;
        // Uses the id from Open again, so the connection has to survive the refused tables, the
        // device test and the upload.
        EXPECT_TRUE(Call(L"ClearGoods", {Text(id)}).Ok()) << LastError().first;
    }

    EXPECT_TRUE(Call(L"Close", {Text(id)}).Ok());
    // Close invalidates the id: a second Close is refused with the same code and text as an id
    // that was never opened.
    EXPECT_FALSE(Call(L"Close", {Text(id)}).Ok());
    EXPECT_EQ(LastError(), (std::pair<LONG, std::wstring>{-20, W(u"Соединение не установлено")}));
}

}  // namespace
}  // namespace skalor
