// The forms' windows under wine, driven by window messages: the property page through COM in a host
// window, the driver's own sheet through ShowProperties with every dialog behind it, the about box's links
// through an injected shell call, and the search workers calling the driver from their own threads over a
// COM port linked to the simulated scale and over UDP on loopback. Each form is saved as a screenshot.
#include <windows.h>
#include <commctrl.h>
#include <ocidl.h>
#include <olectl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "com/dispatch_object.h"
#include "com/property_page.h"
#include "skalor_idl.h"
#include "tests/support/test_env.h"
#include "tests/win/ui_screenshot.h"
#include "ui/win32/dialogs.h"
#include "ui/win32/form_window.h"

namespace skalor {
namespace {

using ui::win::FindControl;

// Without SKALOR_UI_ARTIFACTS the bare name is returned, so the picture goes to the current
// directory.
std::string Artifact(const std::string& name) {
    const auto dir = test::GetEnv("SKALOR_UI_ARTIFACTS");
    return (dir ? *dir + "\\" : std::string()) + name;
}

// Text beyond 511 characters is cut to leave room for the terminator, and a null window gives an
// empty string because the buffer starts zeroed. The cast relies on wchar_t being 16 bits wide on
// Windows.
std::u16string Text(HWND h) {
    wchar_t buf[512] = {};
    SendMessageW(h, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(buf));
    return reinterpret_cast<const char16_t*>(buf);
}

// Runs the message loop of this thread for ms.
void Pump(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    MSG msg;
    // Drains the queue, then sleeps 5 ms, until the time is up. A test that runs no modal form
    // needs this for posted messages and painting to be handled.
    while (std::chrono::steady_clock::now() < end) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(5);
    }
}

// Waits (from a helper thread) until cond holds, up to ms.
bool WaitFor(const std::function<bool()>& cond, int ms = 15000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        Sleep(20);
    }
    // One last check after the deadline, so that a condition which came true during the final
    // sleep still counts.
    return cond();
}

// Looks for a top-level form by class and caption, since the helper thread gets no handle from the
// thread that opens it. After the 15 seconds the last lookup is returned: null if there is no such
// window, but a handle if it exists and is still hidden.
HWND WaitForm(const wchar_t* caption) {
    HWND h = nullptr;
    WaitFor([&] { return (h = FindWindowW(L"SkalorForm", caption)) != nullptr && IsWindowVisible(h); });
    return h;
}

// A click that may open a modal form: posted, so that the helper thread goes on.
void Click(HWND form, const char* name) {
    HWND c = FindControl(form, name);
    // A missing control fails the test but returns only from this function; the caller's scenario
    // goes on.
    ASSERT_TRUE(c) << name;
    PostMessageW(c, BM_CLICK, 0, 0);
}

// TCM_SETCURSEL moves the selection without telling the parent, so the TCN_SELCHANGE that a user's
// click would cause is sent by hand. Both messages are sent, not posted, so the form has handled
// the change on return.
void SelectTab(HWND form, const char* name, int tab) {
    HWND t = FindControl(form, name);
    SendMessageW(t, TCM_SETCURSEL, static_cast<WPARAM>(tab), 0);
    NMHDR n{t, 0, static_cast<UINT>(TCN_SELCHANGE)};
    SendMessageW(GetParent(t), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
}

// Reads the cells through messages, which works from the helper thread because the list is in the
// same process and can write into buf. Cells are cut at 255 characters; an empty list or a null
// handle gives no rows.
std::vector<std::vector<std::u16string>> ListRows(HWND list, int columns) {
    std::vector<std::vector<std::u16string>> rows;
    const int n = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        std::vector<std::u16string> row;
        for (int c = 0; c < columns; ++c) {
            wchar_t buf[256] = {};
            LVITEMW item{};
            item.iSubItem = c;
            item.pszText = buf;
            item.cchTextMax = 256;
            SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
            row.push_back(reinterpret_cast<const char16_t*>(buf));
        }
        rows.push_back(row);
    }
    return rows;
}

