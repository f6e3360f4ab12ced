/*
 * Shows a Form model as a Win32 window and keeps the two in step. CreateControls builds the
 * windows from the model's layout and tags them with their names; SpecOf uses the tag to lead a
 * message back to its layout entry. User actions mostly run as Pull, a call on the model, then
 * Push, so the model's handlers see what was typed and their changes reach the screen. Push holds
 * pushing_ set, because its own changes raise the same notifications as the user's. RunModal pumps
 * messages until the model has a modalResult.
 */
#include "ui/win32/form_window.h"

#include <commctrl.h>

#include <algorithm>
#include <mutex>

namespace skalor::ui::win {

namespace {

const wchar_t kClass[] = L"SkalorForm";
const wchar_t kNameProp[] = L"SkalorName";
const UINT_PTR kSubclassId = 1;

// Guards modalHook only; RunModal copies the hook under it and calls the copy unlocked, so a hook
// may itself call SetModalHook.
std::mutex hookMutex;
std::function<void(HWND, Form&)> modalHook;

const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
// Copies unit by unit, which keeps surrogate pairs intact because both types hold 16-bit units on
// Windows.
std::u16string U(const std::wstring& s) { return std::u16string(s.begin(), s.end()); }

std::u16string WindowText(HWND h) {
    const int n = GetWindowTextLengthW(h);
    // One unit more than the text, for the terminator that GetWindowTextW writes: a text of 5
    // needs 6, and the resize below drops the last again.
    std::wstring s(static_cast<size_t>(n) + 1, L'\0');
    GetWindowTextW(h, s.data(), n + 1);
    s.resize(static_cast<size_t>(n));
    return U(s);
}

// Writing equal text is avoided because SetWindowTextW moves an edit's caret to the start and
// raises a change notification; a Push during typing would disturb the user.
void SetTextIfOther(HWND h, const std::u16string& text) {
    if (WindowText(h) != text) SetWindowTextW(h, W(text));
}

HINSTANCE Instance() {
    HMODULE m = nullptr;
    // Looks up the module that contains this very function, so the class and windows belong to the
    // right instance even when the code sits in a DLL. The reference count stays as it was, so the
    // handle needs no release.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&Instance), &m);
    return m;
}

void RegisterOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES | ICC_TAB_CLASSES | ICC_LISTVIEW_CLASSES |
                                                 ICC_UPDOWN_CLASS | ICC_ANIMATE_CLASS | ICC_STANDARD_CLASSES};
        InitCommonControlsEx(&icc);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_DBLCLKS;
        // The class starts with the default procedure; FormWindow::Proc goes in only after
        // creation, when the window's user data points to its object.
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = Instance();
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        // Windows takes a system colour index plus one in place of a brush handle here.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = kClass;
        RegisterClassExW(&wc);
    });
}

struct Column {
    std::u16string head;
    int width;
};
// Reads one column per caption line, as heading, bar and width: "Name|120" gives the heading Name
// at 120 pixels. Without a bar, or with a width that is not a number, the column gets 100.
std::vector<Column> Columns(const char16_t* caption) {
    std::vector<Column> out;
    for (auto& line : SplitLines(caption)) {
        const size_t bar = line.find(u'|');
        int width = 100;
        if (bar != std::u16string::npos) {
            int32_t w = 0;
            if (TryStrToInt(line.substr(bar + 1), w)) width = w;
            line.resize(bar);
        }
        out.push_back({line, width});
    }
    return out;
}

}  // namespace

std::string ControlName(HWND control) {
    // The property holds a 16-bit atom number dressed as a handle, not a real handle. A window
    // without the property gives 0 and so an empty name.
    const ATOM atom = static_cast<ATOM>(reinterpret_cast<UINT_PTR>(GetPropW(control, kNameProp)));
    if (!atom) return {};
    char name[128] = {};
    GlobalGetAtomNameA(atom, name, sizeof name);
    return name;
}

namespace {

struct ControlSearch {
    std::string_view name;
    HWND found;
};

BOOL CALLBACK MatchControl(HWND h, LPARAM lp) {
    auto* s = reinterpret_cast<ControlSearch*>(lp);
    if (ControlName(h) == s->name) {
        s->found = h;
        // FALSE ends the enumeration at the first match; TRUE below lets it go on.
        return FALSE;
    }
    return TRUE;
}

}  // namespace

