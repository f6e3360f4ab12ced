// Members of the object itself: its module version and the text of the last result.
#include "driver/bindings.h"
#include "driver/result_codes.h"

namespace skalor::bind {

namespace {

const MemberBinding kRows[] = {
    Prop(51, [](TSkalor& s) -> Value { return s.FileVersionMS; }),
    Prop(53, [](TSkalor& s) -> Value { return s.FileVersionLS; }),
    Prop(94, [](TSkalor& s) -> Value { return std::u16string(ResultCodeText(s.ResultCode)); }),
};

}  // namespace

std::span<const MemberBinding> ObjectBindings() { return kRows; }

}  // namespace skalor::bind
