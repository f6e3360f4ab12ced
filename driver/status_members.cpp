// The device's status record and the members that read it.
#include "driver/bindings.h"

namespace skalor::bind {

namespace {

// Fields of the status record read by this group alone.
constexpr size_t kBuild = 2;  // build number up to protocol 1.2, the embodiment above
constexpr size_t kWeightLimit = 12, kDiscreteness = 13, kLabelNumber = 15, kMode = 17, kAdvancedMode = 19;
constexpr size_t kKeyboardMode = 20, kPrinterMode = 36, kWeightDeviceMode = 37, kCurrEquiv = 58, kSummatorSum = 62;
constexpr size_t kSummatorWeight = 66, kSummatorSales = 68, kDisplayType = 71;
constexpr int32_t kLastBuildVersion = 0x102;

Value VersionSk(TSkalor& s) {
    return std::u16string{static_cast<char16_t>(s.StatusRecord[status::kVersion]), u'.',
                          static_cast<char16_t>(s.StatusRecord[status::kVersion + 1])};
}

Value DateSk(TSkalor& s) {
    const uint8_t* d = &s.StatusRecord[status::kVersionDate];
    return DeviceDate(d[0], d[1], d[2]);
}

// The word at bytes 2-3, read as one of the two or as 0 by the protocol version.
template <bool Embodiment>
Value BuildWord(TSkalor& s) {
    const bool build = s.ProtocolVersion() <= kLastBuildVersion;
    return build != Embodiment ? StatusLong<kBuild, 2>(s) : Value{int32_t{0}};
}

const MemberBinding kRows[] = {
    Method(34, Call<&TSkalor::GetSkStatus>),
    Method(66, Send<0x12>),  // GetMode
    Prop(35, VersionSk),
    Prop(36, BuildWord<false>),
    Prop(349, BuildWord<true>),
    Prop(37, DateSk),
    Prop(65, StatusLong<kWeightLimit, 1>),
    Prop(64, StatusLong<kDiscreteness, 1>),
    Prop(44, StatusLong<kLabelNumber, 2>),
    Prop(138, StatusLong<kMode, 2>),
    Prop(270, StatusLong<kAdvancedMode, 1>),
    Prop(274, StatusLong<kKeyboardMode, 1>),
    Prop(272, StatusLong<kPrinterMode, 1>),
    Prop(273, StatusLong<kWeightDeviceMode, 1>),
    Prop(304, StatusLong<kDisplayType, 1>),
    Prop(86, StatusMoney<kCurrEquiv>),
    Prop(81, StatusMoney<kSummatorSum>),
    Prop(115, StatusLong<kSummatorWeight, 2>),
    Prop(116, StatusLong<kSummatorSales, 1>),
};

}  // namespace

std::span<const MemberBinding> StatusBindings() { return kRows; }

}  // namespace skalor::bind