HWND FindControl(HWND form, std::string_view name) {
    // The form's own controls first: a hosted page may carry the same names (the sheet's and the page's
    // Button1).
    for (HWND c = GetWindow(form, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (ControlName(c) == name) return c;
    }
    // Only when no direct child matches are deeper descendants searched, such as the controls of a
    // hosted page.
    ControlSearch search{name, nullptr};
    EnumChildWindows(form, &MatchControl, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void SetModalHook(std::function<void(HWND, Form&)> hook) {
    std::lock_guard<std::mutex> lock(hookMutex);
    modalHook = std::move(hook);
}

FormWindow::FormWindow(Form& model, int w, int h, int fontHeight)
    : model_(model), width_(w), height_(h), fontHeight_(fontHeight) {
    RegisterOnce();
    font_ = CreateFontW(fontHeight, 0, 0, 0, FW_NORMAL, 0, 0, 0, RUSSIAN_CHARSET, 0, 0, 0, 0, L"MS Sans Serif");
    linkFont_ = CreateFontW(fontHeight, 0, 0, 0, FW_BOLD, 0, TRUE, 0, RUSSIAN_CHARSET, 0, 0, 0, 0, L"MS Sans Serif");
    face_ = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    white_ = CreateSolidBrush(RGB(255, 255, 255));
}

FormWindow::~FormWindow() {
    // The window goes before the fonts and brushes, as its controls still use them until then.
    // IsWindow covers a window already destroyed, for example together with its parent.
    if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
    DeleteObject(font_);
    DeleteObject(linkFont_);
    DeleteObject(face_);
    DeleteObject(white_);
}

HWND FormWindow::CreateChild(HWND parent) {
    hwnd_ = CreateWindowExW(WS_EX_CONTROLPARENT, kClass, W(model_.caption), WS_CHILD, 0, 0, width_,
                            height_, parent, nullptr, Instance(), nullptr);
    // The user data must be in place before the procedure is switched, since Proc finds its object
    // there; it passes messages to the default handling while the pointer is null.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Proc));
    CreateControls();
    Push();
    return hwnd_;
}

HWND FormWindow::CreatePopup(HWND owner) {
    const DWORD style = WS_POPUP | WS_CAPTION | DS_MODALFRAME | (model_.closeBox ? WS_SYSMENU : 0);
    const DWORD ex = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
    RECT r{0, 0, width_, height_};
    // width_ and height_ are the client area the layout is drawn for; this enlarges them by the
    // caption and borders of the same styles that the creation call uses.
    AdjustWindowRectEx(&r, style, FALSE, ex);
    const int w = r.right - r.left, h = r.bottom - r.top;
    RECT area{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    // Centres the window in the work area, which leaves out the taskbar: an area from 0 to 1920
    // and a window 600 wide give x = 660.
    const int x = area.left + (area.right - area.left - w) / 2, y = area.top + (area.bottom - area.top - h) / 2;
    hwnd_ = CreateWindowExW(ex, kClass, W(model_.caption), style, x, y, w, h, owner, nullptr, Instance(), nullptr);
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Proc));
    CreateControls();
    Push();
    return hwnd_;
}

int FormWindow::RunModal(HWND owner) {
    model_.modalResult = 0;
    if (!hwnd_) CreatePopup(owner);
    // Remembers whether the owner was enabled, so that an owner already disabled by an outer modal
    // window is not enabled too early on return.
    const bool ownerEnabled = owner && IsWindowEnabled(owner);
    if (ownerEnabled) EnableWindow(owner, FALSE);
    modal_ = true;
    ShowWindow(hwnd_, SW_SHOWNORMAL);
    UpdateWindow(hwnd_);
    if (onShow) onShow();
    Push();
    std::function<void(HWND, Form&)> hook;
    {
        std::lock_guard<std::mutex> lock(hookMutex);
        hook = modalHook;
    }
    // Runs after the first full Push, on the thread that shows the form; if it leaves a
    // modalResult in the model, the loop below does not start.
    if (hook) hook(hwnd_, model_);
    MSG msg;
    while (model_.modalResult == 0 && IsWindow(hwnd_)) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            // The quit message taken here was meant for the whole thread, so it is posted again
            // for the outer message loop, with its exit code.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (got < 0) break;
        // Handles the dialog keys, such as Tab between controls; Escape comes back to Handle as a
        // WM_COMMAND with IDCANCEL and no control. Only what it does not take is dispatched here.
        if (!IsDialogMessageW(hwnd_, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    modal_ = false;
    // The owner must be enabled before this window hides, or Windows would look for another window
    // to activate, possibly one of another program.
    if (ownerEnabled) EnableWindow(owner, TRUE);
    if (IsWindow(hwnd_)) ShowWindow(hwnd_, SW_HIDE);
    if (owner) SetActiveWindow(owner);
    // A loop left through a quit message, an error or a destroyed window counts like the close
    // box, so callers do not get 0.
    if (model_.modalResult == 0) model_.modalResult = 2;
    return model_.modalResult;
}

HWND FormWindow::Control(std::string_view name) const {
    auto it = controls_.find(name);
    return it == controls_.end() ? nullptr : it->second;
}

// A parent is written as the tab control's name, a colon and a page index: "Pages:2" shows the
// control only while item of Pages is 2. A control without a parent does not depend on tabs.
bool FormWindow::OnCurrentTab(const ControlSpec& s) const {
    if (!s.parent) return true;
    const std::string_view p = s.parent;
    const size_t colon = p.find(':');
    const std::string tabs(p.substr(0, colon));
    const int index = std::atoi(std::string(p.substr(colon + 1)).c_str());
    return model_[tabs].item == index;
}

const ControlSpec* FormWindow::SpecOf(HWND control, int* radioItem) const {
    std::string name = ControlName(control);
    const size_t colon = name.find(':');
    // Parts of a composite control carry a suffix: "Mode:1" is cut to "Mode" and sets radioItem to
    // 1, so a radio button leads to its group's entry. Without a colon radioItem keeps the
    // caller's value.
    if (colon != std::string::npos) {
        if (radioItem) *radioItem = std::atoi(name.c_str() + colon + 1);
        name.resize(colon);
    }
    for (const ControlSpec& s : model_.Layout()) {
        if (name == s.name) return &s;
    }
    return nullptr;
}

void FormWindow::CreateControls() {
    auto make = [&](const wchar_t* cls, const std::u16string& text, DWORD style, DWORD ex, int x, int y, int w, int h,
                    const std::string& name) {
        HWND c = CreateWindowExW(ex, cls, W(text), WS_CHILD | WS_CLIPSIBLINGS | style, x, y, w, h, hwnd_, nullptr,
                                 Instance(), nullptr);
        // A new control starts with the system font, so the form's font is sent to it here; links
        // replace it afterwards with their own.
        SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        SetPropW(c, kNameProp, reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(GlobalAddAtomA(name.c_str()))));
        // The object itself is the subclass data, through which ControlProc reaches the model; it
        // must therefore outlive the control.
        SetWindowSubclass(c, &ControlProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
        return c;
    };
    for (const ControlSpec& s : model_.Layout()) {
        const std::u16string caption = s.caption ? s.caption : u"";
        HWND c = nullptr;
        switch (s.kind) {
        case Kind::Label: {
            // A label is as wide as its design text needs in the font at hand.
            int w = s.w;
            if (!caption.empty()) {
                HDC dc = GetDC(hwnd_);
                HGDIOBJ old = SelectObject(dc, font_);
                SIZE size{};
                GetTextExtentPoint32W(dc, W(caption), static_cast<int>(caption.size()), &size);
                // The old font goes back before the device context is released, as a context must
                // not be given up with a foreign font selected.
                SelectObject(dc, old);
                ReleaseDC(hwnd_, dc);
                w = std::max(w, static_cast<int>(size.cx) + 2);
            }
            c = make(WC_STATICW, caption, SS_LEFT | SS_NOPREFIX, 0, s.x, s.y, w, s.h, s.name);
            break;
        }
        case Kind::Link: {
            HDC dc = GetDC(hwnd_);
            // Measured in the bold font the link is shown with; the normal font would give too
            // small a width and cut the text.
            HGDIOBJ old = SelectObject(dc, linkFont_);
            SIZE size{};
            GetTextExtentPoint32W(dc, W(caption), static_cast<int>(caption.size()), &size);
            SelectObject(dc, old);
            ReleaseDC(hwnd_, dc);
            c = make(WC_STATICW, caption, SS_LEFTNOWORDWRAP | SS_NOTIFY | SS_NOPREFIX, 0, s.x, s.y,
                     std::max(s.w, static_cast<int>(size.cx) + 2), s.h, s.name);
            SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(linkFont_), FALSE);
            break;
        }
        case Kind::Frame:
            // A group box draws a gap for its heading, so a frame without a caption uses a plain
            // etched rectangle instead.
            c = caption.empty() ? make(WC_STATICW, u"", SS_ETCHEDFRAME, 0, s.x, s.y, s.w, s.h, s.name)
                                : make(WC_BUTTONW, caption, BS_GROUPBOX, 0, s.x, s.y, s.w, s.h, s.name);
            break;
        case Kind::Panel:
            c = make(WC_STATICW, u"", SS_WHITERECT, WS_EX_STATICEDGE, s.x, s.y, s.w, s.h, s.name);
            break;
        case Kind::Image:
            c = make(WC_STATICW, u"", SS_ICON | SS_CENTERIMAGE, 0, s.x, s.y, s.w, s.h, s.name);
            SendMessageW(c, STM_SETICON,
                         reinterpret_cast<WPARAM>(LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_INFORMATION))), 0);
            break;
        case Kind::Rule:
            c = make(WC_STATICW, u"", SS_BLACKRECT, 0, s.x, s.y, s.w, s.h, s.name);
            break;
        case Kind::Button:
            c = make(WC_BUTTONW, caption, BS_PUSHBUTTON | WS_TABSTOP, 0, s.x, s.y, s.w, s.h, s.name);
            break;
        case Kind::Check:
            c = make(WC_BUTTONW, caption, BS_AUTOCHECKBOX | WS_TABSTOP, 0, s.x, s.y, s.w, s.h, s.name);
            break;
        case Kind::Edit:
        case Kind::Password:
        case Kind::ReadOnly:
        case Kind::Memo: {
            DWORD style = ES_AUTOHSCROLL;
            if (s.kind == Kind::Password) style |= ES_PASSWORD;
            if (s.kind == Kind::ReadOnly) style |= ES_READONLY;
            else style |= WS_TABSTOP;
            // Replaces the style built so far rather than adding to it, so a memo has neither
            // horizontal scrolling nor a tab stop.
            if (s.kind == Kind::Memo) style = ES_MULTILINE | ES_READONLY;
            c = make(WC_EDITW, caption, style, s.kind == Kind::Memo ? 0 : WS_EX_CLIENTEDGE, s.x, s.y, s.w, s.h, s.name);
            if (s.kind == Kind::Password) SendMessageW(c, EM_SETPASSWORDCHAR, L'*', 0);
            if (s.maxLength) SendMessageW(c, EM_LIMITTEXT, static_cast<WPARAM>(s.maxLength), 0);
            break;
        }
        case Kind::ComboList:
        case Kind::ComboEdit:
            // The height of 200 includes the dropped-down list; the closed field takes its height
            // from the font.
            c = make(WC_COMBOBOXW, u"",
                     (s.kind == Kind::ComboList ? CBS_DROPDOWNLIST : CBS_DROPDOWN | CBS_AUTOHSCROLL) | WS_VSCROLL |
                         WS_TABSTOP,
                     0, s.x, s.y, s.w, 200, s.name);
            break;
        case Kind::Spin: {
            c = make(WC_EDITW, u"", ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE, s.x, s.y, s.w, s.h, s.name);
            if (s.maxLength) SendMessageW(c, EM_LIMITTEXT, static_cast<WPARAM>(s.maxLength), 0);
            // The arrows write their number into the edit as text, so a click on them arrives as
            // EN_CHANGE, like typing, and needs no path of its own. They are created without make
            // and so do not pass through ControlProc.
            HWND up = CreateWindowExW(0, UPDOWN_CLASSW, nullptr,
                                      WS_CHILD | UDS_ALIGNRIGHT | UDS_SETBUDDYINT | UDS_ARROWKEYS | UDS_NOTHOUSANDS, 0,
                                      0, 0, 0, hwnd_, nullptr, Instance(), nullptr);
            SetPropW(up, kNameProp,
                     reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(GlobalAddAtomA((std::string(s.name) + ":up").c_str()))));
            SendMessageW(up, UDM_SETBUDDY, reinterpret_cast<WPARAM>(c), 0);
            SendMessageW(up, UDM_SETRANGE32, static_cast<WPARAM>(s.lo), static_cast<LPARAM>(s.hi));
            // Kept in the radio map under "name:up", so that Push can show and enable the arrows
            // along with their edit field.
            radios_[std::string(s.name) + ":up"] = {up};
            break;
        }
        case Kind::Radio: {
            auto lines = SplitLines(caption);
            c = make(WC_BUTTONW, lines.empty() ? u"" : lines[0], BS_GROUPBOX, 0, s.x, s.y, s.w, s.h, s.name);
            for (size_t i = 1; i < lines.size(); ++i) {
                // WS_GROUP on the first button only makes them one group, within which Windows
                // clears the others when one is chosen.
                HWND r = make(WC_BUTTONW, lines[i], BS_AUTORADIOBUTTON | WS_TABSTOP | (i == 1 ? WS_GROUP : 0), 0,
                              s.x + 8, s.y + 16 + static_cast<int>(i - 1) * 17, s.w - 16, 17,
                              std::string(s.name) + ":" + std::to_string(i - 1));
                radios_[s.name].push_back(r);
            }
            break;
        }
        case Kind::List:
        case Kind::CheckList: {
            c = make(WC_LISTVIEWW, u"", LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_TABSTOP, WS_EX_CLIENTEDGE,
                     s.x, s.y, s.w, s.h, s.name);
            ListView_SetExtendedListViewStyle(
                c, LVS_EX_FULLROWSELECT | (s.kind == Kind::CheckList ? LVS_EX_CHECKBOXES : 0));
            int i = 0;
            for (const Column& col : Columns(s.caption)) {
                LVCOLUMNW lc{};
                lc.mask = LVCF_TEXT | LVCF_WIDTH;
                lc.cx = col.width;
                lc.pszText = const_cast<wchar_t*>(W(col.head));
                ListView_InsertColumn(c, i++, &lc);
            }
            break;
        }
        case Kind::Tabs: {
            c = make(WC_TABCONTROLW, u"", WS_TABSTOP, 0, s.x, s.y, s.w, s.h, s.name);
            int i = 0;
            for (const auto& line : SplitLines(caption)) {
                TCITEMW t{};
                t.mask = TCIF_TEXT;
                t.pszText = const_cast<wchar_t*>(W(line));
                TabCtrl_InsertItem(c, i++, &t);
            }
            break;
        }
        case Kind::Animation:
            c = make(ANIMATE_CLASSW, u"", ACS_CENTER | ACS_TRANSPARENT, 0, s.x, s.y, s.w, s.h, s.name);
            break;
        }
        controls_[s.name] = c;
    }
    // Later controls lie above earlier ones, so that a frame or a page control never hides its contents.
    auto raise = [](HWND h) { SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE); };
    // Going through the layout in order leaves its last control on top; radio buttons and arrows
    // follow directly after the control they belong to, or it would cover them.
    for (const ControlSpec& s : model_.Layout()) {
        raise(Control(s.name));
        if (auto it = radios_.find(s.name); it != radios_.end()) {
            for (HWND r : it->second) raise(r);
        }
        if (auto it = radios_.find(std::string(s.name) + ":up"); it != radios_.end()) raise(it->second[0]);
    }
}

