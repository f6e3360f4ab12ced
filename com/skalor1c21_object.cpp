// The COM object of the 1C:Enterprise 8 class: the portable class behind ISkalor1C21, its automation forms
// converted here. Its IDispatch lets scripts and 1C:Enterprise pass out-parameters by reference as a VARIANT,
// the only form they have.
#include <windows.h>
#include <oaidl.h>

#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "addin8/skalor1c21.h"
#include "com/error_info.h"
#include "com/glue.h"
#include "com/module.h"
#include "skalor_idl.h"

namespace skalor::com {

namespace {

// Names the source in this class's error-info objects; the same text as its ProgID in the module's
// coclass table.
const wchar_t kProgId[] = L"AddIn.Skalor1C21";

// A parameter's value as the host passes it, in the driver's terms; the conversions to what each parameter
// takes follow the class's rules.
Value FromVariant(const VARIANT& given) {
    VARIANT v;
    VariantInit(&v);
    // VariantCopyInd follows a by-reference VARIANT and makes an owned copy, so the caller's value
    // stays as it was and v has to be cleared before leaving.
    if (FAILED(VariantCopyInd(&v, const_cast<VARIANT*>(&given)))) throw std::invalid_argument("the value cannot be read");
    Value out;
    switch (v.vt) {
    case VT_EMPTY:
        // An empty VARIANT counts as the number 0, not as an empty string.
        out = int32_t{0};
        break;
    case VT_BSTR:
        out = FromBstr(v.bstrVal);
        break;
    case VT_BOOL:
        out = FromVariantBool(v.boolVal);
        break;
    case VT_R4:
        out = double{v.fltVal};
        break;
    case VT_R8:
        out = v.dblVal;
        break;
    case VT_DATE:
        out = FromDate(v.date);
        break;
    case VT_CY:
        out = FromCy(v.cyVal);
        break;
    default:
        // Other types must convert to a 32-bit integer: a VT_I2 of 7 becomes 7, while VT_NULL or a
        // VT_UI4 of 3000000000 does not convert and throws.
        if (FAILED(VariantChangeType(&v, &v, 0, VT_I4))) {
            VariantClear(&v);
            throw std::invalid_argument("the value is of a type no parameter takes");
        }
        out = int32_t{v.lVal};
        break;
    }
    VariantClear(&v);
    return out;
}

// Out-arguments of one Invoke that the caller gave in a form the declaration does not take: a VARIANT by
// reference (written back after the call) or a plain value (a script without references; the out-value is
// dropped). Each is replaced by a reference to a value of the declared type.
class OutArguments {
public:
    OutArguments() = default;
    OutArguments(const OutArguments&) = delete;
    OutArguments& operator=(const OutArguments&) = delete;
    ~OutArguments() {
        // Frees only what was not handed over: WriteBack nulls bstr when it passes a string on, so
        // dropped values and those of a failed call are left for here. SysFreeString accepts null.
        for (Arg& a : args_) SysFreeString(a.bstr);
    }

