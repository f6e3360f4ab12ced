/*
 * Serves the connection form as an OLE property page: a COM object puts the form into a child
 * window of the host's sheet and carries values between the form and the host's object. SetObjects
 * wraps that object and lends the wrapper to the form, Activate makes the window, and Show fills
 * it. Edits only set the dirty flag and tell the site. Apply takes the controls' values into the
 * form, has the form update the object and, on success, notifies the object's listeners. The
 * functions after the class create the page and handle its registration.
 */
#include "com/property_page.h"

#include <olectl.h>

#include <memory>
#include <string>

#include "com/class_factory.h"
#include "com/dispatch_object.h"
#include "com/module.h"
#include "ui/connect_page.h"
#include "ui/win32/dialogs.h"
#include "ui/win32/form_window.h"

namespace skalor::com {

const CLSID CLSID_ConnectPage = {0x5FC9E7E7, 0x1B62, 0x44BC, {0x89, 0x37, 0xC5, 0xD6, 0x38, 0xE6, 0x56, 0xA4}};

namespace {

// The text of CLSID_ConnectPage for registry paths. Both must change together, or COM would find a
// key for a class that PageClassObject refuses.
const wchar_t kPageClsid[] = L"{5FC9E7E7-1B62-44BC-8937-C5D638E656A4}";
const wchar_t kPageDescription[] = L"TfrmConnect property page";

class ConnectPage final : public IPropertyPage {
public:
    // Counted in the body, after the members are built: if building the form throws, no destructor
    // runs and the module's count is unchanged.
    ConnectPage() { ObjectCreated(); }
    ~ConnectPage() {
        // The window goes first, because its messages can still reach site_ through Modified.
        view_.reset();
        if (site_) site_->Release();
        ObjectDestroyed();
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPropertyPage)) {
            *out = static_cast<IPropertyPage*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG n = InterlockedDecrement(&refs_);
        if (n == 0) delete this;
        return static_cast<ULONG>(n);
    }

