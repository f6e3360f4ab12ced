// skalorctl's steps: "Name" calls a method, "Name=Value" puts a property, "Name?" gets one. Every step is
// checked against the member table before the driver object exists; then they run in order on one object.
#pragma once
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "driver/member_table.h"
#include "driver/value.h"

namespace skalor {
class TSkalor;
}

namespace skalor::ctl {

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFault = 1;     // an exception escaped the driver object
inline constexpr int kExitBadStep = 2;   // no such member, the wrong form, a value of the wrong type
inline constexpr int kExitNotBuilt = 3;  // the member is declared, its behaviour not built yet

enum class StepKind { Call, Put, Get };

struct Step {
    std::string text;  // as given
    StepKind kind = StepKind::Call;
    const Member* member = nullptr;
    Value value;  // the put's, of the member's type
};

// The step's member and form, and a put's value. On failure returns false with a message naming the step.
bool ParseStep(std::string_view text, Step& step, std::string& error);

// The member's name as the table spells it, UTF-8.
std::string NameOf(const Member& member);

// Runs the steps in order: a call prints "Name: <result code>", a get "Name: <value>", a put nothing.
// Stops at the first step that cannot run (a member not built yet: kExitNotBuilt) or that throws
// (kExitFault), with a message on err. Device outcomes are printed result codes, never statuses.
int RunSteps(TSkalor& object, std::span<const Step> steps, std::ostream& out, std::ostream& err);

}  // namespace skalor::ctl
