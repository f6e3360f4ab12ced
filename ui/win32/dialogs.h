// The forms as Win32 dialogs: each model in its view, shown modally on the caller's thread.
#pragma once
#include <windows.h>

#include <functional>
#include <string>

#include "driver/late_bound.h"
#include "ui/about_box.h"
#include "ui/connect_page.h"
#include "ui/insert_group.h"
#include "ui/ld_editor.h"

namespace skalor::ui::win {

void ShowAbout(HWND owner);
bool RunDeviceSearch(LateBound& driver, HWND owner);
void RunLDEditor(LateBound& driver, const PageValues& values, HWND owner);
void RunGroupEditor(TfrmInsertGroup& editor, HWND owner);

// What opens the about box's addresses: the shell by default; tests record instead.
void SetShellOpen(ShellOpen open);
// How the group editor shows its error box; tests record instead of waiting for a click.
void SetErrorBox(std::function<void(HWND owner, const std::u16string& text, const std::u16string& caption)> box);

// The property page's doors to the other dialogs, owned by the page's window.
PageDialogs PageDialogsFor(HWND page);

}  // namespace skalor::ui::win
