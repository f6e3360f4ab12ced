// The state of a form's controls, apart from any window system: each form's model keeps its controls here
// by name, its view draws them from it and hands the user's actions back by control name. The layout rows
// give kind, place (pixels) and design text; a view builds its windows from them.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace skalor::ui {

enum class Kind : uint8_t {
    Label, Frame, Button, Edit, Password, ReadOnly, ComboList, ComboEdit, Spin, Check, Radio, List, CheckList,
    Tabs, Animation, Image, Rule, Memo, Link, Panel,
};

// One control as the form is designed. caption: the text; for lists, combos, radio groups and tabs the
// design's items or column heads, separated by '\n' (a column head may end in "|<width>").
struct ControlSpec {
    const char* name;
    Kind kind;
    int x, y, w, h;
    const char16_t* caption = u"";
    int lo = 0, hi = 0, maxLength = 0;  // spin range, edit length
    bool hidden = false;
    const char* parent = nullptr;  // a tab of a page control ("PageControl:1"), else the form
};

struct Row {
    std::vector<std::u16string> cells;  // caption, then the sub-items
    bool checked = false;
};

struct Control {
    Kind kind = Kind::Label;
    std::u16string text;
    std::vector<std::u16string> items;  // combo and radio items, tab captions
    int item = -1;                      // selected item, tab or row; -1 none
    int value = 0;                      // spin value
    int lo = 0, hi = 0;
    bool checked = false;
    bool visible = true;
    bool enabled = true;
    std::vector<Row> rows;
};

enum class Event : uint8_t { Click, Change, DblClick, Select, Exit };

// The controls of one form and the handlers bound to their events.
class Form {
public:
    explicit Form(std::span<const ControlSpec> layout);
    virtual ~Form() = default;
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    std::span<const ControlSpec> Layout() const { return layout_; }
    Control& operator[](std::string_view name);
    const Control& operator[](std::string_view name) const;

    // What a user does, as the view reports it after writing the control's new state here. Errors that end
    // a handler are shown by the error sink, as a form's default error handling shows them.
    void Fire(std::string_view name, Event event);
    // Runs fn as a handler: an error that ends it is shown by the error sink. False when one did.
    bool Guarded(const std::function<void()>& fn);

    // Changes the way the platform's controls report them: a check box, a radio group, a spin edit and a
    // list's selection run their handler when their state changes, by code as by the user; a combo box's
    // does not.
    void SetChecked(std::string_view name, bool checked);
    void SetRadio(std::string_view name, int item);
    void SetSpin(std::string_view name, int value);  // clamped to the range
    void SelectRow(std::string_view name, int row);
    void SetItem(std::string_view name, int item);  // an index outside the items selects none
    void SetText(std::string_view name, std::u16string text) { (*this)[name].text = std::move(text); }
    void Show(std::string_view name, bool visible) { (*this)[name].visible = visible; }
    void Enable(std::string_view name, bool enabled) { (*this)[name].enabled = enabled; }
    // The text of the selected combo item, empty when none.
    std::u16string ItemText(std::string_view name) const;

    // The form's modal end: 0 while it runs, 1 OK, 2 cancel.
    int modalResult = 0;
    std::u16string caption;
    std::function<void(const std::u16string&)> errorSink;  // default: the system's message box
    // Asks the view to repaint now (a handler that waits afterwards).
    std::function<void()> repaint;
    // A typed character: false drops it.
    std::function<bool(std::string_view control, char16_t c)> keyFilter;
    // Whether the window's close box ends the form (as cancel).
    bool closeBox = true;

protected:
    void On(std::string_view name, Event event, std::function<void()> handler);
    void ShowError(const std::u16string& text);

private:
    std::span<const ControlSpec> layout_;
    std::map<std::string, Control, std::less<>> controls_;
    std::map<std::pair<std::string, Event>, std::function<void()>, std::less<>> handlers_;
};

// "'%s' is not a valid integer value": the conversion of a text to an integer that a handler relies on.
int32_t StrToInt(const std::u16string& text);
// A decimal number, or nullopt-like: ok false when it is none.
bool TryStrToInt(const std::u16string& text, int32_t& value);
std::u16string IntToStr(int64_t value);
// The column head text and width of a list's design caption entry "Head|width".
std::vector<std::u16string> SplitLines(std::u16string_view text);

}  // namespace skalor::ui