void Shot(HWND h, const std::string& name) {
    // Repaints the window with its children before the capture; the pause gives the drawing time
    // to reach the screen.
    RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Sleep(300);
    EXPECT_TRUE(test::SaveScreenshot(h, Artifact(name))) << name;
}

// Creates the driver through COM by its class id, so the server must be registered in the wine
// prefix. The tests reach it through d, while driver keeps the reference that TearDown releases.
class Ui : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        const auto port = test::GetEnv("SKALOR_TEST_UDP_PORT");
        const auto com = test::GetEnv("SKALOR_TEST_COM");
        // Both variables are required, even by tests that use one link. A failed assertion skips
        // the test body but TearDown still runs, hence its null check on driver.
        ASSERT_TRUE(port && com);
        udpPort = std::stoi(*port);
        comPort = std::stoi(*com);
        ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_Skalor, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                               reinterpret_cast<void**>(&driver))));
        d = std::make_unique<com::DispatchObject>(driver);
        // The simulated scale on loopback; nothing leaves the machine.
        d->Put(u"DeviceInterface", int32_t{1});
        d->Put(u"RemoteHost", std::u16string(u"127.0.0.1"));
        d->Put(u"RemotePort", int32_t{udpPort});
        // Both ends share one machine, so the driver needs a port other than the scale's: with the
        // scale on 5000 it takes 5001.
        d->Put(u"LocalPort", int32_t{udpPort + 1});
        d->Put(u"TimeoutUDP", int32_t{300});
        d->Put(u"Broadcast", false);
    }
    void TearDown() override {
        // The order matters: the wrapper goes while the object it was built on still lives, and
        // COM is closed after the last release here, since closing it may unload the server.
        d.reset();
        if (driver) driver->Release();
        CoUninitialize();
    }
    IDispatch* driver = nullptr;
    std::unique_ptr<com::DispatchObject> d;
    int udpPort = 0, comPort = 0;
};

