/*
 * Turns the text of a step into a checked Step and runs checked steps on a driver object.
 * ParseStep splits the text into name, form and value, finds the member in the driver's table and
 * converts a put's value to the member's type. RunSteps relies on that work: it follows
 * step.member without a test, so it must be given only steps that ParseStep accepted. Results go
 * to out and messages to err, and the return value is the exit status of the program.
 */
#include "tools/ctl_steps.h"

#include <exception>

#include "driver/skalor.h"
#include "platform/codepage.h"
#include "tools/ctl_values.h"

namespace skalor::ctl {

namespace {

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// How the member can be used, for a message about a step of the wrong form.
std::string Forms(const Member& m) {
    const std::string name = NameOf(m);
    std::string forms;
    auto add = [&](const std::string& form) { forms += (forms.empty() ? "" : " or ") + form; };
    if (m.isMethod) add(Quoted(name));
    if (m.hasGet) add(Quoted(name + "?"));
    if (m.hasPut) add(Quoted(name + "=VALUE"));
    return forms;
}

// The test for both accessors must come before the one for the getter alone, or a read-write
// property would be called read-only.
std::string KindOf(const Member& m) {
    if (m.isMethod) return "a method";
    if (m.hasGet && m.hasPut) return "a property";
    if (m.hasGet) return "a read-only property";
    return "a put-only property";
}

}  // namespace

std::string NameOf(const Member& member) { return platform::ToUtf8(std::u16string(member.name)); }

bool ParseStep(std::string_view text, Step& step, std::string& error) {
    // Clears what a reused Step held. The kind falls back to Call, which stays when the text has
    // neither '=' nor a final '?'.
    step = Step{};
    step.text = std::string(text);
    std::string_view name = text;
    std::string_view valueText;
    // The first '=' decides, before '?' is looked at: "Name=a=b?" puts the text "a=b?" and is not
    // a get.
    const size_t eq = text.find('=');
    if (eq != std::string_view::npos) {
        step.kind = StepKind::Put;
        name = text.substr(0, eq);
        valueText = text.substr(eq + 1);
    } else if (!text.empty() && text.back() == '?') {
        step.kind = StepKind::Get;
        name = text.substr(0, text.size() - 1);
    }
    const std::string where = "step " + Quoted(text) + ": ";
    if (name.empty()) {
        error = where + "names no member";
        return false;
    }
    const std::u16string wide = platform::FromUtf8(std::string(name));
    // The name is looked up only if it survives the trip to UTF-16 and back unchanged, so bytes
    // altered by the conversion cannot match a member by accident.
    const Member* m = platform::ToUtf8(wide) == name ? FindMember(wide) : nullptr;
    if (m == nullptr) {
        error = where + "the driver has no member named " + Quoted(name);
        return false;
    }
    step.member = m;
    // From here on messages use the table's spelling, which may differ in case from what was
    // typed.
    const std::string memberName = NameOf(*m);
    const bool fits = step.kind == StepKind::Call ? m->isMethod : step.kind == StepKind::Get ? m->hasGet : m->hasPut;
    if (!fits) {
        const char* wanted = step.kind == StepKind::Call ? "called" : step.kind == StepKind::Get ? "read" : "put";
        error = where + memberName + " is " + KindOf(*m) + " and cannot be " + wanted + "; use " + Forms(*m);
        return false;
    }
    if (step.kind == StepKind::Put) {
        std::string reason;
        if (!ParseValue(m->type, valueText, step.value, reason)) {
            error = where + memberName + " takes " + DescribeType(m->type) + ": " + reason;
            return false;
        }
    }
    return true;
}

int RunSteps(TSkalor& object, std::span<const Step> steps, std::ostream& out, std::ostream& err) {
    for (const Step& step : steps) {
        const Member& m = *step.member;
        const std::string name = NameOf(m);
        CallStatus status = CallStatus::Ok;
        try {
            switch (step.kind) {
            case StepKind::Call: {
                int32_t result = 0;
                status = CallMethod(object, m, result);
                if (status == CallStatus::Ok) out << name << ": " << std::to_string(result) << '\n';
                break;
            }
            case StepKind::Get: {
                Value value;
                status = GetValue(object, m, value);
                if (status == CallStatus::Ok) out << name << ": " << FormatValue(value) << '\n';
                break;
            }
            case StepKind::Put: {
                // The driver stores nothing for a put out of range and tells at the next command; a person
                // at a terminal is told at once. The flag is left as the driver would have it.
                const uint8_t pending = object.ParamOutOfRange;
                // Cleared first, so that a flag found set after PutValue comes from this put and
                // not from an earlier one.
                object.ParamOutOfRange = 0;
                status = PutValue(object, m, step.value);
                // A refused value does not fail the step: the status stays Ok and the next step
                // runs.
                if (status == CallStatus::Ok && object.ParamOutOfRange) {
                    err << "skalorctl: step " << Quoted(step.text) << ": " << name
                        << " refused the value (out of range): nothing stored, the next command answers -9\n";
                }
                // Puts back a flag that was waiting before this put. With pending 1 and an
                // accepted value, 0 | 1 leaves it at 1, so the next command still sees the earlier
                // refusal.
                object.ParamOutOfRange |= pending;
                break;
            }
            }
        } catch (const std::exception& e) {
            // Results printed so far go out before the message, which keeps the two in order when
            // both streams reach one terminal.
            out.flush();
            err << "skalorctl: step " << Quoted(step.text) << ": " << name << " failed: " << e.what() << '\n';
            return kExitFault;
        } catch (...) {
            out.flush();
            err << "skalorctl: step " << Quoted(step.text) << ": " << name << " failed with an unknown exception\n";
            return kExitFault;
        }
        out.flush();
        // Looked at only when nothing was thrown. Steps that ran before a stop keep their effect
        // on the object; nothing is rolled back.
        switch (status) {
        case CallStatus::Ok:
            break;
        case CallStatus::NotBuilt:
            err << "skalorctl: step " << Quoted(step.text) << ": " << name
                << " is declared but not built yet; nothing further runs\n";
            return kExitNotBuilt;
        case CallStatus::NoEntry:  // ParseStep lets no such step through
            err << "skalorctl: step " << Quoted(step.text) << ": " << name << " has no such entry\n";
            return kExitBadStep;
        }
    }
    return kExitOk;
}

}  // namespace skalor::ctl
