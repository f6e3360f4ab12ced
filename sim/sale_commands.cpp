// The simulated scale's weighing and sale commands, its summator and its transaction log. The sale lives in
// the status record (weight, tare, price, cost, PLU, goods type, summator), so GetSkStatus always shows it.
// Prices are per kilogram for goods by weight and per piece for piece goods.
#include <algorithm>
#include <cstdio>
#include <limits>

#include "sim/device_model.h"

namespace skalor::sim {

namespace {

constexpr size_t kAdvancedMode = 19, kPrinterMode = 36, kWeightDeviceMode = 37, kCurrEquivOn = 53;
// The sum takes four bytes, the weight two and the number of sales one. They lie side by side, and
// reading and clearing the summator treat them as one run of seven bytes, 62 to 68.
constexpr size_t kSummatorSum = 62, kSummatorWeight = 66, kSummatorSales = 68;
constexpr uint8_t kKeyboardLocked = 0x08;

// The device's own refusals.
constexpr uint8_t kErrQuantity = 15, kErrTare = 17, kErrZeroCost = 20, kErrTransaction = 98, kErrMode = 123;
constexpr uint8_t kErrSummatorEmpty = 146, kErrCannotAdd = 147, kErrCannotCancel = 148, kErrZero = 150;
constexpr uint8_t kErrSetTare = 151, kErrUnstable = 152, kErrSumOverflow = 153;

// Low byte first: 10 27 gives 0x2710 = 10000. The size may be 4 at most, and the data must hold
// that many bytes.
uint32_t Le(std::span<const uint8_t> data, size_t size) {
    uint32_t v = 0;
    for (size_t i = 0; i < size; ++i) v |= uint32_t{data[i]} << (8 * i);
    return v;
}

void AppendLe(Bytes& out, uint32_t value, size_t size) {
    for (size_t i = 0; i < size; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

// The handlers read the data without checking its length, so the length in each row must match
// what the handler uses.
std::span<const DeviceModel::CommandRow> DeviceModel::SaleCommands() {
    static const CommandRow kRows[] = {
        {0x12, PasswordKind::None, 0, &DeviceModel::OnGetMode},
        {0x08, PasswordKind::Operator, 1, &DeviceModel::OnKeyEmulation},
        {0x09, PasswordKind::Administrator, 1, &DeviceModel::OnLockKeyboard},
        {0x1A, PasswordKind::Administrator, 0, &DeviceModel::OnGetSerialNumber},
        {0x30, PasswordKind::Operator, 0, &DeviceModel::OnSetZero},
        {0x31, PasswordKind::Operator, 0, &DeviceModel::OnSetTare},
        {0x32, PasswordKind::Operator, 2, &DeviceModel::OnSetTareValue},
        {0x33, PasswordKind::Administrator, 4, &DeviceModel::OnSetPrice},
        {0x34, PasswordKind::Administrator, 1, &DeviceModel::OnSetQuantity},
        {0x35, PasswordKind::Administrator, 1, &DeviceModel::OnSetGoodsType},
        {0x36, PasswordKind::Administrator, 1, &DeviceModel::OnSetCurrEquivMode},
        {0x37, PasswordKind::Operator, 2, &DeviceModel::OnSetCurPlu},
        {0x38, PasswordKind::Administrator, 0, &DeviceModel::OnGetWeight},
        {0x39, PasswordKind::Administrator, 0, &DeviceModel::OnGetDisplayData},
        {0x3A, PasswordKind::Administrator, 0, &DeviceModel::OnGetWeightDeviceStatus},
        {0x42, PasswordKind::Administrator, 0, &DeviceModel::OnPrintTotalLabel},
        {0x4A, PasswordKind::Administrator, 0, &DeviceModel::OnGetPrinterStatus},
        {0xE0, PasswordKind::Administrator, 0, &DeviceModel::OnGetSummator},
        {0xE1, PasswordKind::Administrator, 0, &DeviceModel::OnAddSummator},
        {0xE2, PasswordKind::Administrator, 0, &DeviceModel::OnCancelAddingSummator},
        {0xE3, PasswordKind::Administrator, 0, &DeviceModel::OnClearSummator},
        {0xEA, PasswordKind::Administrator, 0, &DeviceModel::OnGetTransactionsCount},
        {0xEB, PasswordKind::Administrator, 2, &DeviceModel::OnGetTransaction},
        {0xEC, PasswordKind::Administrator, 0, &DeviceModel::OnClearTransactions},
    };
    return kRows;
}

uint32_t DeviceModel::Field(size_t offset, size_t size) const { return Le({&status_[offset], size}, size); }

// Writes exactly size bytes, low byte first, and drops higher bits; callers check the range
// beforehand where that matters.
void DeviceModel::PutField(size_t offset, size_t size, uint32_t value) {
    for (size_t i = 0; i < size; ++i) status_[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Works out the cost from price and weight or quantity; handlers that change one of these call it
// afterwards. By weight, a price of 12345 and 250 g give 3086250 / 1000 = 3086, the fraction
// dropped; a negative weight counts as 0. For piece goods, 500 times 3 pieces gives 1500. The
// product is formed in 64 bits. If it exceeds 32 bits, the record gets the largest value and the
// result is false.
bool DeviceModel::Recost() {
    const uint64_t price = Field(status::kPrice, 4);
    const uint64_t cost = status_[status::kGoodsType] != 0
                              ? price * status_[status::kWeight]
                              : price * static_cast<uint64_t>(std::max<int16_t>(
                                            static_cast<int16_t>(Field(status::kWeight, 2)), 0)) / 1000;
    const bool fits = cost <= std::numeric_limits<uint32_t>::max();
    PutField(status::kCost, 4, fits ? static_cast<uint32_t>(cost) : std::numeric_limits<uint32_t>::max());
    return fits;
}

DeviceModel::Reply DeviceModel::OnGetMode(std::span<const uint8_t>) {
    return {0, {status_[status::kMode], status_[status::kMode + 1], status_[kAdvancedMode]}};
}

// The key is only remembered for LastKey; it does not change the sale.
DeviceModel::Reply DeviceModel::OnKeyEmulation(std::span<const uint8_t> data) {
    sale_.lastKey = data[0];
    return {};
}

DeviceModel::Reply DeviceModel::OnLockKeyboard(std::span<const uint8_t> data) {
    if (data[0] > 1) return {kErrParameter, {}};
    uint8_t& mode = status_[status::kKeyboardMode];
    // Only the lock bit changes: mode 0x21 becomes 0x29 when locked and 0x21 again when unlocked.
    mode = static_cast<uint8_t>(data[0] ? mode | kKeyboardLocked : mode & ~kKeyboardLocked);
    return {};
}

DeviceModel::Reply DeviceModel::OnGetSerialNumber(std::span<const uint8_t>) {
    return {0, {static_cast<uint8_t>(sale_.serialNumber), static_cast<uint8_t>(sale_.serialNumber >> 8)}};
}

DeviceModel::Reply DeviceModel::OnSetZero(std::span<const uint8_t>) {
    if (sale_.weightUnstable) return {kErrZero, {}};
    // For piece goods the same field holds the quantity, which zeroing the scale must not touch.
    if (status_[status::kGoodsType] == 0) PutField(status::kWeight, 2, 0);
    Recost();
    return {};
}

// The weight on the platform becomes the tare.
DeviceModel::Reply DeviceModel::OnSetTare(std::span<const uint8_t>) {
    const auto weight = static_cast<int16_t>(Field(status::kWeight, 2));
    const auto tare = static_cast<int16_t>(Field(status::kTare, 2));
    // The weight adds to the tare already set: tare 100 and weight 250 give tare 350 and weight 0.
    // The sum is formed as int, so 32000 + 1000 = 33000 is seen to exceed 32767 and is refused
    // before anything is written.
    if (sale_.weightUnstable || status_[status::kGoodsType] != 0 || weight <= 0 || tare + weight > INT16_MAX) {
        return {kErrSetTare, {}};
    }
    PutField(status::kTare, 2, static_cast<uint16_t>(tare + weight));
    PutField(status::kWeight, 2, 0);
    Recost();
    return {};
}

DeviceModel::Reply DeviceModel::OnSetTareValue(std::span<const uint8_t> data) {
    // Read as a signed word, so FF FF is -1 and refused; 32767 is the highest tare accepted.
    if (static_cast<int16_t>(Le(data, 2)) < 0) return {kErrTare, {}};
    std::copy_n(data.begin(), 2, &status_[status::kTare]);
    return {};
}

DeviceModel::Reply DeviceModel::OnSetPrice(std::span<const uint8_t> data) {
    std::copy_n(data.begin(), 4, &status_[status::kPrice]);
    // An overflow is not reported here. The price is stored anyway, and OnGetDisplayData and
    // OnAddSummator report it when they work out the cost again.
    Recost();
    return {};
}

DeviceModel::Reply DeviceModel::OnSetQuantity(std::span<const uint8_t> data) {
    if (status_[status::kGoodsType] == 0) return {kErrMode, {}};
    if (data[0] == 0) return {kErrQuantity, {}};
    // The quantity is one byte, but both bytes of the weight field are written so that the high
    // one becomes 0.
    PutField(status::kWeight, 2, data[0]);
    Recost();
    return {};
}

DeviceModel::Reply DeviceModel::OnSetGoodsType(std::span<const uint8_t> data) {
    // Choosing the type already set keeps the current weight or quantity; only a real change
    // resets it.
    if (data[0] == status_[status::kGoodsType]) return {};
    status_[status::kGoodsType] = data[0];
    // Piece goods start at one piece; goods by weight at an empty platform.
    PutField(status::kWeight, 2, data[0] != 0 ? 1 : 0);
    Recost();
    return {};
}

DeviceModel::Reply DeviceModel::OnSetCurrEquivMode(std::span<const uint8_t> data) {
    if (data[0] > 1) return {kErrParameter, {}};
    status_[kCurrEquivOn] = data[0];
    return {};
}

DeviceModel::Reply DeviceModel::OnSetCurPlu(std::span<const uint8_t> data) {
    // Only the number is stored; price and goods type stay as they are.
    std::copy_n(data.begin(), 2, &status_[status::kCurPlu]);
    return {};
}

DeviceModel::Reply DeviceModel::OnGetWeight(std::span<const uint8_t>) {
    return {0, {status_[status::kWeight], status_[status::kWeight + 1]}};
}

// The display: weight or quantity, price, cost, goods type; sent also while the weight settles or the cost
// overflows, with the error that says so.
DeviceModel::Reply DeviceModel::OnGetDisplayData(std::span<const uint8_t>) {
    // Worked out afresh because the result is needed to tell an overflow from a cost that fits.
    const bool fits = Recost();
    Reply r{0, {status_[status::kWeight], status_[status::kWeight + 1]}};
    // Eight bytes from the price on, which relies on the cost following the price directly in the
    // record.
    r.data.insert(r.data.end(), &status_[status::kPrice], &status_[status::kPrice] + 8);  // price, cost
    r.data.push_back(status_[status::kGoodsType]);
    // An unsettled weight takes precedence over an overflow, as only one error can be sent.
    if (sale_.weightUnstable) r.error = kErrUnstable;
    else if (!fits) r.error = kErrSumOverflow;
    return r;
}

DeviceModel::Reply DeviceModel::OnGetWeightDeviceStatus(std::span<const uint8_t>) {
    return {0,
            {status_[kWeightDeviceMode], status_[status::kWeight], status_[status::kWeight + 1], status_[status::kTare],
             status_[status::kTare + 1], status_[status::kGoodsType]}};
}

// A total label closes the summation.
DeviceModel::Reply DeviceModel::OnPrintTotalLabel(std::span<const uint8_t>) {
    // Clearing also forgets the last addition, so it can't be cancelled after the total label. The
    // transaction log stays.
    if (status_[kSummatorSales] == 0) return {kErrSummatorEmpty, {}};
    return OnClearSummator({});
}

DeviceModel::Reply DeviceModel::OnGetPrinterStatus(std::span<const uint8_t>) { return {0, {status_[kPrinterMode]}}; }

DeviceModel::Reply DeviceModel::OnGetSummator(std::span<const uint8_t>) {
    return {0, Bytes(&status_[kSummatorSum], &status_[kSummatorSales] + 1)};
}

// The current sale goes into the summator and into the transaction log.
DeviceModel::Reply DeviceModel::OnAddSummator(std::span<const uint8_t>) {
    // All refusals come before the first write, so a refused sale changes neither the summator nor
    // the log and uses up no sale number.
    if (sale_.weightUnstable) return {kErrUnstable, {}};
    if (!Recost()) return {kErrSumOverflow, {}};
    const uint32_t cost = Field(status::kCost, 4);
    // A weight of zero or below costs 0 and ends here, so the net weight taken next is a positive
    // number of grams.
    if (cost == 0) return {kErrZeroCost, {}};
    const bool byWeight = status_[status::kGoodsType] == 0;
    const uint32_t net = byWeight ? Field(status::kWeight, 2) : status_[status::kWeight];
    // Pieces add nothing to the summed weight; they count only in the sum and the number of sales.
    const uint16_t weight = byWeight ? static_cast<uint16_t>(net) : 0;
    // Added in 64 bits so that an overflow shows up in the test below instead of wrapping.
    const uint64_t sum = uint64_t{Field(kSummatorSum, 4)} + cost;
    const uint32_t summedWeight = Field(kSummatorWeight, 2) + weight;
    // The fields set the limits: 255 sales, a 32-bit sum and a 16-bit weight. With 65000 g summed,
    // 600 g more would make 65600, which is refused.
    if (status_[kSummatorSales] == 0xFF || sum > std::numeric_limits<uint32_t>::max() || summedWeight > 0xFFFF) {
        return {kErrCannotAdd, {}};
    }
    PutField(kSummatorSum, 4, static_cast<uint32_t>(sum));
    PutField(kSummatorWeight, 2, summedWeight);
    ++status_[kSummatorSales];
    // Only the latest addition is remembered, so one sale can be taken back, not a series.
    sale_.lastAddition = SaleState::Addition{cost, weight};

    Bytes t(13);
    char id[14];
    // Thirteen digits with leading zeros: number 42 becomes 0000000000042. The remainder keeps the
    // number to eight digits, and the terminating zero fits the buffer but is not copied to the
    // record.
    std::snprintf(id, sizeof id, "%013u", static_cast<unsigned>(sale_.nextSaleNumber++ % 100000000u));
    std::copy_n(id, 13, t.begin());
    t.push_back(status_[status::kCurPlu]);
    t.push_back(status_[status::kCurPlu + 1]);
    AppendLe(t, net, 4);
    // The gross weight is net plus tare, 250 + 100 = 350; for pieces both fields hold the
    // quantity.
    AppendLe(t, byWeight ? net + Field(status::kTare, 2) : net, 4);
    AppendLe(t, cost, 4);
    const uint8_t* date = &status_[status::kDate];  // day, month, year - 2000
    // The record wants year, month, day, the reverse of the order in the status record.
    t.insert(t.end(), {date[2], date[1], date[0]});
    t.insert(t.end(), &status_[status::kTime], &status_[status::kTime] + 3);
    Transaction record{};
    // The bytes are 13 for the number, 2 for the PLU, three fields of 4, then 3 for the date and 3
    // for the time: 33 in all. The record must have room for them.
    std::copy(t.begin(), t.end(), record.begin());
    sale_.transactions.push_back(record);
    return {};
}

DeviceModel::Reply DeviceModel::OnCancelAddingSummator(std::span<const uint8_t>) {
    if (!sale_.lastAddition) return {kErrCannotCancel, {}};
    // Takes back exactly what OnAddSummator added, then forgets it, so a second cancel in a row is
    // refused. The sale's entry in the transaction log remains.
    PutField(kSummatorSum, 4, Field(kSummatorSum, 4) - sale_.lastAddition->sum);
    PutField(kSummatorWeight, 2, Field(kSummatorWeight, 2) - sale_.lastAddition->weight);
    --status_[kSummatorSales];
    sale_.lastAddition.reset();
    return {};
}

DeviceModel::Reply DeviceModel::OnClearSummator(std::span<const uint8_t>) {
    std::fill(&status_[kSummatorSum], &status_[kSummatorSales] + 1, uint8_t{0});
    // Without this a later cancel would subtract the old sale from an empty summator.
    sale_.lastAddition.reset();
    return {};
}

DeviceModel::Reply DeviceModel::OnGetTransactionsCount(std::span<const uint8_t>) {
    Bytes count;
    // The answer is a word, so a longer log is reported as 65535.
    AppendLe(count, static_cast<uint32_t>(std::min<size_t>(sale_.transactions.size(), 0xFFFF)), 2);
    return {0, count};
}

DeviceModel::Reply DeviceModel::OnGetTransaction(std::span<const uint8_t> data) {
    const uint32_t number = Le(data, 2);
    // Transactions are numbered from 1 in the order they were added; 0 and anything past the last
    // are refused.
    if (number == 0 || number > sale_.transactions.size()) return {kErrTransaction, {}};
    const Transaction& t = sale_.transactions[number - 1];
    return {0, Bytes(t.begin(), t.end())};
}

DeviceModel::Reply DeviceModel::OnClearTransactions(std::span<const uint8_t>) {
    // The sale number is not reset, so sales added later go on counting from where it stood.
    sale_.transactions.clear();
    return {};
}

void DeviceModel::SetSerialNumber(uint16_t number) {
    std::lock_guard lock(mutex_);
    sale_.serialNumber = number;
}

void DeviceModel::SetWeightUnstable(bool unstable) {
    std::lock_guard lock(mutex_);
    sale_.weightUnstable = unstable;
}

// Puts a ready record in the log as it is; the summator and the sale number are not involved.
void DeviceModel::AddTransaction(const Transaction& transaction) {
    std::lock_guard lock(mutex_);
    sale_.transactions.push_back(transaction);
}

// A copy, so the caller can go through it while commands add to or clear the log.
std::vector<Transaction> DeviceModel::Transactions() const {
    std::lock_guard lock(mutex_);
    return sale_.transactions;
}

std::optional<uint8_t> DeviceModel::LastKey() const {
    std::lock_guard lock(mutex_);
    return sale_.lastKey;
}

}  // namespace skalor::sim