    // adapted: params itself, or a copy with the replaced arguments.
    void Adapt(ITypeInfo* dispatchView, DISPID id, const DISPPARAMS& params, DISPPARAMS& adapted) {
        adapted = params;
        const FUNCDESC* func = nullptr;
        ITypeInfo* view = InterfaceView(dispatchView);
        // Without the method's declaration nothing can be matched, so the arguments go on as the
        // caller gave them.
        if (!view || !(func = FindFunc(view, id))) {
            if (view) view->Release();
            return;
        }
        // Named arguments fill the front of rgvarg. With cArgs = 3 and one of them named,
        // positional is 2: k = 0 reads rgvarg[2], k = 1 reads rgvarg[1], and rgvarg[0] is left
        // alone.
        const UINT positional = params.cArgs - params.cNamedArgs;
        // The replaced arguments point into elements of args_, so the vector must not grow past
        // this reservation; a reallocation would leave the earlier pointers dangling.
        args_.reserve(positional);
        for (UINT k = 0; k < positional && k < static_cast<UINT>(func->cParams); ++k) {
            const ELEMDESC& e = func->lprgelemdescParam[k];
            const USHORT flags = e.paramdesc.wParamFlags;
            // Only out-pointers are candidates. The retval is skipped because it comes back
            // through Invoke's result, not through an argument.
            if (!(flags & PARAMFLAG_FOUT) || (flags & PARAMFLAG_FRETVAL) || e.tdesc.vt != VT_PTR) continue;
            const VARTYPE declared = e.tdesc.lptdesc->vt;
            // These are the types that Arg has a field for; a new kind of out-parameter needs a
            // field here and a case in both switches.
            if (declared != VT_BSTR && declared != VT_I4 && declared != VT_BOOL) continue;
            // Positional arguments come last to first.
            const UINT index = params.cArgs - 1 - k;
            const VARIANT& given = params.rgvarg[index];
            VARIANT* target = nullptr;
            // A VARIANT reference with a null pvarVal fails this test, matches the next one and
            // stays as given.
            if (given.vt == (VT_BYREF | VT_VARIANT) && given.pvarVal) {
                target = given.pvarVal;
            } else if (given.vt & VT_BYREF) {
                continue;  // a reference of its own type: the declaration takes it as it is
            }
            // The copy is made at the first replacement, so a call that needs none runs on the
            // caller's own array.
            if (copy_.empty()) copy_.assign(params.rgvarg, params.rgvarg + params.cArgs);
            args_.push_back(Arg{declared, target});
            Arg& a = args_.back();
            VARIANT& v = copy_[index];
            // Initialised rather than cleared: the array was copied bit by bit, so a string in the
            // old entry still belongs to the caller.
            VariantInit(&v);
            v.vt = VT_BYREF | declared;
            switch (declared) {
            case VT_BSTR:
                v.pbstrVal = &a.bstr;
                break;
            case VT_I4:
                v.plVal = &a.lval;
                break;
            default:
                v.pboolVal = &a.boolval;
                break;
            }
        }
        // The description goes back to the view that gave it, before that view is released.
        view->ReleaseFuncDesc(const_cast<FUNCDESC*>(func));
        view->Release();
        // adapted now points into copy_ and from there into args_, so this object has to outlive
        // the call made with it.
        if (!copy_.empty()) adapted.rgvarg = copy_.data();
    }

    // After a successful call: the out-values into the caller's VARIANTs.
    void WriteBack() {
        for (Arg& a : args_) {
            if (!a.target) continue;
            // Releases what the caller's VARIANT held before it is overwritten. If two arguments
            // refer to the same VARIANT, the later parameter's value is the one that stays.
            VariantClear(a.target);
            a.target->vt = a.vt;
            switch (a.vt) {
            case VT_BSTR:
                a.target->bstrVal = a.bstr;
                // The caller's VARIANT owns the string now; without the null the destructor would
                // free it a second time.
                a.bstr = nullptr;
                break;
            case VT_I4:
                a.target->lVal = a.lval;
                break;
            default:
                a.target->boolVal = a.boolval;
                break;
            }
        }
    }

private:
    struct Arg {
        VARTYPE vt;
        VARIANT* target;  // nullptr: the out-value is dropped
        BSTR bstr = nullptr;
        LONG lval = 0;
        VARIANT_BOOL boolval = VARIANT_FALSE;
    };

    // The vtable view of a dual interface lists the out- and retval parameters as declared.
    static ITypeInfo* InterfaceView(ITypeInfo* dispatchView) {
        // Index -1 asks the dispatch view of a dual interface for its vtable counterpart. The
        // dispatch view would show the retval as the function's result instead of a parameter. The
        // caller releases the returned view.
        HREFTYPE ref = 0;
        ITypeInfo* view = nullptr;
        if (FAILED(dispatchView->GetRefTypeOfImplType(-1, &ref)) || FAILED(dispatchView->GetRefTypeInfo(ref, &view))) {
            return nullptr;
        }
        return view;
    }

