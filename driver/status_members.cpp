// The device's status record and the members that read it.
#include "driver/bindings.h"

namespace skalor::bind {

namespace {

Value VersionSk(TSkalor& s) {
    return std::u16string{static_cast<char16_t>(s.StatusRecord[status::kVersion]), u'.',
                          static_cast<char16_t>(s.StatusRecord[status::kVersion + 1])};
}

const MemberBinding kRows[] = {
    Method(34, Call<&TSkalor::GetSkStatus>),
    Prop(35, VersionSk),
};

}  // namespace

std::span<const MemberBinding> StatusBindings() { return kRows; }

}  // namespace skalor::bind