    HRESULT STDMETHODCALLTYPE SetPageSite(IPropertyPageSite* site) override {
        // The new site is referenced before the old one is released, so passing the same site
        // again cannot destroy it. A null site just lets go of the old one.
        if (site) site->AddRef();
        if (site_) site_->Release();
        site_ = site;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Activate(HWND parent, LPCRECT rect, BOOL) override {
        return Guard([&] {
            view_ = std::make_unique<ui::win::FormWindow>(page_, ui::TfrmConnect::kWidth, ui::TfrmConnect::kHeight);
            HWND h = view_->CreateChild(parent);
            page_.dialogs = ui::win::PageDialogsFor(h);
            // The form outlives its window, since Deactivate drops only view_; hence the check
            // inside.
            page_.repaint = [this] {
                if (!view_) return;
                view_->Push();
                UpdateWindow(view_->Handle());
            };
            view_->onMessage = [this](UINT msg, WPARAM wp, LPARAM) {
                // Filling controls from code can raise the same notifications as typing; the
                // Pushing test keeps those from marking the page dirty.
                if (msg != WM_COMMAND || !view_ || view_->Pushing()) return;
                const WORD code = HIWORD(wp);
                if (code == EN_CHANGE || code == BN_CLICKED || code == CBN_SELCHANGE || code == CBN_EDITCHANGE) {
                    Modified();
                }
            };
            if (rect) MoveWindow(h, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
            if (page_.HasObject()) page_.UpdatePropertyPage();
            view_->Push();
            dirty_ = false;
        });
    }
    HRESULT STDMETHODCALLTYPE Deactivate() override {
        view_.reset();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO* info) override {
        if (!info) return E_POINTER;
        // The caller's cb is kept across the clearing of the structure. The clearing also leaves
        // pszTitle null if the allocation below fails.
        const ULONG cb = info->cb;
        *info = PROPPAGEINFO{};
        info->cb = cb;
        const std::u16string& title = page_.caption;
        // The caller frees the title with CoTaskMemFree, as ShowPropertySheet does, so it has to
        // come from the COM task allocator.
        auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((title.size() + 1) * sizeof(wchar_t)));
        if (!copy) return E_OUTOFMEMORY;
        std::copy(title.begin(), title.end(), copy);
        copy[title.size()] = L'\0';
        info->pszTitle = copy;
        info->size = {ui::TfrmConnect::kWidth, ui::TfrmConnect::kHeight};
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetObjects(ULONG count, IUnknown** objects) override {
        // The form holds a plain pointer to the wrapper, so that pointer is cleared before the
        // wrapper is destroyed. A count of 0 leaves the page without an object.
        page_.SetObject(nullptr);
        object_.reset();
        if (!objects) return E_POINTER;
        if (count < 1 || !objects[0]) return S_OK;
        IDispatch* d = nullptr;
        if (FAILED(objects[0]->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d)))) return E_NOINTERFACE;
        object_ = std::make_unique<DispatchObject>(d);
        d->Release();
        page_.SetObject(object_.get());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Show(UINT command) override {
        if (!view_) return E_UNEXPECTED;
        if (command == SW_HIDE) {
            ShowWindow(view_->Handle(), SW_HIDE);
            return S_OK;
        }
        ShowWindow(view_->Handle(), SW_SHOW);
        page_.PropertyPageShow();
        view_->Push();
        dirty_ = false;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Move(LPCRECT rect) override {
        if (!rect) return E_POINTER;
        if (view_) MoveWindow(view_->Handle(), rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE IsPageDirty() override { return dirty_ ? S_OK : S_FALSE; }
    HRESULT STDMETHODCALLTYPE Apply() override {
        // The typed values must be in the form before it updates the object; the Push afterwards
        // shows what the form holds then.
        if (view_) view_->Pull();
        // A failed Apply says so (the page showed why) and answers the host with a failure.
        const bool ok = page_.UpdateObject();
        if (view_) view_->Push();
        dirty_ = false;
        if (ok) NotifyChanged();
        return ok ? S_OK : E_UNEXPECTED;
    }
    HRESULT STDMETHODCALLTYPE Help(LPCOLESTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*) override {
        if (view_ && view_->Handle()) {
            // WS_EX_CONTROLPARENT lets the host's dialog navigation step into the page's controls;
            // S_FALSE leaves the message itself to the host.
            SetWindowLongPtrW(view_->Handle(), GWL_EXSTYLE,
                              GetWindowLongPtrW(view_->Handle(), GWL_EXSTYLE) | WS_EX_CONTROLPARENT);
        }
        return S_FALSE;
    }

    ui::TfrmConnect& Model() { return page_; }

private:
    // Keeps C++ exceptions from crossing the COM boundary; the cause is dropped and the host sees
    // E_UNEXPECTED.
    template <class F>
    HRESULT Guard(F f) {
        try {
            f();
            return S_OK;
        } catch (...) {
            return E_UNEXPECTED;
        }
    }
    void Modified() {
        dirty_ = true;
        if (site_) site_->OnStatusChange(PROPPAGESTATUS_DIRTY);
    }
    // Every property-change listener of the object hears that all its properties changed.
    void NotifyChanged() {
        if (!object_) return;
        IConnectionPointContainer* container = nullptr;
        // An object without connection points has no listeners, which does not make Apply fail.
        if (FAILED(object_->Dispatch()->QueryInterface(IID_IConnectionPointContainer,
                                                       reinterpret_cast<void**>(&container)))) {
            return;
        }
        IConnectionPoint* point = nullptr;
        if (SUCCEEDED(container->FindConnectionPoint(IID_IPropertyNotifySink, &point))) {
            IEnumConnections* list = nullptr;
            if (SUCCEEDED(point->EnumConnections(&list))) {
                CONNECTDATA c;
                while (list->Next(1, &c, nullptr) == S_OK) {
                    IPropertyNotifySink* sink = nullptr;
                    if (SUCCEEDED(c.pUnk->QueryInterface(IID_IPropertyNotifySink, reinterpret_cast<void**>(&sink)))) {
                        sink->OnChanged(DISPID_UNKNOWN);
                        sink->Release();
                    }
                    // Next hands over a reference in pUnk, released here whether or not the sink
                    // interface was found.
                    c.pUnk->Release();
                }
                list->Release();
            }
            point->Release();
        }
        container->Release();
    }

    LONG refs_ = 1;
    IPropertyPageSite* site_ = nullptr;
    ui::TfrmConnect page_;
    std::unique_ptr<DispatchObject> object_;
    std::unique_ptr<ui::win::FormWindow> view_;
    bool dirty_ = false;
};

// The page starts with one reference, held here. After Release, a successful QueryInterface leaves
// the caller's one; a refused iid leaves none and the page deletes itself.
HRESULT CreatePage(REFIID iid, void** out) {
    ConnectPage* page = nullptr;
    try {
        page = new ConnectPage();
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    const HRESULT hr = page->QueryInterface(iid, out);
    page->Release();
    return hr;
}

ClassFactory factory(CreatePage);

}  // namespace

HRESULT PageClassObject(REFCLSID clsid, REFIID iid, void** out) {
    if (!IsEqualCLSID(clsid, CLSID_ConnectPage)) return CLASS_E_CLASSNOTAVAILABLE;
    return factory.QueryInterface(iid, out);
}

bool RegisterPage(const std::wstring& modulePath) {
    std::wstring path = modulePath;
    if (path.find(L' ') != std::wstring::npos) {
        wchar_t shortPath[MAX_PATH];
        // A result of 0 is a failure and one of MAX_PATH or more means the buffer was too small;
        // in both cases the long path is kept.
        const DWORD n = GetShortPathNameW(modulePath.c_str(), shortPath, MAX_PATH);
        if (n > 0 && n < MAX_PATH) path = shortPath;
    }
    const std::wstring key = std::wstring(L"CLSID\\") + kPageClsid;
    return SetKey(key, nullptr, kPageDescription) && SetKey(key + L"\\InprocServer32", nullptr, path);
}

bool UnregisterPage() {
    const LONG rc = RegDeleteTreeW(HKEY_CLASSES_ROOT, (std::wstring(L"CLSID\\") + kPageClsid).c_str());
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

HRESULT GetPages(CAUUID* pages) {
    if (!pages) return E_POINTER;
    // cElems stays 0 until the array exists, so a failed allocation leaves an empty list. The
    // caller frees the array with CoTaskMemFree.
    pages->cElems = 0;
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (!pages->pElems) return E_OUTOFMEMORY;
    pages->cElems = 1;
    pages->pElems[0] = CLSID_ConnectPage;
    return S_OK;
}

}  // namespace skalor::com