void FormWindow::Push() {
    if (!hwnd_) return;
    // While this is set, Event, Handle and the focus handling ignore notifications; otherwise
    // writing a text here would come back as a user's change and start another round.
    pushing_ = true;
    SetTextIfOther(hwnd_, model_.caption);
    for (const ControlSpec& s : model_.Layout()) {
        HWND h = Control(s.name);
        if (!h) continue;
        // The type needs its namespace here, because the method FormWindow::Control hides its name
        // within the class.
        const ui::Control& c = model_[s.name];
        const bool shown = c.visible && OnCurrentTab(s);
        switch (s.kind) {
        case Kind::ComboList:
        case Kind::ComboEdit: {
            auto& items = shownItems_[s.name];
            // The list is refilled only when its items differ from those last shown, since a reset
            // also drops the selection and the typed text.
            if (items != c.items) {
                SendMessageW(h, CB_RESETCONTENT, 0, 0);
                for (const auto& it : c.items) SendMessageW(h, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(W(it)));
                items = c.items;
            }
            if (SendMessageW(h, CB_GETCURSEL, 0, 0) != c.item) SendMessageW(h, CB_SETCURSEL, static_cast<WPARAM>(c.item), 0);
            // The text comes after the selection, because CB_SETCURSEL rewrites the edit field
            // too.
            if (s.kind == Kind::ComboEdit) SetTextIfOther(h, c.text);
            break;
        }
        case Kind::Spin:
            // A text kept in the model wins over the number, so a half-typed or out-of-range entry
            // is not replaced while the user is still typing.
            SetTextIfOther(h, c.text.empty() ? IntToStr(c.value) : c.text);
            if (auto it = radios_.find(std::string(s.name) + ":up"); it != radios_.end()) {
                ShowWindow(it->second[0], shown ? SW_SHOWNA : SW_HIDE);
                EnableWindow(it->second[0], c.enabled);
                SendMessageW(it->second[0], UDM_SETPOS32, 0, c.value);
            }
            break;
        case Kind::Check:
            SetTextIfOther(h, c.text);
            SendMessageW(h, BM_SETCHECK, c.checked ? BST_CHECKED : BST_UNCHECKED, 0);
            break;
        case Kind::Radio: {
            SetTextIfOther(h, c.text);
            auto& items = radios_[s.name];
            for (size_t i = 0; i < items.size(); ++i) {
                SendMessageW(items[i], BM_SETCHECK, static_cast<int>(i) == c.item ? BST_CHECKED : BST_UNCHECKED, 0);
                ShowWindow(items[i], shown ? SW_SHOWNA : SW_HIDE);
                EnableWindow(items[i], c.enabled);
            }
            break;
        }
        case Kind::List:
        case Kind::CheckList: {
            auto& rows = shownRows_[s.name];
            // Compares the cells only. Check marks and selection are applied row by row below, so
            // ticking a box does not rebuild the list and make it flicker.
            const bool sameCells = rows.size() == c.rows.size() &&
                                   std::equal(rows.begin(), rows.end(), c.rows.begin(),
                                              [](const Row& a, const Row& b) { return a.cells == b.cells; });
            if (!sameCells) {
                ListView_DeleteAllItems(h);
                for (size_t i = 0; i < c.rows.size(); ++i) {
                    const auto& cells = c.rows[i].cells;
                    LVITEMW item{};
                    item.mask = LVIF_TEXT;
                    item.iItem = static_cast<int>(i);
                    std::u16string first = cells.empty() ? u"" : cells[0];
                    item.pszText = const_cast<wchar_t*>(W(first));
                    ListView_InsertItem(h, &item);
                    for (size_t j = 1; j < cells.size(); ++j) {
                        ListView_SetItemText(h, static_cast<int>(i), static_cast<int>(j), const_cast<wchar_t*>(W(cells[j])));
                    }
                }
            }
            for (size_t i = 0; i < c.rows.size(); ++i) {
                if (s.kind == Kind::CheckList) ListView_SetCheckState(h, static_cast<int>(i), c.rows[i].checked);
                const UINT want = static_cast<int>(i) == c.item ? LVIS_SELECTED | LVIS_FOCUSED : 0;
                // The state is written only where the selection differs; with item at -1 no row is
                // wanted, so a selected one is cleared.
                if ((ListView_GetItemState(h, static_cast<int>(i), LVIS_SELECTED) & LVIS_SELECTED) != (want & LVIS_SELECTED)) {
                    ListView_SetItemState(h, static_cast<int>(i), want, LVIS_SELECTED | LVIS_FOCUSED);
                }
            }
            rows = c.rows;
            // After a change of contents the last row is scrolled into view, so rows added at the
            // end, as the searches do, stay visible.
            if (!sameCells && !c.rows.empty()) ListView_EnsureVisible(h, static_cast<int>(c.rows.size()) - 1, FALSE);
            break;
        }
        case Kind::Tabs:
            if (TabCtrl_GetCurSel(h) != c.item) TabCtrl_SetCurSel(h, c.item);
            break;
        case Kind::Animation:
            break;
        default:
            SetTextIfOther(h, c.text);
        }
        // EnableWindow is called only on a change; IsWindowEnabled returns an integer, hence the
        // cast before the comparison.
        if (static_cast<bool>(IsWindowEnabled(h)) != c.enabled) EnableWindow(h, c.enabled);
        ShowWindow(h, shown ? SW_SHOWNA : SW_HIDE);
    }
    pushing_ = false;
}