// Plays the part of a property frame: asks the driver for its page, creates it, hands it the
// driver, shows it, applies and deactivates. Nothing here is modal, so one thread can both send
// the messages and check the results.
TEST_F(Ui, ThePageThroughComInAHostWindow) {
    ISpecifyPropertyPages* specify = nullptr;
    ASSERT_TRUE(SUCCEEDED(driver->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&specify))));
    CAUUID pages{};
    ASSERT_EQ(specify->GetPages(&pages), S_OK);
    ASSERT_EQ(pages.cElems, 1u);
    EXPECT_TRUE(IsEqualGUID(pages.pElems[0], com::CLSID_ConnectPage));
    // The array was allocated by GetPages and belongs to the caller, as does the title that
    // GetPageInfo returns below.
    CoTaskMemFree(pages.pElems);
    specify->Release();

    IPropertyPage* page = nullptr;
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(com::CLSID_ConnectPage, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                                           reinterpret_cast<void**>(&page))));
    PROPPAGEINFO info{};
    info.cb = sizeof info;
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    EXPECT_EQ(std::wstring(info.pszTitle), L"Tikova");
    EXPECT_EQ(info.size.cx, 427);
    EXPECT_EQ(info.size.cy, 271);
    CoTaskMemFree(info.pszTitle);

    HWND host = CreateWindowExW(0, WC_STATICW, L"Host", WS_POPUP | WS_CAPTION | WS_VISIBLE, 50, 50, 460, 320, nullptr,
                                nullptr, nullptr, nullptr);
    // The page's own size, 427 by 271, moved 8 pixels in: the right edge is 435 and the bottom
    // 279.
    RECT r{8, 8, 8 + 427, 8 + 271};
    ASSERT_EQ(page->Activate(host, &r, FALSE), S_OK);
    IUnknown* objects[] = {driver};
    // A count of one with no array is refused, and the valid call after it shows that the page can
    // still be used.
    EXPECT_EQ(page->SetObjects(1, nullptr), E_POINTER);
    ASSERT_EQ(page->SetObjects(1, objects), S_OK);
    ASSERT_EQ(page->Show(SW_SHOWNORMAL), S_OK);
    Pump(200);
    HWND form = FindWindowExW(host, nullptr, L"SkalorForm", nullptr);
    ASSERT_TRUE(form);

    // The expected place of a control in the form's client coordinates; a null text is not
    // compared.
    struct Placed {
        const char* name;
        const wchar_t* cls;
        int x, y, w, h;  // h 0: not checked
        const char16_t* text;
    };
    const Placed placed[] = {
        {"cbLD", L"ComboBox", 16, 16, 113, 0, nullptr},
        {"btnEditLD", L"Button", 136, 16, 25, 22, u"..."},
        {"btnSetBaudRate", L"Button", 8, 144, 225, 0, u"Установить скорость"},
        {"Button1", L"Button", 240, 144, 81, 0, u"Гудок"},
        {"Button8", L"Button", 328, 144, 81, 0, u"О драйвере"},
        {"btnConnect", L"Button", 8, 176, 97, 0, u"Проверка связи"},
        {"btnFind", L"Button", 112, 176, 121, 0, u"Поиск оборудования"},
        {"Edit1", L"Edit", 328, 176, 81, 0, nullptr},
        {"edError", L"Edit", 8, 208, 401, 0, nullptr},
        {"edtRemoteHost", L"Edit", 296, 88, 105, 0, u"127.0.0.1"},
        {"rgInterface", L"Button", 8, 56, 161, 57, u"Интерфейс"},
        {"Bevel1", L"Static", 176, 8, 233, 129, nullptr},
    };
    for (const Placed& p : placed) {
        SCOPED_TRACE(p.name);
        HWND c = FindControl(form, p.name);
        ASSERT_TRUE(c);
        wchar_t cls[64];
        GetClassNameW(c, cls, 64);
        // Window class names are case-insensitive, so the comparison is too.
        EXPECT_EQ(_wcsicmp(cls, p.cls), 0) << std::string(cls, cls + wcslen(cls));
        RECT cr;
        GetWindowRect(c, &cr);
        // Turns both corners from screen to form coordinates, so the expected numbers don't depend
        // on where the host window stands.
        MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&cr), 2);
        EXPECT_EQ(cr.left, p.x);
        EXPECT_EQ(cr.top, p.y);
        EXPECT_EQ(cr.right - cr.left, p.w);
        if (p.h) {
            EXPECT_EQ(cr.bottom - cr.top, p.h);
        }
        if (p.text) {
            EXPECT_EQ(Text(c), p.text);
        }
    }
    // Ethernet as loaded: the UDP rows; RS-232 clicked: the serial rows and their captions.
    EXPECT_TRUE(IsWindowVisible(FindControl(form, "seRemotePort")));
    EXPECT_FALSE(IsWindowVisible(FindControl(form, "cbComNumber")));
    EXPECT_FALSE(IsWindowEnabled(FindControl(form, "btnSetBaudRate")));
    // Loading the driver's values doesn't count as a change; the click below makes the page dirty
    // and Apply clears it again.
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    SendMessageW(FindControl(form, "rgInterface:0"), BM_CLICK, 0, 0);
    EXPECT_TRUE(IsWindowVisible(FindControl(form, "cbComNumber")));
    EXPECT_FALSE(IsWindowVisible(FindControl(form, "seRemotePort")));
    EXPECT_TRUE(IsWindowEnabled(FindControl(form, "btnSetBaudRate")));
    EXPECT_EQ(Text(FindControl(form, "Label3")), u"Параметры RS-232");
    EXPECT_EQ(page->IsPageDirty(), S_OK);
    // The password field takes digits only.
    HWND password = FindControl(form, "Edit1");
    SetWindowTextW(password, L"");
    // Characters go in one at a time as typed input, because setting the text whole would not pass
    // through the key filter. Of "1a2-" the field keeps "12".
    for (wchar_t ch : std::wstring(L"1a2-")) SendMessageW(password, WM_CHAR, ch, 0);
    EXPECT_EQ(Text(password), u"12");
    Shot(host, "property-page.png");

    // Apply: the page's values become the driver's.
    SetWindowTextW(FindControl(form, "cbComNumber"), L"COM5");
    SendMessageW(FindControl(form, "cbComNumber"), WM_COMMAND, 0, 0);
    SetWindowTextW(password, L"1234");
    EXPECT_EQ(page->Apply(), S_OK);
    EXPECT_EQ(d->GetLong(u"DeviceInterface"), 0);
    // The combo's text "COM5" reaches the driver as the number 5, and the RS-232 choice as
    // interface 0.
    EXPECT_EQ(d->GetLong(u"ComNumber"), 5);
    EXPECT_EQ(d->GetLong(u"Password"), 1234);
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);

    EXPECT_EQ(page->Deactivate(), S_OK);
    EXPECT_FALSE(FindWindowExW(host, nullptr, L"SkalorForm", nullptr));
    // A count of zero makes the page let go of the driver before the page itself is released.
    page->SetObjects(0, objects);
    page->Release();
    DestroyWindow(host);
}

