// Printing labels, copies, test labels and reports, the print settings, and the texts printed on labels.
#include "driver/bindings.h"

namespace skalor::bind {

namespace {

// The mode is one byte wide and the weight two, so they take bytes 33 and 34 to 35 without
// overlap.
constexpr size_t kPrintMode = 33;
constexpr size_t kAutoprintWeight = 34;  // grams, 2 bytes
// Shared by the label title, the total label title and the shop name; a change here alters what
// all three commands send.
constexpr uint8_t kTitleWidth = 28;

// Newer devices count the offsets 1..7 the other way round; the property keeps the client's scale.
uint8_t DeviceOffset(const TSkalor& s) {
    const uint8_t v = s.PrintOffset;
    // Mirrors around 4: 1 becomes 7, 4 stays 4, 7 becomes 1. 0 and values from 8 up pass
    // unchanged, which also keeps 8 - v from wrapping.
    return NewerDevice(s) && v >= 1 && v <= 7 ? static_cast<uint8_t>(8 - v) : v;
}

// The conversion happens at sending, so it follows the device known then, and the stored property
// is never altered.
int32_t SetPrintOffset(TSkalor& s) { return s.RunCommand(0x47, std::string(1, static_cast<char>(DeviceOffset(s)))); }

std::string LineNumber(const TSkalor& s) { return std::string(1, static_cast<char>(s.StringNumber)); }

int32_t GetShopName(TSkalor& s) { return s.RunCommand(0x94, LineNumber(s)); }
int32_t SetShopName(TSkalor& s) { return s.RunCommand(0x95, LineNumber(s) + s.DeviceField(s.ShopName, kTitleWidth)); }

// Putting a property and sending it are separate steps: 130 holds the offset on the object, and
// the device gets it when 148 runs. A dispid may appear once across all groups, or building the
// member index throws.
const MemberBinding kRows[] = {
    Prop(47, StatusLong<kPrintMode, 1>, PutStatusLong<kPrintMode, 1, 0, 255>),
    Prop(79, Long<&TSkalor::ReportType>, PutLong<&TSkalor::ReportType, 0, 65535>),
    Prop(130, Long<&TSkalor::PrintOffset>, PutLong<&TSkalor::PrintOffset, 0, 255>),
    Prop(155, Long<&TSkalor::Brightness>, PutLong<&TSkalor::Brightness, 0, 255>),
    Prop(57, Long<&TSkalor::UnderwinderMode>, PutLong<&TSkalor::UnderwinderMode, 0, 2>),
    Prop(644, Flag<&TSkalor::TurnPrintON>, PutFlag<&TSkalor::TurnPrintON>),
    Prop(135, Text<&TSkalor::LabelTitle>, PutText<&TSkalor::LabelTitle>),
    Prop(136, Text<&TSkalor::TotalLabelTitle>, PutText<&TSkalor::TotalLabelTitle>),
    Prop(137, Text<&TSkalor::ShopName>, PutText<&TSkalor::ShopName>),

    Method(80, SendStatus<0x27, kPrintMode, 1>),
    Method(52, SendStatus<0x28, kAutoprintWeight, 2>),
    Method(74, SendField<0x29, &TSkalor::PackagingON>),
    Method(643, Send<0x3E>),
    Method(642, SendField<0x3F, &TSkalor::TurnPrintON>),
    Method(104, Send<0x40>),
    Method(105, Send<0x41>),
    Method(106, Send<0x43>),
    Method(107, Send<0x44>),
    Method(112, SendField<0x45, &TSkalor::ReportType>),
    Method(134, Send<0x46>),
    Method(148, SetPrintOffset),
    Method(156, Send<0x48>),
    Method(157, SendField<0x49, &TSkalor::Brightness>),
    Method(54, Send<0x4B>),
    Method(55, SendField<0x4C, &TSkalor::UnderwinderMode>),
    Method(172, Send<0x90>),
    Method(173, SendText<0x91, &TSkalor::LabelTitle, kTitleWidth>),
    Method(174, Send<0x92>),
    Method(175, SendText<0x93, &TSkalor::TotalLabelTitle, kTitleWidth>),
    Method(176, GetShopName),
    Method(177, SetShopName),
};

}  // namespace

// The member index keeps pointers to these rows, so they must stay in static storage.
std::span<const MemberBinding> PrintBindings() { return kRows; }

}  // namespace skalor::bind
