/*
 * Pairs each dialog model with a FormWindow and runs it modally. The popup is created before
 * RunModal, so that callbacks can use its handle as the owner of further windows or as the target
 * of posted messages. In the device search, workers post kWorkerCall through the wake function;
 * the modal loop delivers it to onMessage, which runs the queued calls and pushes the changed
 * model into the controls. Two hooks under one mutex can replace the shell call and the message
 * box.
 */
#include "ui/win32/dialogs.h"

#include <commctrl.h>
#include <shellapi.h>

#include <mutex>

#include "ui/find_device.h"
#include "ui/win32/form_window.h"

namespace skalor::ui::win {

namespace {

constexpr UINT kWorkerCall = WM_APP + 1;

std::mutex hooksMutex;
ShellOpen shellOpen;
std::function<void(HWND, const std::u16string&, const std::u16string&)> errorBox;

// Relies on wchar_t being 16 bits on Windows; the pointer lasts only as long as the string is
// alive and unchanged.
const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

// The owner's top-level window, so that a modal form disables the whole host.
HWND TopOf(HWND owner) { return owner ? GetAncestor(owner, GA_ROOT) : nullptr; }

}  // namespace

void SetShellOpen(ShellOpen open) {
    std::lock_guard<std::mutex> lock(hooksMutex);
    shellOpen = std::move(open);
}

void SetErrorBox(std::function<void(HWND, const std::u16string&, const std::u16string&)> box) {
    std::lock_guard<std::mutex> lock(hooksMutex);
    errorBox = std::move(box);
}

void ShowAbout(HWND owner) {
    HWND window = nullptr;
    // Captured by reference, since the window does not exist yet when the model is built; it is
    // set before a click can arrive.
    TfrmAbout about([&window](const std::u16string& address) {
        ShellOpen open;
        {
            std::lock_guard<std::mutex> lock(hooksMutex);
            open = shellOpen;
        }
        if (open) return open(address);
        ShellExecuteW(window, nullptr, W(address), nullptr, nullptr, SW_SHOWNORMAL);
    });
    FormWindow view(about, 365, 237, -13);
    window = view.CreatePopup(TopOf(owner));
    view.RunModal(TopOf(owner));
}

void RunGroupEditor(TfrmInsertGroup& editor, HWND owner) {
    FormWindow view(editor, 296, 166);
    HWND window = view.CreatePopup(owner);
    editor.errorBox = [window](const std::u16string& text, const std::u16string& caption) {
        std::function<void(HWND, const std::u16string&, const std::u16string&)> box;
        {
            std::lock_guard<std::mutex> lock(hooksMutex);
            box = errorBox;
        }
        if (box) return box(window, text, caption);
        MessageBoxW(window, W(text), W(caption), MB_OK | MB_ICONERROR);
    };
    view.RunModal(owner);
}

void RunLDEditor(LateBound& driver, const PageValues& values, HWND owner) {
    TfrmLD editor(driver, values);
    FormWindow view(editor, 537, 357);
    // Runs inside RunModal once the window has been shown; the Push after it brings what FormShow
    // changed in the model to the screen.
    view.onShow = [&] { editor.FormShow(); };
    view.CreatePopup(TopOf(owner));
    view.RunModal(TopOf(owner));
}

bool RunDeviceSearch(LateBound& driver, HWND owner) {
    TfrmFindDevice dialog(driver);
    FormWindow view(dialog, 555, 445);
    HWND window = view.CreatePopup(TopOf(owner));
    // PostMessageW returns at once, so the worker goes on to its wait in Synchronize and the modal
    // loop picks the message up.
    dialog.ui.wake = [window] { PostMessageW(window, kWorkerCall, 0, 0); };
    dialog.runGroupEditor = [window](TfrmInsertGroup& e) { RunGroupEditor(e, window); };
    HWND animation = view.Control("Animate1");
    bool playing = false;
    auto animate = [&] {
        // Acts only when busy has changed, so repeated worker calls do not restart a running
        // animation.
        if (dialog.busy != playing) {
            playing = dialog.busy;
            if (playing) {
                Animate_OpenEx(animation, GetModuleHandleW(L"shell32.dll"), MAKEINTRESOURCEW(152));
                Animate_Play(animation, 0, 8, -1);
            } else {
                Animate_Stop(animation);
                Animate_Close(animation);
            }
        }
    };
    view.onMessage = [&](UINT msg, WPARAM, LPARAM) {
        if (msg == kWorkerCall) {
            dialog.ui.RunPending();
            view.Push();
        }
        if (msg == kWorkerCall || msg == WM_COMMAND) animate();
        if (msg == WM_SETCURSOR && dialog.busy) SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_APPSTARTING)));
    };
    view.onShow = [&] { dialog.FormShow(); };
    const int result = view.RunModal(TopOf(owner));
    dialog.FormClose();
    // Cleared after FormClose and before view destroys the window that the wake function posts to.
    dialog.ui.wake = nullptr;
    return result == 1;
}

PageDialogs PageDialogsFor(HWND page) {
    PageDialogs d;
    d.showAbout = [page] { ShowAbout(page); };
    d.runDeviceSearch = [page](LateBound& driver) { return RunDeviceSearch(driver, page); };
    d.editLD = [page](LateBound& driver, const PageValues& v) { RunLDEditor(driver, v, page); };
    return d;
}

}  // namespace skalor::ui::win