TEST_F(Ui, ShowPropertiesWithEveryDialogBehindThePage) {
    // The scale on its COM port: the page's Apply and the final Connect go over the serial link.
    d->Put(u"DeviceInterface", int32_t{0});
    d->Put(u"ComNumber", int32_t{comPort});
    std::atomic<bool> done{false};
    std::vector<std::u16string> seen;
    // ShowProperties blocks this thread until the sheet closes, so a helper thread plays the user
    // and must close the sheet at the end. It notes what it saw in seen, which is read after the
    // join and so needs no lock.
    std::thread helper([&] {
        HWND sheet = WaitForm(L"Настройка свойств");
        if (!sheet) return;
        HWND tabs = FindControl(sheet, "PageControl1");
        wchar_t tab[64] = {};
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = tab;
        item.cchTextMax = 64;
        SendMessageW(tabs, TCM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        seen.push_back(reinterpret_cast<const char16_t*>(tab));
        Shot(sheet, "property-sheet.png");

        Click(sheet, "btnEditLD");
        if (HWND ld = WaitForm(L"Работа с логическими устройствами")) {
            seen.push_back(u"ld " + std::u16string(ListRows(FindControl(ld, "lwLD"), 2).empty() ? u"empty" : u"rows"));
            Shot(ld, "ld-editor.png");
            Click(ld, "btnClose");
            // Waits for the dialog to go before the next click on the sheet, which would otherwise
            // arrive while a modal form is still up. A destroyed window also counts as not
            // visible.
            WaitFor([&] { return !IsWindowVisible(ld); });
        }
        Click(sheet, "Button8");
        if (HWND about = WaitForm(L"О программе")) {
            seen.push_back(Text(FindControl(about, "Edit1")));
            Shot(about, "about.png");
            Click(about, "Button1");
            WaitFor([&] { return !IsWindowVisible(about); });
        }
        Click(sheet, "btnFind");
        if (HWND search = WaitForm(L"Поиск оборудования")) {
            Shot(search, "device-search.png");
            SelectTab(search, "PageControl", 1);
            // The list sits on the second tab, index 1, so its visibility shows that the
            // notification really switched the page.
            seen.push_back(IsWindowVisible(FindControl(search, "ListView2")) ? u"groups shown" : u"groups hidden");
            Shot(search, "device-search-ethernet.png");
            Click(search, "Button4");
            if (HWND group = WaitForm(L"Добавление группы")) {
                seen.push_back(Text(FindControl(group, "Button1")));
                Shot(group, "group-editor.png");
                Click(group, "Button2");
                WaitFor([&] { return !IsWindowVisible(group); });
            }
            Click(search, "Button3");
            WaitFor([&] { return !IsWindowVisible(search); });
        }
        Click(sheet, "Button2");  // Cancel
        // Reached when the sheet was found and the steps ran to the end; a dialog that failed to
        // open shows up instead as a missing entry in seen.
        done = true;
    });
    EXPECT_EQ(d->Call(u"ShowProperties"), 0);
    helper.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"Tikova", u"ld rows", u"A.0.0.1", u"groups shown",
                                                 u"Добавить группу"}));
    // Although the sheet was cancelled, the driver ends connected and keeps the COM number put
    // before the call.
    EXPECT_TRUE(d->GetBool(u"Connected"));
    EXPECT_EQ(d->GetLong(u"ComNumber"), comPort);
}

