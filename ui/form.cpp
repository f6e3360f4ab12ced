/*
 * Turns layout rows into a map of named controls and carries a user's action from Fire to the
 * bound handler. The setters that fire store the new state first, so a handler reads current
 * values, and they skip the handler when nothing changed. Handlers run inside Guarded, which turns
 * conversion and automation errors into a message. The number helpers at the end supply the
 * conversion that raises the first kind.
 */
#include "ui/form.h"

#include <algorithm>
#include <stdexcept>

#include "driver/late_bound.h"
#include "platform/codepage.h"
#include "platform/message_box.h"

namespace skalor::ui {

namespace {

// A type of its own lets Guarded catch a bad number without catching every std::runtime_error.
class ConversionError : public std::runtime_error {
public:
    explicit ConversionError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace

// Empty text gives no entries, while a trailing separator gives an empty last one: "A\n" becomes
// "A" and "".
std::vector<std::u16string> SplitLines(std::u16string_view text) {
    std::vector<std::u16string> out;
    if (text.empty()) return out;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(u'\n', start);
        out.emplace_back(text.substr(start, end == std::u16string_view::npos ? text.npos : end - start));
        if (end == std::u16string_view::npos) return out;
        start = end + 1;
    }
}

Form::Form(std::span<const ControlSpec> layout) : layout_(layout) {
    for (const ControlSpec& s : layout) {
        Control c;
        c.kind = s.kind;
        c.lo = s.lo;
        c.hi = s.hi;
        c.visible = !s.hidden;
        switch (s.kind) {
        case Kind::ComboList:
        case Kind::ComboEdit:
        case Kind::Radio:
        case Kind::Tabs: {
            auto lines = SplitLines(s.caption);
            // "Title\nA\nB" leaves Title as the text and A and B as items 0 and 1, so item indexes
            // do not count the title.
            if (s.kind == Kind::Radio && !lines.empty()) {
                c.text = lines.front();  // the group's title, then its items
                lines.erase(lines.begin());
            }
            if (s.kind == Kind::Tabs) c.item = 0;
            c.items = std::move(lines);
            break;
        }
        // The caption of a list holds its column heads, which stay in the layout for the view; the
        // rows start empty.
        case Kind::List:
        case Kind::CheckList:
            break;
        case Kind::Spin:
            // The text stays empty until SetSpin writes it.
            c.value = s.lo;
            break;
        default:
            c.text = s.caption;
        }
        controls_.emplace(s.name, std::move(c));
    }
    errorSink = [](const std::u16string& text) { platform::ShowMessageBox(text); };
}

Control& Form::operator[](std::string_view name) {
    auto it = controls_.find(name);
    // Guarded does not catch logic_error, so an unknown name escapes the handler instead of
    // becoming a message.
    if (it == controls_.end()) throw std::logic_error("no control " + std::string(name));
    return it->second;
}

const Control& Form::operator[](std::string_view name) const {
    auto it = controls_.find(name);
    if (it == controls_.end()) throw std::logic_error("no control " + std::string(name));
    return it->second;
}

void Form::On(std::string_view name, Event event, std::function<void()> handler) {
    // A second binding for the same name and event replaces the first.
    handlers_[{std::string(name), event}] = std::move(handler);
}

void Form::ShowError(const std::u16string& text) {
    if (errorSink) errorSink(text);
}

void Form::Fire(std::string_view name, Event event) {
    auto it = handlers_.find(std::pair<std::string, Event>(std::string(name), event));
    if (it != handlers_.end()) Guarded(it->second);
}

// Other exception types pass through. A setter called inside a handler fires through a Guarded
// call of its own, so an error in the inner handler is shown and the outer one carries on.
bool Form::Guarded(const std::function<void()>& fn) {
    try {
        fn();
        return true;
    } catch (const ConversionError& e) {
        ShowError(platform::FromUtf8(e.what()));
    } catch (const AutomationError& e) {
        ShowError(platform::FromUtf8(e.what()));
    }
    return false;
}

void Form::SetChecked(std::string_view name, bool checked) {
    Control& c = (*this)[name];
    if (c.checked == checked) return;
    c.checked = checked;
    Fire(name, Event::Click);
}

void Form::SetRadio(std::string_view name, int item) {
    Control& c = (*this)[name];
    if (c.item == item) return;
    c.item = item;
    Fire(name, Event::Click);
}

void Form::SetSpin(std::string_view name, int value) {
    Control& c = (*this)[name];
    value = std::clamp(value, c.lo, c.hi);
    // The text is written before the equality test, so a spin still at its initial value gets its
    // text too. With a range of 1 to 255, 300 becomes 255.
    c.text = IntToStr(value);
    if (c.value == value) return;
    c.value = value;
    Fire(name, Event::Change);
}

void Form::SelectRow(std::string_view name, int row) {
    Control& c = (*this)[name];
    // A row past the end means no selection, and clearing the selection runs no handler.
    if (row >= static_cast<int>(c.rows.size())) row = -1;
    if (c.item == row) return;
    c.item = row;
    if (row >= 0) Fire(name, Event::Select);
}

void Form::SetItem(std::string_view name, int item) {
    Control& c = (*this)[name];
    c.item = item >= 0 && item < static_cast<int>(c.items.size()) ? item : -1;
}

std::u16string Form::ItemText(std::string_view name) const {
    const Control& c = (*this)[name];
    return c.item >= 0 && c.item < static_cast<int>(c.items.size()) ? c.items[c.item] : std::u16string();
}

bool TryStrToInt(const std::u16string& text, int32_t& value) {
    if (text.empty()) return false;
    size_t i = 0;
    bool negative = false;
    if (text[0] == u'-' || text[0] == u'+') {
        negative = text[0] == u'-';
        i = 1;
    }
    if (i == text.size()) return false;
    int64_t x = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9') return false;
        x = x * 10 + (text[i] - u'0');
        // Testing after each digit keeps x far from int64 overflow. The limit is one above
        // INT32_MAX so that "-2147483648" gets through; the range test below refuses the same
        // digits without the minus.
        if (x > int64_t{INT32_MAX} + 1) return false;
    }
    if (negative) x = -x;
    if (x < INT32_MIN || x > INT32_MAX) return false;
    value = static_cast<int32_t>(x);
    return true;
}

int32_t StrToInt(const std::u16string& text) {
    int32_t v = 0;
    if (!TryStrToInt(text, v)) {
        throw ConversionError("'" + platform::ToUtf8(text) + "' is not a valid integer value");
    }
    return v;
}

std::u16string IntToStr(int64_t value) { return platform::FromUtf8(std::to_string(value)); }

}  // namespace skalor::ui