    // Looks for the dispatch id among methods only, so a property accessor is not matched. The
    // description found passes to the caller, which gives it back with ReleaseFuncDesc; the others
    // are released as the loop goes.
    static const FUNCDESC* FindFunc(ITypeInfo* view, DISPID id) {
        TYPEATTR* attr = nullptr;
        if (FAILED(view->GetTypeAttr(&attr))) return nullptr;
        const WORD count = attr->cFuncs;
        view->ReleaseTypeAttr(attr);
        for (WORD i = 0; i < count; ++i) {
            FUNCDESC* f = nullptr;
            if (FAILED(view->GetFuncDesc(i, &f))) continue;
            if (f->memid == id && f->invkind == INVOKE_FUNC) return f;
            view->ReleaseFuncDesc(f);
        }
        return nullptr;
    }

    std::vector<Arg> args_;
    std::vector<VARIANT> copy_;
};

// Owns one driver object and sends each ISkalor1C21 method to it through Run, which keeps
// exceptions inside. Late-bound calls end in the same methods: Invoke adapts the arguments and
// DispInvoke calls the vtable.
class Skalor1C21Object final : public ISkalor1C21, public ISupportErrorInfo {
public:
    explicit Skalor1C21Object(std::unique_ptr<addin8::TSkalor1C21> driver) : driver_(std::move(driver)) {
        ObjectCreated();
    }
    ~Skalor1C21Object() {
        try {
            // The counterpart of the Initialize call in CreateSkalor1C21; it has to run here,
            // while driver_ still exists.
            driver_->Destroy();
        } catch (...) {
            // Release cannot fail: a store that fails at shut-down loses the settings, not the host.
        }
        ObjectDestroyed();
    }
    Skalor1C21Object(const Skalor1C21Object&) = delete;
    Skalor1C21Object& operator=(const Skalor1C21Object&) = delete;

    // IUnknown.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        // Both bases contain an IUnknown, and COM identifies an object by that pointer, so
        // IUnknown is always answered with the ISkalor1C21 side.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, IID_ISkalor1C21)) {
            *out = static_cast<ISkalor1C21*>(this);
        } else if (IsEqualIID(iid, IID_ISupportErrorInfo)) {
            *out = static_cast<ISupportErrorInfo*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is kept in n because refs_ no longer exists after the delete.
        const LONG n = InterlockedDecrement(&refs_);
        if (n == 0) delete this;
        return static_cast<ULONG>(n);
    }

