// The device's log of sales: how many it holds, one fetched by number into the record image and read through
// its views, and the log emptied.
#include "driver/bindings.h"

namespace skalor::bind {

namespace {

// Views of the transaction record.
constexpr size_t kIdString = 0, kIdStringSize = 13, kPluNumber = 13, kNetto = 15, kBrutto = 19, kAmount = 23;
constexpr size_t kYear = 27, kMonth = 28, kDay = 29, kHour = 30, kMinute = 31, kSecond = 32;

int32_t GetTransaction(TSkalor& s) {
    const char number[] = {static_cast<char>(s.TransactionNumber), static_cast<char>(s.TransactionNumber >> 8)};
    return s.RunCommand(0xEB, std::string(number, sizeof number));
}

// Raw bytes, zeros included: the identifier is not a text of the device.
Value IdString(TSkalor& s) {
    const auto* p = reinterpret_cast<const char*>(&s.TransactionRecord[kIdString]);
    return platform::FromAnsi(std::string(p, kIdStringSize));
}

// A number of the record as the device sent it; 32-bit values read as the long of the same bits.
template <size_t Offset, int Size>
Value RecordLong(TSkalor& s) {
    static_assert(Offset + Size <= std::tuple_size_v<decltype(s.TransactionRecord)>);
    return static_cast<int32_t>(LoadLE(&s.TransactionRecord[Offset], Size));
}

Value TransDate(TSkalor& s) {
    const auto& r = s.TransactionRecord;
    return DeviceDate(r[kDay], r[kMonth], r[kYear]);
}

Value TransTime(TSkalor& s) {
    const auto& r = s.TransactionRecord;
    return DeviceTime(r[kHour], r[kMinute], r[kSecond]);
}

const MemberBinding kRows[] = {
    Method(350, Send<0xEA>),  // GetTransactionsCount
    Method(351, GetTransaction),
    Method(352, Send<0xEC>),  // ClearTransactions
    Prop(353, Long<&TSkalor::TransactionsCount>),
    Prop(360, Long<&TSkalor::TransactionNumber>, PutLong<&TSkalor::TransactionNumber, 0, 65535>),
    Prop(354, IdString),
    Prop(355, RecordLong<kPluNumber, 2>),
    Prop(356, RecordLong<kNetto, 4>),
    Prop(357, RecordLong<kBrutto, 4>),
    Prop(358, RecordLong<kAmount, 4>),
    Prop(359, TransDate),
    Prop(361, TransTime),
};

}  // namespace

std::span<const MemberBinding> TransactionBindings() { return kRows; }

}  // namespace skalor::bind
