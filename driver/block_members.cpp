// PLU and message blocks sent whole with one command, the quick load mode, the hotkeys, the function keys
// and the PLU access switch.
#include <algorithm>
#include <iterator>

#include "driver/bindings.h"
#include "driver/goods_record.h"

namespace skalor::bind {

namespace {

constexpr size_t kMessageBlockRecords = 8;
constexpr size_t kPluBlockRecords = 6;
constexpr size_t kPluBlockRecordsModel2 = 50;
constexpr int kBlockLength = 0xFF;  // the block commands' fixed length byte

uint8_t Model(const TSkalor& s) { return s.DeviceMetrics[4]; }

// Capacity is tested as "at or above", so that a change of model between two adds never grows a block
// past what its one-byte count and the device take.
int32_t AddPLUToBlock(TSkalor& s) {
    const size_t limit = Model(s) == 2 ? kPluBlockRecordsModel2 : kPluBlockRecords;
    if (s.PLUBlock.size() / kPluRecordExSize >= limit) return s.ResultCode = -21;
    const auto record = PluRecord(s, true);
    if (!record) return s.ResultCode = -9;  // a price the record cannot hold; nothing is added
    s.PLUBlock += *record;
    return s.ResultCode = 0;
}

int32_t AddMessageToBlock(TSkalor& s) {
    if (s.MessageBlock.size() / kMessageRecordSize >= kMessageBlockRecords) return s.ResultCode = -21;
    s.MessageBlock += MessageRecord(s, true);
    return s.ResultCode = 0;
}

template <auto Block>
int32_t ClearBlock(TSkalor& s) {
    (s.*Block).clear();
    return s.ResultCode = 0;
}

// Older firmware knows no block commands, unless the model is the newer one.
template <uint8_t Command, auto Block, size_t RecordSize>
int32_t SendBlock(TSkalor& s) {
    if (!s.Connected) return s.ResultCode = -20;
    if (s.FirmwareVersion < 0x300 && Model(s) != 2) return s.ResultCode = -15;
    const std::string& block = s.*Block;
    // The count and the records, in a buffer kept for the next block: a load sends thousands.
    static thread_local std::string data;
    data.assign(1, static_cast<char>(block.size() / RecordSize));
    data += block;
    return s.RunCommand(Command, data, kBlockLength);
}

// HotkeyType values 0..26 and the device's type codes.
constexpr uint8_t kHotkeyCodes[] = {0, 1, 41, 39, 71, 73, 76, 113, 121, 123, 125, 133, 255, 2,
                                    3, 4, 5,  6,  7,  12, 13, 14,  15,  139, 9,   10,  11};

// A code the table does not list has no value: -1.
Value GetHotkeyType(TSkalor& s) {
    const auto* it = std::find(std::begin(kHotkeyCodes), std::end(kHotkeyCodes), s.HotkeyType);
    return it == std::end(kHotkeyCodes) ? int32_t{-1} : static_cast<int32_t>(it - std::begin(kHotkeyCodes));
}
void PutHotkeyType(TSkalor& s, const Value& v) {
    const int32_t x = std::get<int32_t>(v);
    if (x < 0 || x >= static_cast<int32_t>(std::size(kHotkeyCodes))) return s.RefusePut();
    s.HotkeyType = kHotkeyCodes[x];
}

// 1..7 travel mirrored for code 71; the decoder mirrors them back.
uint32_t HotkeyWireValue(const TSkalor& s) {
    switch (s.HotkeyType) {
    case 0:
        return s.Price;
    case 1:
        return s.PLUNumber;
    case 71: {
        const auto v = static_cast<uint32_t>(s.HotkeyValue);
        return v >= 1 && v <= 7 ? 8 - v : v;
    }
    default:
        return static_cast<uint32_t>(s.HotkeyValue);
    }
}

int32_t SetHotkeyValue(TSkalor& s) {
    std::string data{static_cast<char>(s.Hotkey), static_cast<char>(s.HotkeyType), 0, 0, 0, 0};
    StoreLE(reinterpret_cast<uint8_t*>(&data[2]), 4, HotkeyWireValue(s));
    return s.RunCommand(0xB1, data);
}

const MemberBinding kRows[] = {
    Method(340, AddPLUToBlock),
    Method(341, ClearBlock<&TSkalor::PLUBlock>),
    Method(342, SendBlock<0x55, &TSkalor::PLUBlock, kPluRecordExSize>),
    Method(409, AddMessageToBlock),
    Method(410, ClearBlock<&TSkalor::MessageBlock>),
    Method(411, SendBlock<0x59, &TSkalor::MessageBlock, kMessageRecordSize>),
    Prop(339, nullptr, PutFlag<&TSkalor::QuickLoadON>),
    Method(333, SendField<0x56, &TSkalor::QuickLoadON>),
    Prop(141, Long<&TSkalor::Hotkey>, PutLong<&TSkalor::Hotkey, 0, 255>),
    Prop(140, GetHotkeyType, PutHotkeyType),
    Prop(343, Long<&TSkalor::HotkeyValue>, PutLong<&TSkalor::HotkeyValue, INT32_MIN, INT32_MAX>),
    Method(142, SendField<0xB0, &TSkalor::Hotkey>),
    Method(143, SetHotkeyValue),
    Prop(346, Long<&TSkalor::FuncKeyValue>, PutLong<&TSkalor::FuncKeyValue, 0, 255>),
    Method(344, Send<0xB2>),
    Method(345, SendField<0xB3, &TSkalor::FuncKeyValue>),
    Prop(324, Long<&TSkalor::PLUAccess>, PutLong<&TSkalor::PLUAccess, 0, 1>),
    Method(323, Send<0x2C>),
    Method(322, SendField<0x2F, &TSkalor::PLUAccess>),
};

}  // namespace

std::span<const MemberBinding> BlockBindings() { return kRows; }

}  // namespace skalor::bind