    // IDispatch over the type information of ISkalor1C21.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (index != 0) return DISP_E_BADINDEX;
        ITypeInfo* info = TypeInfoOf(IID_ISkalor1C21);
        if (!info) return TYPE_E_CANTLOADLIBRARY;
        // The module keeps the reference it holds, so the caller gets one of its own to release.
        info->AddRef();
        *out = info;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        if (!names || !ids) return E_POINTER;
        ITypeInfo* info = TypeInfoOf(IID_ISkalor1C21);
        if (!info) return TYPE_E_CANTLOADLIBRARY;
        return DispGetIDsOfNames(info, names, count, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* excep, UINT* argErr) override {
        if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        if (!params) return E_POINTER;
        ITypeInfo* info = TypeInfoOf(IID_ISkalor1C21);
        if (!info) return TYPE_E_CANTLOADLIBRARY;
        try {
            OutArguments outs;
            DISPPARAMS adapted;
            outs.Adapt(info, id, *params, adapted);
            // The cast picks the base whose vtable the type information describes; DispInvoke
            // takes an untyped pointer and could not adjust it. Exceptions of the called methods
            // have become HRESULTs in Run by the time it returns.
            const HRESULT hr =
                DispInvoke(static_cast<ISkalor1C21*>(this), info, id, flags, &adapted, result, excep, argErr);
            // After a failure the VARIANTs given by reference keep their old values.
            if (SUCCEEDED(hr)) outs.WriteBack();
            return hr;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

    // ISupportErrorInfo.
    HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override {
        // Answers yes for the one interface whose iid Run hands to FailFromException.
        return IsEqualIID(iid, IID_ISkalor1C21) ? S_OK : S_FALSE;
    }

    // ISkalor1C21.
    HRESULT STDMETHODCALLTYPE GetVersion(BSTR* Res) override {
        return Run([&] { SetText(Res, driver_->GetVersion()); }, Res);
    }
    HRESULT STDMETHODCALLTYPE GetDescription(BSTR* Name, BSTR* Description, BSTR* EquipmentType,
                                             LONG* InterfaceRevision, VARIANT_BOOL* IntegrationLibrary,
                                             VARIANT_BOOL* MainDriverInstalled, BSTR* GetDownloadURL,
                                             VARIANT_BOOL* Res) override {
        return Run(
            [&] {
                // An answer of false still fills the other outputs and returns S_OK; only an
                // exception gives a failure status and clears them.
                addin8::DriverDescription d;
                *Res = ToVariantBool(driver_->GetDescription(d));
                SetText(Name, d.Name);
                SetText(Description, d.Description);
                SetText(EquipmentType, d.EquipmentType);
                *InterfaceRevision = d.InterfaceRevision;
                *IntegrationLibrary = ToVariantBool(d.IntegrationLibrary);
                *MainDriverInstalled = ToVariantBool(d.MainDriverInstalled);
                SetText(GetDownloadURL, d.GetDownloadURL);
            },
            Name, Description, EquipmentType, InterfaceRevision, IntegrationLibrary, MainDriverInstalled,
            GetDownloadURL, Res);
    }
    HRESULT STDMETHODCALLTYPE GetLastError(BSTR* ErrorDescription, LONG* Res) override {
        return Run(
            [&] {
                std::u16string text;
                *Res = driver_->GetLastError(text);
                SetText(ErrorDescription, text);
            },
            ErrorDescription, Res);
    }
    HRESULT STDMETHODCALLTYPE GetParameters(BSTR* TableParameters, VARIANT_BOOL* Res) override {
        return Run([&] { TextAndAnswer(TableParameters, Res, &addin8::TSkalor1C21::GetParameters); },
                   TableParameters, Res);
    }
    HRESULT STDMETHODCALLTYPE SetParameter(BSTR Name, VARIANT Value, VARIANT_BOOL* Res) override {
        // A value that FromVariant refuses throws inside Run, so the caller gets E_FAIL with that
        // message instead of a false Res.
        return Run([&] { *Res = ToVariantBool(driver_->SetParameter(FromBstr(Name), FromVariant(Value))); }, Res);
    }
    HRESULT STDMETHODCALLTYPE Open(BSTR* DeviceID, VARIANT_BOOL* Res) override {
        return Run([&] { TextAndAnswer(DeviceID, Res, &addin8::TSkalor1C21::Open); }, DeviceID, Res);
    }
    HRESULT STDMETHODCALLTYPE Close(BSTR DeviceID, VARIANT_BOOL* Res) override {
        return Run([&] { *Res = ToVariantBool(driver_->Close(FromBstr(DeviceID))); }, Res);
    }
    HRESULT STDMETHODCALLTYPE DeviceTest(BSTR* Description, BSTR* DemoModeIsActivated, VARIANT_BOOL* Res) override {
        return Run(
            [&] {
                std::u16string description, demo;
                *Res = ToVariantBool(driver_->DeviceTest(description, demo));
                SetText(Description, description);
                SetText(DemoModeIsActivated, demo);
            },
            Description, DemoModeIsActivated, Res);
    }
    HRESULT STDMETHODCALLTYPE GetAdditionalActions(BSTR* TableActions, VARIANT_BOOL* Res) override {
        return Run([&] { TextAndAnswer(TableActions, Res, &addin8::TSkalor1C21::GetAdditionalActions); },
                   TableActions, Res);
    }
    HRESULT STDMETHODCALLTYPE DoAdditionalAction(BSTR ActionName, VARIANT_BOOL* Res) override {
        return Run([&] { *Res = ToVariantBool(driver_->DoAdditionalAction(FromBstr(ActionName))); }, Res);
    }
    HRESULT STDMETHODCALLTYPE UploadGoods(BSTR DeviceID, BSTR GoodsTable, BSTR PackageStatus,
                                          VARIANT_BOOL* Res) override {
        return Run(
            [&] {
                *Res = ToVariantBool(
                    driver_->UploadGoods(FromBstr(DeviceID), FromBstr(GoodsTable), FromBstr(PackageStatus)));
            },
            Res);
    }
    HRESULT STDMETHODCALLTYPE ClearGoods(BSTR DeviceID, VARIANT_BOOL* Res) override {
        return Run([&] { *Res = ToVariantBool(driver_->ClearGoods(FromBstr(DeviceID))); }, Res);
    }

private:
    // Out-values start cleared, as a failing member leaves them.
    static void Clear(BSTR* p) { *p = nullptr; }
    static void Clear(LONG* p) { *p = 0; }
    static void Clear(VARIANT_BOOL* p) { *p = VARIANT_FALSE; }
    static void SetText(BSTR* out, const std::u16string& text) {
        // Run has nulled *out, so there is normally nothing to free here. ToBstr makes a BSTR even
        // for an empty text, so null can only mean that memory ran out, and the exception becomes
        // E_OUTOFMEMORY.
        SysFreeString(*out);
        *out = ToBstr(text);
        if (!*out) throw std::bad_alloc();
    }
    // A member that fails frees what it handed out already.
    static void Drop(BSTR* p) {
        SysFreeString(*p);
        *p = nullptr;
    }
    static void Drop(LONG* p) { *p = 0; }
    static void Drop(VARIANT_BOOL* p) { *p = VARIANT_FALSE; }

    // The common form of GetParameters, Open and GetAdditionalActions: one text and a yes or no.
    // The text is handed out even when the answer is false; if it cannot be allocated, Drop sets
    // the answer back to false.
    void TextAndAnswer(BSTR* text, VARIANT_BOOL* res, bool (addin8::TSkalor1C21::*member)(std::u16string&)) {
        std::u16string t;
        *res = ToVariantBool((driver_.get()->*member)(t));
        SetText(text, t);
    }

    // The call with its out-pointers checked and cleared; an escaping exception becomes the failure status.
    template <class F, class... P>
    HRESULT Run(F&& call, P*... outs) {
        // All pointers are tested before one is written, so a null among them leaves the others
        // untouched. A method must list every out-pointer it writes: one left out would be neither
        // tested nor cleared, nor freed after an exception.
        if (((outs == nullptr) || ...)) return E_POINTER;
        (Clear(outs), ...);
        try {
            call();
            return S_OK;
        } catch (...) {
            (Drop(outs), ...);
            // Has to stay inside the catch block, because FailFromException rethrows the current
            // exception to read its type and message.
            return FailFromException(kProgId, IID_ISkalor1C21);
        }
    }

    std::unique_ptr<addin8::TSkalor1C21> driver_;
    LONG refs_ = 1;
};

}  // namespace

HRESULT CreateSkalor1C21(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    Skalor1C21Object* o = nullptr;
    try {
        auto driver = std::make_unique<addin8::TSkalor1C21>();
        // Started before it is wrapped: if Initialize throws, there is no Skalor1C21Object yet
        // whose destructor would call Destroy on a driver that never started.
        driver->Initialize();
        o = new Skalor1C21Object(std::move(driver));
    } catch (...) {
        // The creation call fails with the start-up's reason.
        return FailFromException(kProgId, IID_ISkalor1C21);
    }
    // The object starts with one reference. QueryInterface adds the caller's and Release drops the
    // first, leaving 1; an unsupported iid leaves 0, and the object shuts its driver down and
    // deletes itself.
    const HRESULT hr = o->QueryInterface(iid, out);
    o->Release();
    return hr;
}

}  // namespace skalor::com
