// The Win32 view of a form's model: one window with the model's controls placed in pixels, each carrying
// its control's name, drawn from the model and handing the user's actions back to it by name.
#pragma once
#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ui/form.h"

namespace skalor::ui::win {

class FormWindow {
public:
    // fontHeight: the design's font height in pixels (negative: character height).
    FormWindow(Form& model, int clientWidth, int clientHeight, int fontHeight = -11);
    ~FormWindow();
    FormWindow(const FormWindow&) = delete;
    FormWindow& operator=(const FormWindow&) = delete;

    // A child window of parent at (0, 0), for a property page; shown by the caller.
    HWND CreateChild(HWND parent);
    // A top-level dialog window centred on the screen (or over owner); not shown yet.
    HWND CreatePopup(HWND owner);
    // Shows it modally until the model's modalResult is set or the window is closed; returns the result.
    int RunModal(HWND owner);

    HWND Handle() const { return hwnd_; }
    bool Pushing() const { return pushing_; }
    HWND Control(std::string_view name) const;
    void Push();  // the model's state into the windows
    void Pull();  // the texts and choices the user made into the model

    std::function<void()> onShow;                  // after the window is shown, before the loop
    std::function<void(UINT, WPARAM, LPARAM)> onMessage;  // messages of the form window beside the controls'

private:
    static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM);
    static LRESULT CALLBACK ControlProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
    LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);
    void CreateControls();
    void Event(const std::string& name, ui::Event event);
    bool OnCurrentTab(const ControlSpec& s) const;
    const ControlSpec* SpecOf(HWND control, int* radioItem = nullptr) const;

    Form& model_;
    int width_, height_, fontHeight_;
    HWND hwnd_ = nullptr;
    HFONT font_ = nullptr, linkFont_ = nullptr;
    HBRUSH face_ = nullptr, white_ = nullptr;
    bool pushing_ = false;
    bool modal_ = false;
    std::map<std::string, HWND, std::less<>> controls_;
    std::map<std::string, std::vector<HWND>, std::less<>> radios_;
    std::map<std::string, std::vector<Row>, std::less<>> shownRows_;
    std::map<std::string, std::vector<std::u16string>, std::less<>> shownItems_;
};

// The control of a form window by its name; nullptr when there is none.
HWND FindControl(HWND form, std::string_view name);
// The name a control carries, empty for none.
std::string ControlName(HWND control);

// Called with every modal form once it is shown, before its loop: tests drive the form from here.
void SetModalHook(std::function<void(HWND, Form&)> hook);

}  // namespace skalor::ui::win
