// The goods database and the messages: the PLU image and its record, the message line, the counts, the
// totals, the database structure, and clearing the database and the totals with the wait for the device.
#include <algorithm>

#include "driver/bindings.h"
#include "driver/goods_record.h"
#include "platform/clock.h"

namespace skalor {

std::optional<std::string> PluRecord(const TSkalor& s, bool extended) {
    const bool v104 = s.ProtocolVersion() >= 0x104;
    if (v104 && s.Price > 0xFFFFFF) return std::nullopt;
    std::string record(extended ? kPluRecordExSize : kPluRecordSize, '\0');
    auto* p = reinterpret_cast<uint8_t*>(record.data());
    StoreLE(p + 0, 2, s.PLUNumber);
    StoreLE(p + 2, 4, s.ItemCode);
    record.replace(6, 28, s.DeviceField(s.NameFirst, 28));
    record.replace(34, 28, s.DeviceField(s.NameSecond, 28));
    StoreLE(p + 62, 4, s.Price);
    // At 1.4 the price's top byte carries the barcode and label formats.
    if (v104) p[65] = static_cast<uint8_t>(s.BCFormat * 16 + s.LabelFormat);
    StoreLE(p + 66, 2, s.ShelfLife);
    StoreLE(p + 68, 2, static_cast<uint16_t>(s.Tare));
    StoreLE(p + 70, 2, s.GroupCode);
    StoreLE(p + 72, 2, s.MessageNumber);
    uint32_t flags = s.PictureNumber;
    if (extended) flags |= uint32_t{s.StatusRecord[kStatusGoodsType]} << 7;
    if (v104) flags |= uint32_t{s.PrefixBCType} << 4;
    p[74] = static_cast<uint8_t>(flags);
    std::copy_n(s.ROSTEST.begin(), std::min<size_t>(s.ROSTEST.size(), 4), record.begin() + 75);
    if (extended && s.ExpiryDate != std::array<uint8_t, 3>{1, 1, 1}) {
        std::copy(s.ExpiryDate.begin(), s.ExpiryDate.end(), p + 79);
    }
    return record;
}

std::string MessageRecord(const TSkalor& s, bool withText) {
    std::string record{static_cast<char>(s.MessageNumber), static_cast<char>(s.MessageNumber >> 8),
                       static_cast<char>(s.StringNumber)};
    if (withText) record += s.DeviceField(s.MessageString, kMessageTextSize);
    return record;
}

}  // namespace skalor

