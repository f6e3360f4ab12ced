/*
 * Answers the host's commands on goods records, messages, totals and keys from in-memory maps.
 * Serve is the way in: it checks the length, then the administrator password, and passes the data
 * to Execute, which reads or changes the store and builds the reply. The status record belongs to
 * the caller and carries the structure's counts and the clearing flags. StartClear raises those
 * flags and OnModePoll lowers them, so the caller must run OnModePoll before Serve answers 0x12.
 */
#include "sim/goods_commands.h"

#include <algorithm>
#include <cstring>

namespace skalor::sim {

namespace {

constexpr uint8_t kErrUnknown = 120;
constexpr uint8_t kErrLength = 121;
constexpr uint8_t kErrPassword = 122;
constexpr uint8_t kErrValue = 124;
constexpr size_t kPassword = 4;

// Status record bytes of this group.
constexpr size_t kPluCount = 7, kMessagesCount = 9, kLinesPerMessage = 11, kMode = 17, kAdvancedMode = 19;
constexpr uint8_t kClearingGoods = 0x01, kClearingCash = 0x02, kGoodsFailed = 0x08, kCashFailed = 0x10;

// Reads n bytes, at most four, lowest first: 0x24 0x13 gives 0x1324, that is 4900. The caller
// guarantees that at + n lies within p.
uint32_t Le(std::span<const uint8_t> p, size_t at, size_t n) {
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= uint32_t{p[at + i]} << (8 * i);
    return v;
}
void PutLe(Bytes& out, uint32_t v, size_t n) {
    for (size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

bool IsBlock(uint8_t command) { return command == 0x55 || command == 0x59; }
size_t BlockRecordSize(uint8_t command) { return command == 0x55 ? kBlockPluRecord : kBlockMessageRecord; }

// Request data lengths after the password; blocks are checked against their count.
std::optional<size_t> DataLength(uint8_t command) {
    // Both forms of a record count their two number bytes here: 0x50 brings 2 + 77, 0x57 the full
    // 2 + 80. The blocks and 0x12 also fall to nullopt, and Serve tells them apart itself.
    switch (command) {
    case 0x50: return 79;
    case 0x57: return 82;
    case 0x51: case 0x58: case 0x54: case 0x60: return 2;
    case 0x5A: return 4;
    case 0x52: return 3 + kMessageText;
    case 0x53: return 3;
    case 0x5B: case 0x18: case 0x19: case 0x61: case 0xD0: case 0xD1: case 0xD2: case 0xD3:
    case 0xB2: case 0x2C: return 0;
    case 0xD4: case 0xD5: case 0x56: case 0xB0: case 0xB3: case 0x2F: return 1;
    case 0xB1: return 6;
    default: return std::nullopt;
    }
}

}  // namespace

// One byte is enough when L is not 0xFF; otherwise the command is needed, and for a block the
// count at index 6 too. A 0x55 block of two records gives 1 + 4 + 1 + 2 * 82 = 170.
std::optional<size_t> RequestBodyLength(std::span<const uint8_t> head) {
    if (head.empty()) return std::nullopt;
    if (head[0] != kBlockLengthByte) return head[0];
    if (head.size() < 2) return std::nullopt;
    if (!IsBlock(head[1])) return head[0];
    constexpr size_t kCountAt = 2 + kPassword;
    if (head.size() <= kCountAt) return std::nullopt;
    return 1 + kPassword + 1 + head[kCountAt] * BlockRecordSize(head[1]);
}

void GoodsStore::ShowStructure(std::span<uint8_t> status) const {
    const DbStructure& s = kDbStructures[structure];
    status[kPluCount] = static_cast<uint8_t>(s.goods);
    status[kPluCount + 1] = static_cast<uint8_t>(s.goods >> 8);
    status[kMessagesCount] = static_cast<uint8_t>(s.messages);
    status[kMessagesCount + 1] = static_cast<uint8_t>(s.messages >> 8);
    status[kLinesPerMessage] = s.linesPerMessage;
}

std::optional<GoodsStore::Reply> GoodsStore::Serve(std::span<const uint8_t> request, const Device& device) {
    // The request must hold at least the length byte and the command, since the command is read
    // before the length is checked.
    const uint8_t command = request[1];
    const auto fixed = DataLength(command);
    if (!fixed && !IsBlock(command) && command != 0x12) return std::nullopt;
    if (command == 0x12) {  // GetMode: no password
        if (request.size() != 2 || request[0] != 1) return Reply{kErrLength, {}};
        Bytes data(device.status.begin() + kMode, device.status.begin() + kMode + 2);
        data.push_back(device.status[kAdvancedMode]);
        return Reply{0, data};
    }
    // Three things must agree: the length byte, the body length that it or the block count
    // implies, and the size received. Passing this guarantees that the password bytes exist and
    // that Execute can index its data without further checks.
    const auto body = RequestBodyLength(request);
    const bool lengthByteRight = IsBlock(command) ? request[0] == kBlockLengthByte : request[0] == request.size() - 1;
    if (!lengthByteRight || !body || *body != request.size() - 1 ||
        (fixed && request.size() != 2 + kPassword + *fixed)) {
        return Reply{kErrLength, {}};
    }
    if (!std::equal(request.begin() + 2, request.begin() + 2 + kPassword, device.adminPassword.begin(),
                    device.adminPassword.end())) {
        return Reply{kErrPassword, {}};
    }
    return Execute(command, request.subspan(2 + kPassword), device);
}

uint8_t GoodsStore::CheckPlu(uint16_t number) const {
    return number == 0 || number > kDbStructures[structure].goods ? kErrPluNumber : 0;
}

// The number is judged before the line, so when both are bad the message error wins. Structure 0
// has no messages and refuses every number.
uint8_t GoodsStore::CheckLine(uint16_t number, uint8_t line) const {
    const DbStructure& s = kDbStructures[structure];
    if (number == 0 || number > s.messages) return kErrMessageNumber;
    // Lines are numbered from 1, as the goods-table upload writes them.
    return line == 0 || line > s.linesPerMessage ? kErrMessageLine : 0;
}

// Takes a record of 79 or 82 bytes, number first. The checks come before the map is touched, so a
// refused record leaves neither a new entry nor a changed one.
GoodsStore::Reply GoodsStore::WritePlu(std::span<const uint8_t> record, std::map<uint16_t, Bytes>::iterator& near) {
    const auto number = static_cast<uint16_t>(Le(record, 0, 2));
    if (const uint8_t e = CheckPlu(number)) return {e, {}};
    if (refusedPlu && refusedPlu->first == number) return {refusedPlu->second, {}};
    // A block's records usually follow one another: found beside the last one, not searched for again.
    const auto at = near != plus.end() && near->first == number ? near : plus.try_emplace(near, number);
    // In a block numbered 5, 6, 7 the slot after 5 is already 6 if that entry exists; otherwise it
    // serves as the insertion hint.
    near = std::next(at);
    // Written over in place: a load that rewrites the base allocates nothing. The basic form carries no
    // expiry date: the rest is zero.
    Bytes& data = at->second;
    // Execute relies on this size: it drops the last three bytes, or reads the flags at 72,
    // without checking. From 0x50, 77 bytes are copied and 3 zeroed.
    data.resize(kPluDataSize);
    const auto body = record.subspan(2, std::min(record.size() - 2, kPluDataSize));
    std::memcpy(data.data(), body.data(), body.size());
    std::memset(data.data() + body.size(), 0, kPluDataSize - body.size());
    return {};
}

// Only the flags and the counter are set here; the maps are already emptied. Dropping the old
// failed bit keeps an earlier failure from being read as the result of this clear.
void GoodsStore::StartClear(std::span<uint8_t> status, uint8_t busyBit, bool goods) {
    status[kAdvancedMode] = static_cast<uint8_t>(status[kAdvancedMode] | busyBit);
    status[kAdvancedMode] &= static_cast<uint8_t>(~(goods ? kGoodsFailed : kCashFailed));
    (goods ? goodsPollsLeft_ : cashPollsLeft_) = clearPolls;
}

void GoodsStore::OnModePoll(std::span<uint8_t> status) {
    struct Clearing {
        uint32_t& left;
        uint8_t busy;
        uint8_t failed;
    } clearings[] = {{goodsPollsLeft_, kClearingGoods, kGoodsFailed}, {cashPollsLeft_, kClearingCash, kCashFailed}};
    // With clearPolls at 2, two polls leave the busy bit set and the third takes it away; at 0 the
    // first poll does. The failed bit is set in the same step that drops the busy bit.
    for (Clearing& c : clearings) {
        if (!(status[kAdvancedMode] & c.busy)) continue;
        if (c.left > 0) {
            if (c.left != UINT32_MAX) --c.left;  // UINT32_MAX: busy for good
            continue;
        }
        status[kAdvancedMode] &= static_cast<uint8_t>(~c.busy);
        if (clearFails) status[kAdvancedMode] |= c.failed;
    }
}

GoodsStore::Reply GoodsStore::Execute(uint8_t command, std::span<const uint8_t> data, const Device& device) {
    const DbStructure& shape = kDbStructures[structure];
    Reply r;
    switch (command) {
    case 0x50:
    case 0x57: {
        auto near = plus.end();
        return WritePlu(data, near);
    }
    case 0x51:
    case 0x58: {
        const auto number = static_cast<uint16_t>(Le(data, 0, 2));
        if (const uint8_t e = CheckPlu(number)) return {e, {}};
        const auto it = plus.find(number);
        if (it == plus.end()) return {kErrEmptyPlu, {}};
        // The basic form leaves off the last three of the 80 bytes, so 0x51 returns 77, just what
        // 0x50 carried after the number.
        r.data.assign(it->second.begin(), it->second.end() - (command == 0x51 ? 3 : 0));
        return r;
    }
    case 0x54: {
        const auto number = static_cast<uint16_t>(Le(data, 0, 2));
        if (const uint8_t e = CheckPlu(number)) return {e, {}};
        plus.erase(number);
        return r;
    }
    case 0x5A: {
        const uint32_t code = Le(data, 0, 4);
        // The map runs in number order, so of several records with the same code the lowest PLU
        // number is returned.
        const auto it = std::find_if(plus.begin(), plus.end(), [&](const auto& p) { return Le(p.second, 0, 4) == code; });
        if (it == plus.end()) return {kErrPluNotFound, {}};
        PutLe(r.data, it->first, 2);
        return r;
    }
    case 0x5B:
        // Finds the lowest free number, so gaps left by 0x54 are filled first: with 1, 2 and 4
        // stored the answer is 3. A full base gives an error.
        for (uint32_t n = 1; n <= shape.goods; ++n) {
            if (!plus.count(static_cast<uint16_t>(n))) {
                PutLe(r.data, n, 2);
                return r;
            }
        }
        return {kErrPluNumber, {}};
    case 0x52:
    case 0x53: {
        const auto number = static_cast<uint16_t>(Le(data, 0, 2));
        if (const uint8_t e = CheckLine(number, data[2])) return {e, {}};
        if (command == 0x52) {
            lines[{number, data[2]}].assign(data.begin() + 3, data.end());
        } else {
            const auto it = lines.find({number, data[2]});
            // An unwritten line within range reads as 50 zero bytes, not as an error.
            r.data = it == lines.end() ? Bytes(kMessageText, 0) : it->second;
        }
        return r;
    }
    case 0x55:
    case 0x59: {
        const bool goods = command == 0x55;
        const size_t size = BlockRecordSize(command);
        if (goods && data[0] > PluBlockLimit(device.model)) return {kErrLength, {}};
        if (!goods && data[0] > 8) return {kErrLength, {}};
        // Records are taken in order; the first bad one stops the block and is named in the answer.
        auto near = plus.end();
        for (size_t i = 0; i < data[0]; ++i) {
            const auto record = data.subspan(1 + i * size, size);
            const auto number = static_cast<uint16_t>(Le(record, 0, 2));
            uint8_t e = 0;
            if (goods) {
                e = WritePlu(record, near).error;
            } else if (!(e = CheckLine(number, record[2]))) {
                lines[{number, record[2]}].assign(record.begin() + 3, record.end());
            }
            // Records before the bad one stay stored. The answer holds its number in two bytes,
            // plus the line byte for a message.
            if (e) {
                r.error = e;
                r.data.assign(record.begin(), record.begin() + (goods ? 2 : 3));
                return r;
            }
        }
        return r;
    }
    case 0x18:
        plus.clear();
        lines.clear();
        StartClear(device.status, kClearingGoods, true);
        return r;
    case 0x19:
        totals.clear();
        StartClear(device.status, kClearingCash, false);
        return r;
    case 0x60: {
        const auto number = static_cast<uint16_t>(Le(data, 0, 2));
        if (const uint8_t e = CheckPlu(number)) return {e, {}};
        const PluTotals t = totals.count(number) ? totals.at(number) : PluTotals{};
        PutLe(r.data, t.sum, 4);
        PutLe(r.data, t.weight, 4);
        PutLe(r.data, t.sales, 2);
        return r;
    }
    case 0x61: {
        // Piece goods carry bit 7 in their flags byte.
        uint32_t weighed = 0, pieces = 0;
        for (const auto& [number, t] : totals) {
            // A total whose PLU has been deleted counts as weighed, as its flags can no longer be
            // read.
            const auto it = plus.find(number);
            const bool piece = it != plus.end() && (it->second[72] & 0x80);
            (piece ? pieces : weighed) += t.sum;
        }
        PutLe(r.data, weighed, 4);
        PutLe(r.data, pieces, 4);
        PutLe(r.data, weighed + pieces, 4);
        return r;
    }
    case 0xD0:
        PutLe(r.data, shape.goods, 2);
        return r;
    case 0xD1:
        PutLe(r.data, shape.messages, 2);
        return r;
    case 0xD2:
        r.data = {shape.linesPerMessage};
        return r;
    case 0xD3:
        r.data = {linesInName};
        return r;
    case 0xD4:
        if (data[0] < 1 || data[0] > 4) return {kErrLinesInName, {}};
        linesInName = data[0];
        return r;
    case 0xD5:
        // The index is used unchecked elsewhere, so only 0 to 5 may be stored. The base must be
        // empty because records accepted under larger limits could lie outside the new ones.
        if (data[0] >= std::size(kDbStructures)) return {kErrValue, {}};
        if (!plus.empty() || !lines.empty()) return {kErrGoodsNotEmpty, {}};
        structure = data[0];
        ShowStructure(device.status);
        return r;
    case 0x56:
        if (data[0] > 1) return {kErrValue, {}};
        quickLoad = data[0];
        return r;
    case 0xB0: {
        // An unassigned key answers type 0 and value 0, five bytes in all.
        const auto key = hotkeys.count(data[0]) ? hotkeys.at(data[0]) : std::pair<uint8_t, uint32_t>{};
        r.data = {key.first};
        PutLe(r.data, key.second, 4);
        return r;
    }
    case 0xB1:
        hotkeys[data[0]] = {data[1], Le(data, 2, 4)};
        return r;
    case 0xB2:
        r.data = {functionKeys};
        return r;
    case 0xB3:
        functionKeys = data[0];
        return r;
    case 0x2C:
        r.data = {pluAccess};
        return r;
    case 0x2F:
        if (data[0] > 1) return {kErrValue, {}};
        pluAccess = data[0];
        return r;
    default:
        return {kErrUnknown, {}};
    }
}

}  // namespace skalor::sim