TEST_F(Ui, AboutLinksGoToTheInjectedShell) {
    std::vector<std::u16string> opened;
    // The callback receives the addresses in place of the shell, so no browser or mail program
    // starts.
    ui::win::SetShellOpen([&](const std::u16string& a) { opened.push_back(a); });
    std::thread helper([&] {
        HWND about = WaitForm(L"О программе");
        if (!about) return;
        for (const char* link : {"Label4", "Label6", "Label8"}) {
            HWND c = FindControl(about, link);
            // Sends what a clicked static control sends its parent. The id is 0, so the form has
            // the handle in lParam to tell the links apart; sending keeps the addresses in click
            // order.
            SendMessageW(about, WM_COMMAND, MAKEWPARAM(0, STN_CLICKED), reinterpret_cast<LPARAM>(c));
        }
        Click(about, "Button1");
    });
    ui::win::ShowAbout(nullptr);
    helper.join();
    // The callback refers to the local vector, so it must be removed before the test returns.
    ui::win::SetShellOpen({});
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[0].substr(0, 7), u"http://");
    EXPECT_EQ(opened[1].substr(0, 7), u"mailto:");
    EXPECT_EQ(opened[2].substr(0, 7), u"mailto:");
}

TEST_F(Ui, SearchWorkersCallTheDriverFromTheirOwnThreads) {
    // One group: the loopback address of the simulated scale.
    HKEY key = nullptr;
    // Clears groups left by earlier runs, so that the one written below is the whole list. The
    // result is ignored because the key may not exist yet.
    RegDeleteTreeW(HKEY_CURRENT_USER, L"SOFTWARE\\Velmar\\Skalor\\GroupsOfSeaching");
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Velmar\\Skalor\\GroupsOfSeaching\\0", 0, nullptr, 0,
                              KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    auto str = [&](const wchar_t* n, const wchar_t* v) {
        RegSetValueExW(key, n, 0, REG_SZ, reinterpret_cast<const BYTE*>(v), static_cast<DWORD>((wcslen(v) + 1) * 2));
    };
    auto dword = [&](const wchar_t* n, DWORD v) {
        RegSetValueExW(key, n, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    };
    str(L"Name", L"Петля");
    str(L"StartIP", L"127.0.0.1");
    // Start and end are equal, a range of one address, which is why exactly one network row is
    // expected later.
    str(L"EndIP", L"127.0.0.1");
    dword(L"UDPPort", static_cast<DWORD>(udpPort));
    dword(L"Checked", 1);
    RegCloseKey(key);

    std::vector<std::vector<std::u16string>> serial, network;
    std::thread helper([&] {
        HWND search = WaitForm(L"Поиск оборудования");
        if (!search) return;
        HWND start = FindControl(search, "Button2");
        Click(search, "Button2");
        // The start button is disabled while a search runs, so the helper waits for it to go grey
        // and then to come back. If a search ends between two polls, the first wait runs out after
        // 2 seconds and the second returns at once.
        WaitFor([&] { return !IsWindowEnabled(start); }, 2000);
        WaitFor([&] { return IsWindowEnabled(start); }, 60000);
        serial = ListRows(FindControl(search, "ListView1"), 3);
        SelectTab(search, "PageControl", 1);
        Click(search, "Button2");
        WaitFor([&] { return !IsWindowEnabled(start); }, 2000);
        WaitFor([&] { return IsWindowEnabled(start); }, 30000);
        network = ListRows(FindControl(search, "ListView3"), 4);
        Shot(search, "device-search-results.png");
        Click(search, "Button3");
    });
    // The helper closes the form with Button3 without accepting a device, so the result is false.
    EXPECT_FALSE(ui::win::RunDeviceSearch(*d, nullptr));
    helper.join();
    const std::u16string com = u"COM" + ui::IntToStr(comPort);
    bool found = false;
    // The list may hold rows for other ports, so one row with the scale's port and name is enough.
    for (auto& row : serial) found = found || (row[0] == com && row[2] == u"SKALOR-SIM");
    EXPECT_TRUE(found) << serial.size() << " serial rows";
    ASSERT_EQ(network.size(), 1u);
    // This row means that the address didn't answer the system's echo, which depends on the
    // machine, so the test is skipped. The skip also leaves out the checks of the settings below.
    if (network[0][2] == u"устройство не найдено") {
        GTEST_SKIP() << "the system's echo is not answered here";
    }
    EXPECT_EQ(network[0], (std::vector<std::u16string>{u"127.0.0.1", u"Петля", u"SKALOR-SIM", ui::IntToStr(udpPort)}));
    // Cancelled: the driver's settings as they were.
    EXPECT_EQ(d->GetLong(u"DeviceInterface"), 1);
    // The search was given this same driver, so the values from SetUp must be back after it.
    EXPECT_EQ(d->GetLong(u"TimeoutUDP"), 300);
    EXPECT_EQ(d->GetText(u"RemoteHost"), u"127.0.0.1");
}


TEST_F(Ui, TheSheetsApplyAndOk) {
    std::vector<bool> open;
    std::thread helper([&] {
        HWND sheet = WaitForm(L"Настройка свойств");
        if (!sheet) return;
        HWND com = FindControl(sheet, "cbComNumber");
        // A failing Apply: no port behind COM99; the sheet stays open.
        SendMessageW(FindControl(sheet, "rgInterface:0"), BM_CLICK, 0, 0);
        SetWindowTextW(com, L"COM99");
        SendMessageW(FindControl(sheet, "Button3"), BM_CLICK, 0, 0);  // returns once the Apply ended
        open.push_back(IsWindowVisible(sheet) != FALSE);
        // Back to the simulated scale on loopback: Apply, then OK.
        SendMessageW(FindControl(sheet, "rgInterface:1"), BM_CLICK, 0, 0);
        // The COM number is put right although UDP is chosen, because the sheet still hands it to
        // the driver; the last check of the test makes sure that 99 is gone.
        SetWindowTextW(com, (L"COM" + std::to_wstring(comPort)).c_str());
        SendMessageW(FindControl(sheet, "Button3"), BM_CLICK, 0, 0);
        open.push_back(IsWindowVisible(sheet) != FALSE);
        // Posted, unlike the Apply clicks, because OK ends the modal sheet and the helper has
        // nothing left to wait for.
        Click(sheet, "Button1");  // OK
    });
    EXPECT_EQ(d->Call(u"ShowProperties"), 0);
    helper.join();
    // The sheet stayed open after the failed Apply and after the good one; closing is left to OK.
    EXPECT_EQ(open, (std::vector<bool>{true, true}));
    EXPECT_TRUE(d->GetBool(u"Connected"));
    EXPECT_EQ(d->GetLong(u"DeviceInterface"), 1);
    EXPECT_EQ(d->GetLong(u"RemotePort"), udpPort);
    EXPECT_NE(d->GetLong(u"ComNumber"), 99);
}

}  // namespace
}  // namespace skalor