// Takes over what the user can change without a call on the model: texts, combo choices and check
// marks in lists. Check boxes, radio groups, spins, tabs and row selection reach the model through
// its setters in Handle instead.
void FormWindow::Pull() {
    for (const ControlSpec& s : model_.Layout()) {
        HWND h = Control(s.name);
        if (!h) continue;
        ui::Control& c = model_[s.name];
        switch (s.kind) {
        case Kind::Edit:
        case Kind::Password:
        case Kind::ComboEdit:
            c.text = WindowText(h);
            if (s.kind == Kind::ComboEdit) c.item = static_cast<int>(SendMessageW(h, CB_GETCURSEL, 0, 0));
            break;
        case Kind::ComboList:
            c.item = static_cast<int>(SendMessageW(h, CB_GETCURSEL, 0, 0));
            break;
        case Kind::List:
        case Kind::CheckList:
            if (s.kind == Kind::CheckList) {
                for (size_t i = 0; i < c.rows.size(); ++i) c.rows[i].checked = ListView_GetCheckState(h, static_cast<int>(i)) != 0;
                shownRows_[s.name] = c.rows;
            }
            break;
        default:
            break;
        }
    }
}

void FormWindow::Event(const std::string& name, ui::Event event) {
    // Must come before Pull, since in the middle of a Push some controls still show old values,
    // which would overwrite the model's new ones.
    if (pushing_) return;
    Pull();
    model_.Fire(name, event);
    Push();
}

