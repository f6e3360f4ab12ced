// The driver's own property sheet: a modal dialog with one tab that hosts the connection page for one
// object, with OK, Cancel and Apply; and the host that ShowProperties uses on Windows.
#include <windows.h>
#include <commctrl.h>
#include <ocidl.h>

#include <memory>
#include <vector>

#include "com/dispatch_object.h"
#include "com/property_page.h"
#include "driver/properties_dialog.h"
#include "platform/message_box.h"
#include "skalor_idl.h"
#include "ui/connect_page.h"
#include "ui/win32/form_window.h"

namespace skalor::com {

namespace {

constexpr int kDesignWidth = 287, kDesignHeight = 176, kPanelHeight = 41;
constexpr int kTabsWidth = 273, kTabsHeight = 126;

struct Sheet {
    // The page's size decides the dialog's, as the design sizes it around the page.
    explicit Sheet(SIZE page, const std::u16string& title) {
        // The tabs grow by what the page exceeds the designed tab sheet of 265 x 98, and the rest
        // follows. A page of 300 x 200 gives tabs of 308 x 204 and a dialog of 324 x 249; shift is
        // then 37 and panel 208, so Button1 lands at 83, 216 and the buttons keep their distance
        // from the right edge.
        const int sheetWidth = kTabsWidth - 8, sheetHeight = kTabsHeight - 28;  // the tab sheet inside the tabs
        tabsWidth = kTabsWidth + page.cx - sheetWidth;
        tabsHeight = kTabsHeight + page.cy - sheetHeight - 24;
        width = tabsWidth + 16;
        height = tabsHeight + kPanelHeight + 4;
        // Stored before layout is built, because the tab's entry takes a pointer into this member
        // rather than into the caller's string.
        tabTitle = title;
        const int shift = width - kDesignWidth;
        const int panel = height - kPanelHeight;
        layout = {
            {"PageControl1", ui::Kind::Tabs, 8, 8, tabsWidth, tabsHeight, tabTitle.c_str()},
            {"Panel1", ui::Kind::Frame, 0, panel, width, kPanelHeight},
            {"Button1", ui::Kind::Button, 46 + shift, panel + 8, 75, 25, u"ОК"},
            {"Button2", ui::Kind::Button, 126 + shift, panel + 8, 75, 25, u"Отмена"},
            {"Button3", ui::Kind::Button, 206 + shift, panel + 8, 75, 25, u"Применить"},
        };
    }
    int tabsWidth, tabsHeight, width, height;
    std::u16string tabTitle;
    std::vector<ui::ControlSpec> layout;
};

// Turns the three buttons into calls of the page and a modal result, 1 for OK and 2 for Cancel.
// The page is borrowed: ShowPropertySheet holds the reference and releases it after the dialog.
class TForm1 : public ui::Form {
public:
    TForm1(const Sheet& sheet, IPropertyPage* page) : Form(sheet.layout), page_(page) {
        caption = u"Настройка свойств";
        On("Button1", ui::Event::Click, [this] {
            if (Apply()) modalResult = 1;  // a failed Apply keeps the sheet open; the page said why
        });
        On("Button3", ui::Event::Click, [this] { Apply(); });
        On("Button2", ui::Event::Click, [this] {
            // While an Apply is waiting its messages still run, so a Cancel clicked then is
            // ignored; closing would take the page away under the running call.
            if (!applying_) modalResult = 2;
        });
    }
    bool applied = false;

private:
    bool Apply() {
        // Without a page there is nothing to apply, so OK sets no result and leaves the sheet
        // open.
        if (!page_ || applying_) return false;
        // The page's connect waits with the thread's messages running: no second Apply meanwhile.
        applying_ = true;
        const bool ok = SUCCEEDED(page_->Apply());
        applying_ = false;
        // One success is remembered, even if a later Apply fails or the user then cancels.
        applied = applied || ok;
        return ok;
    }
    IPropertyPage* page_;
    bool applying_ = false;
};

}  // namespace

// Plays the host's part for the page: create it, size the dialog from its page info, activate it
// inside the tab, run the dialog, then take it down. The object must not be null; the extra
// reference keeps it alive while the dialog runs.
bool ShowPropertySheet(IUnknown* object) {
    object->AddRef();
    IPropertyPage* page = nullptr;
    PROPPAGEINFO info{};
    info.cb = sizeof info;
    SIZE size{ui::TfrmConnect::kWidth, ui::TfrmConnect::kHeight};
    std::u16string title = u"TabSheet1";
    const HRESULT created = CoCreateInstance(CLSID_ConnectPage, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                             IID_IPropertyPage, reinterpret_cast<void**>(&page));
    // After the message the sheet still opens, with an empty tab, and the result is false.
    if (FAILED(created)) {
        page = nullptr;
        platform::ShowMessageBox(u"Страница свойств не зарегистрирована");
    } else {
        page->GetPageInfo(&info);
        if (info.pszTitle) {
            title.assign(reinterpret_cast<const char16_t*>(info.pszTitle));
            CoTaskMemFree(info.pszTitle);
        }
        // A page that reports no usable size gets the form's own dimensions.
        if (info.size.cx > 0 && info.size.cy > 0) size = info.size;
    }
    Sheet sheet(size, title);
    TForm1 form(sheet, page);
    ui::win::FormWindow view(form, sheet.width, sheet.height);
    HWND window = view.CreatePopup(nullptr);
    HWND tabs = view.Control("PageControl1");
    // The rectangle starts as the whole tab control and AdjustRect shrinks it to the area below
    // the tabs. It is relative to the control, which the layout puts at 8, 8; hence the 8 added to
    // left and top below.
    RECT area{0, 0, sheet.tabsWidth, sheet.tabsHeight};
    TabCtrl_AdjustRect(tabs, FALSE, &area);
    HWND tabSheet = CreateWindowExW(WS_EX_CONTROLPARENT, WC_STATICW, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN,
                                    8 + area.left, 8 + area.top, area.right - area.left, area.bottom - area.top,
                                    window, nullptr, nullptr, nullptr);
    // The tab sheet and the tab control are siblings, so it is raised to keep the control from
    // covering it.
    SetWindowPos(tabSheet, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    if (page) {
        RECT r{0, 0, size.cx, size.cy};
        // Show fails with E_UNEXPECTED while the page has no window, so Activate comes first; Show
        // comes last so that the page already has its object.
        page->Activate(tabSheet, &r, FALSE);
        IUnknown* objects[] = {object};
        page->SetObjects(1, objects);
        page->Show(SW_SHOWNORMAL);
    }
    view.RunModal(nullptr);
    if (page) {
        // The page's window is destroyed here while its parent still exists; the dialog itself
        // goes when view leaves scope.
        page->Deactivate();
        page->Release();
    }
    object->Release();
    return form.applied;
}

void InstallPropertiesHost() {
    // A local static is initialised once even with several threads calling, so later calls do
    // nothing.
    static const bool installed = [] {
        SetPropertiesHost({[]() -> std::unique_ptr<LateBound> {
                           IDispatch* d = nullptr;
                           const HRESULT hr = CoCreateInstance(CLSID_Skalor, nullptr,
                                                               CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                                               IID_IDispatch, reinterpret_cast<void**>(&d));
                           if (FAILED(hr)) throw AutomationError("The settings object cannot be created");
                           auto o = std::make_unique<DispatchObject>(d);
                           d->Release();
                           return o;
                       },
                       [](LateBound& o) {
                           // Only a DispatchObject carries an IDispatch to show; another kind of
                           // LateBound gives false and no sheet.
                           auto* d = dynamic_cast<DispatchObject*>(&o);
                           return d && ShowPropertySheet(d->Dispatch());
                       }});
        return true;
    }();
    (void)installed;
}

}  // namespace skalor::com