namespace skalor::bind {

namespace {

constexpr size_t kAdvancedMode = 19;
constexpr uint8_t kGetMode = 0x12;
constexpr uint32_t kClearPollMs = 500;

// A record that cannot travel is refused as a pending out-of-range put would be: -9, nothing sent.
int32_t WritePlu(TSkalor& s, bool extended) {
    const auto record = PluRecord(s, extended);
    if (!record) {
        if (!s.Connected) return s.ResultCode = -20;
        s.ParamOutOfRange = 0;
        return s.ResultCode = -9;
    }
    return s.RunCommand(extended ? 0x57 : 0x50, *record);
}

int32_t SetMessageData(TSkalor& s) { return s.RunCommand(0x52, MessageRecord(s, true)); }
int32_t GetMessageData(TSkalor& s) { return s.RunCommand(0x53, MessageRecord(s, false)); }

// Clearing goes on in the device after its answer; the mode flags say when it is over and how it went. The
// wait is bounded, so that a device that stays busy cannot hold the caller for ever.
int32_t Clear(TSkalor& s, uint8_t command, uint8_t busyBit, uint8_t failBit, int32_t failCode) {
    if (s.RunCommand(command) != 0) return s.ResultCode;
    const std::string input = s.Input, output = s.Output;
    platform::Clock& clock = platform::CurrentClock();
    const uint64_t deadline = clock.NowMs() + s.ClearWaitMs;
    // A first poll that fails leaves only the flags of an older status: those say nothing of this clear.
    int32_t r = s.RunCommand(kGetMode);
    const bool polled = r == 0;
    bool timedOut = false;
    while (r == 0 && (s.StatusRecord[kAdvancedMode] & busyBit)) {
        if (clock.NowMs() >= deadline) {
            timedOut = true;
            r = -1;
            break;
        }
        clock.SleepMs(kClearPollMs);
        r = s.RunCommand(kGetMode);
    }
    s.ResultCode = r;
    if (polled && !timedOut && (s.StatusRecord[kAdvancedMode] & failBit)) s.ResultCode = failCode;
    s.Input = input;
    s.Output = output;
    return s.ResultCode;
}
int32_t ClearGoodsDB(TSkalor& s) { return Clear(s, 0x18, 0x01, 0x08, 137); }
int32_t ClearCash(TSkalor& s) { return Clear(s, 0x19, 0x02, 0x10, 138); }

Value GetRostest(TSkalor& s) {
    const std::string bytes = s.ROSTEST.substr(0, s.ROSTEST.find('\0'));
    return platform::FromAnsi(bytes);
}
void PutRostest(TSkalor& s, const Value& v) {
    std::string bytes = platform::ToAnsi(std::get<std::u16string>(v)).substr(0, 4);
    bytes.resize(4, '\0');
    s.ROSTEST = bytes;
}

// The device keeps a year in one byte that counts from 2000.
std::optional<DateParts> DeviceDate(const Value& v) {
    const auto parts = PutDateParts(std::get<Date>(v));
    if (!parts || parts->year < 2000 || parts->year > 2099) return std::nullopt;
    return parts;
}

Value GetExpiryDate(TSkalor& s) {
    return ToDate({2000 + s.ExpiryDate[2], s.ExpiryDate[1], s.ExpiryDate[0]});
}
void PutExpiryDate(TSkalor& s, const Value& v) {
    const auto d = DeviceDate(v);
    if (!d) return s.RefusePut();
    s.ExpiryDate = {static_cast<uint8_t>(d->day), static_cast<uint8_t>(d->month), static_cast<uint8_t>(d->year % 100)};
}

// 1 January of the year 1, what an unpacked group code that is no date gives.
constexpr Date kFirstDayOfYear1{-693593};

Value GetManufacturedDate(TSkalor& s) {
    const int g = s.GroupCode;
    const DateParts d{2000 + (g & 0x7F), (g >> 7) & 0x0F, (g >> 11) & 0x1F};
    if (!d.Valid()) return kFirstDayOfYear1;
    return ToDate(d);
}
void PutManufacturedDate(TSkalor& s, const Value& v) {
    const auto d = DeviceDate(v);
    if (!d) return s.RefusePut();
    const int y = d->year % 100;
    s.GroupCode = y == 1 && d->month == 1 && d->day == 1 ? 0 : static_cast<uint16_t>(y + d->month * 128 + d->day * 2048);
}

const MemberBinding kRows[] = {
    Prop(133, Long<&TSkalor::PLUNumber>, PutLong<&TSkalor::PLUNumber, 0, 65535>),
    Prop(125, Long<&TSkalor::ItemCode>, [](TSkalor& s, const Value& v) { s.ItemCode = static_cast<uint32_t>(std::get<int32_t>(v)); }),
    Prop(126, Text<&TSkalor::NameFirst>, PutText<&TSkalor::NameFirst>),
    Prop(127, Text<&TSkalor::NameSecond>, PutText<&TSkalor::NameSecond>),
    Prop(128, Long<&TSkalor::ShelfLife>, PutLong<&TSkalor::ShelfLife, 0, 65535>),
    Prop(129, Long<&TSkalor::GroupCode>, PutLong<&TSkalor::GroupCode, 0, 65535>),
    Prop(131, Long<&TSkalor::MessageNumber>, PutLong<&TSkalor::MessageNumber, 0, 65535>),
    Prop(159, Long<&TSkalor::PictureNumber>, PutLong<&TSkalor::PictureNumber, 0, 255>),
    Prop(160, GetRostest, PutRostest),
    Prop(163, nullptr, PutLong<&TSkalor::StringNumber, 0, 255>),
    Prop(99, Long<&TSkalor::StringsCountInName>, PutLong<&TSkalor::StringsCountInName, 0, 255>),
    Prop(331, GetExpiryDate, PutExpiryDate),
    Prop(457, GetManufacturedDate, PutManufacturedDate),
    Prop(171, Text<&TSkalor::MessageString>, PutText<&TSkalor::MessageString>),
    Prop(470, nullptr, PutLong<&TSkalor::DBStructProp, 0, 255>),
    Prop(184, StatusLong<7, 2>),
    Prop(97, StatusLong<9, 2>),
    Prop(100, StatusLong<11, 1>),
    Prop(167, Long<&TSkalor::TotalSalesCount>),
    Prop(166, Long<&TSkalor::TotalWeight>),
    Prop(114, Money<&TSkalor::TotalSum>),
    Prop(84, Money<&TSkalor::TotalSumWeightGoods>),
    Prop(89, Money<&TSkalor::TotalSumPieceGoods>),
    Prop(95, Money<&TSkalor::TotalSumAllPLU>),
    Method(158, [](TSkalor& s) { return WritePlu(s, false); }),
    Method(347, [](TSkalor& s) { return WritePlu(s, true); }),
    Method(161, SendField<0x51, &TSkalor::PLUNumber, 2>),
    Method(348, SendField<0x58, &TSkalor::PLUNumber, 2>),
    Method(56, SendField<0x54, &TSkalor::PLUNumber, 2>),
    Method(463, SendField<0x5A, &TSkalor::ItemCode, 4>),
    Method(464, Send<0x5B>),
    Method(164, SetMessageData),
    Method(165, GetMessageData),
    Method(71, ClearGoodsDB),
    Method(72, ClearCash),
    Method(168, SendField<0x60, &TSkalor::PLUNumber, 2>),
    Method(169, Send<0x61>),
    Method(186, Send<0xD0>),
    Method(187, Send<0xD1>),
    Method(188, Send<0xD2>),
    Method(189, Send<0xD3>),
    Method(98, SendField<0xD4, &TSkalor::StringsCountInName, 1>),
    Method(467, SendField<0xD5, &TSkalor::DBStructProp, 1>),
};

}  // namespace

std::span<const MemberBinding> GoodsBindings() { return kRows; }

}  // namespace skalor::bind