LRESULT CALLBACK FormWindow::Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<FormWindow*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    if (!self) return DefWindowProcW(h, msg, wp, lp);
    return self->Handle(msg, wp, lp);
}

LRESULT CALLBACK FormWindow::ControlProc(HWND h, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR data) {
    auto* self = reinterpret_cast<FormWindow*>(data);
    if (msg == WM_CHAR && self->model_.keyFilter) {
        const std::string name = ControlName(h);
        // Returning here swallows the character, so the edit neither shows it nor reports a
        // change.
        if (!self->model_.keyFilter(name, static_cast<char16_t>(wp))) return 0;
    }
    if (msg == WM_KILLFOCUS && !self->pushing_) {
        const ControlSpec* s = self->SpecOf(h);
        if (s && s->kind == Kind::Spin) {
            ui::Control& c = self->model_[s->name];
            int32_t v = c.lo;
            // Leaving the field settles it: a text that is no number falls back to the lower
            // bound, so "abc" in a field starting at 1 becomes 1. The Push then replaces the typed
            // text.
            if (!TryStrToInt(WindowText(h), v)) v = c.lo;
            self->model_.SetSpin(s->name, v);
            self->Push();
        } else if (s) {
            self->Event(s->name, ui::Event::Exit);
        }
    }
    if (msg == WM_SETCURSOR) {
        const ControlSpec* s = self->SpecOf(h);
        if (s && s->kind == Kind::Link) {
            SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_HAND)));
            // TRUE ends the handling of the message; passing it on would let the default handling
            // set the arrow again.
            return TRUE;
        }
    }
    return DefSubclassProc(h, msg, wp, lp);
}

LRESULT FormWindow::Handle(UINT msg, WPARAM wp, LPARAM lp) {
    // The observer sees the message before the form handles it and cannot stop it, as the handling
    // goes on in either case.
    if (onMessage) onMessage(msg, wp, lp);
    switch (msg) {
    case WM_COMMAND: {
        HWND c = reinterpret_cast<HWND>(lp);
        const WORD code = HIWORD(wp);
        if (!c) {
            // No control handle means a keyboard command such as Escape. It closes the form only
            // if it runs modally and has a close box, in line with WM_CLOSE below.
            if (LOWORD(wp) == IDCANCEL && modal_ && model_.closeBox) model_.modalResult = 2;
            return 0;
        }
        int radioItem = -1;
        const ControlSpec* s = SpecOf(c, &radioItem);
        if (!s || pushing_) return 0;
        switch (s->kind) {
        case Kind::Button:
            if (code == BN_CLICKED) Event(s->name, ui::Event::Click);
            break;
        case Kind::Check:
            if (code == BN_CLICKED) {
                Pull();
                // The box has already toggled itself when the click is reported, so its new state
                // is read from the control. The Pull before it gives the model the other fields'
                // latest input.
                model_.SetChecked(s->name, SendMessageW(c, BM_GETCHECK, 0, 0) == BST_CHECKED);
                Push();
            }
            break;
        case Kind::Radio:
            if (code == BN_CLICKED && radioItem >= 0) {
                Pull();
                model_.SetRadio(s->name, radioItem);
                Push();
            }
            break;
        case Kind::Link:
            if (code == STN_CLICKED) Event(s->name, ui::Event::Click);
            break;
        case Kind::ComboList:
        case Kind::ComboEdit:
            if (code == CBN_SELCHANGE) {
                ui::Control& m = model_[s->name];
                m.item = static_cast<int>(SendMessageW(c, CB_GETCURSEL, 0, 0));
                if (s->kind == Kind::ComboEdit && m.item >= 0 && m.item < static_cast<int>(m.items.size())) {
                    m.text = m.items[m.item];
                }
                Event(s->name, ui::Event::Change);
            } else if (code == CBN_EDITCHANGE) {
                model_[s->name].text = WindowText(c);
            }
            break;
        case Kind::Spin:
            if (code == EN_CHANGE) {
                int32_t v = 0;
                ui::Control& m = model_[s->name];
                // Only a whole number within the bounds reaches SetSpin; other text is merely
                // remembered. With bounds 10 to 100, typing 50 first gives 5, which is kept as
                // text, and then 50, which is set.
                if (TryStrToInt(WindowText(c), v) && v >= m.lo && v <= m.hi) {
                    Pull();
                    model_.SetSpin(s->name, v);
                    Push();
                } else {
                    m.text = WindowText(c);
                }
            }
            break;
        case Kind::Edit:
        case Kind::Password:
            if (code == EN_CHANGE) model_[s->name].text = WindowText(c);
            break;
        default:
            break;
        }
        // The modal loop tests modalResult only after GetMessageW returns, and notifications can
        // arrive without a posted message; this empty one wakes the loop.
        if (modal_ && model_.modalResult != 0) PostMessageW(hwnd_, WM_NULL, 0, 0);
        return 0;
    }
    case WM_NOTIFY: {
        auto* n = reinterpret_cast<NMHDR*>(lp);
        const ControlSpec* s = SpecOf(n->hwndFrom);
        if (!s || pushing_) return 0;
        if (s->kind == Kind::Tabs && n->code == TCN_SELCHANGE) {
            model_.SetItem(s->name, TabCtrl_GetCurSel(n->hwndFrom));
            // The Push shows the controls of the chosen page and hides the others, as OnCurrentTab
            // reads the item just set.
            Push();
        } else if ((s->kind == Kind::List || s->kind == Kind::CheckList) && n->code == LVN_ITEMCHANGED) {
            auto* v = reinterpret_cast<NMLISTVIEW*>(lp);
            ui::Control& m = model_[s->name];
            if (v->iItem >= 0 && v->iItem < static_cast<int>(m.rows.size())) {
                // The check mark is stored in the state image bits; comparing old and new filters
                // out notifications where only selection or focus changed.
                if ((v->uChanged & LVIF_STATE) && ((v->uNewState ^ v->uOldState) & LVIS_STATEIMAGEMASK) &&
                    s->kind == Kind::CheckList) {
                    m.rows[v->iItem].checked = ListView_GetCheckState(n->hwndFrom, v->iItem) != 0;
                    shownRows_[s->name] = m.rows;
                }
                // One click can raise several notifications for a row, so only the step from
                // unselected to selected counts as a choice.
                if ((v->uNewState & LVIS_SELECTED) && !(v->uOldState & LVIS_SELECTED)) {
                    Pull();
                    model_.SelectRow(s->name, v->iItem);
                    Push();
                } else if (!(v->uNewState & LVIS_SELECTED) && (v->uOldState & LVIS_SELECTED) && m.item == v->iItem) {
                    // A deselection reports its row too (the group list keeps it as its index).
                    if (s->kind == Kind::CheckList) model_.Fire(s->name, ui::Event::Select);
                    // Cleared after the event, so its handler still finds the row that lost the
                    // selection in item.
                    m.item = -1;
                }
            }
        } else if ((s->kind == Kind::List || s->kind == Kind::CheckList) && n->code == NM_DBLCLK) {
            Event(s->name, ui::Event::DblClick);
        }
        if (modal_ && model_.modalResult != 0) PostMessageW(hwnd_, WM_NULL, 0, 0);
        return 0;
    }
    case WM_CTLCOLORSTATIC: {
        HWND c = reinterpret_cast<HWND>(lp);
        const ControlSpec* s = SpecOf(c);
        HDC dc = reinterpret_cast<HDC>(wp);
        // The text is drawn without a background of its own, so the brush returned below shows
        // through around the letters.
        SetBkMode(dc, TRANSPARENT);
        if (s && s->kind == Kind::Link) SetTextColor(dc, RGB(0, 0, 255));
        if (s && s->kind == Kind::Panel) return reinterpret_cast<LRESULT>(white_);
        // Windows only borrows the returned brush for painting; it stays owned by this object,
        // which deletes it in the destructor.
        return reinterpret_cast<LRESULT>(face_);
    }
    case WM_CLOSE:
        // A modal form is not destroyed here: setting the result ends RunModal, which hides the
        // window. Without a close box the request is ignored, while a form that is not modal gets
        // the default handling.
        if (modal_) {
            if (model_.closeBox) model_.modalResult = 2;
            return 0;
        }
        break;
    default:
        break;
    }
    return DefWindowProcW(hwnd_, msg, wp, lp);
}

}  // namespace skalor::ui::win
