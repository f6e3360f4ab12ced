// The simulated scale's goods database, message store, totals, block loads, clearing, load mode and keys.
// The device model serves these commands through Serve and holds the lock around every call; the store
// itself does no locking.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace skalor::sim {

using Bytes = std::vector<uint8_t>;

// The device's error bytes of this group.
inline constexpr uint8_t kErrPluNumber = 128;
inline constexpr uint8_t kErrMessageLine = 129;
inline constexpr uint8_t kErrMessageNumber = 135;
inline constexpr uint8_t kErrLinesInName = 109;
inline constexpr uint8_t kErrEmptyPlu = 140;
inline constexpr uint8_t kErrGoodsNotEmpty = 155;
inline constexpr uint8_t kErrPluNotFound = 156;

// A PLU record as the device keeps it: the extended record after its PLU number (item code ... expiry).
inline constexpr size_t kPluDataSize = 80;
inline constexpr size_t kBlockPluRecord = 82;
inline constexpr size_t kBlockMessageRecord = 53;
inline constexpr size_t kMessageText = 50;
inline constexpr uint8_t kBlockLengthByte = 0xFF;

// What one database structure gives goods and messages.
struct DbStructure {
    uint16_t goods;
    uint16_t messages;
    uint8_t linesPerMessage;
};
inline constexpr DbStructure kDbStructures[] = {
    {22700, 0, 0}, {13700, 4000, 4}, {4900, 4000, 8}, {2900, 2900, 12}, {1800, 1800, 20}, {1200, 1200, 30},
};
inline constexpr uint8_t kDefaultDbStructure = 2;

// The most PLU records one block carries, by the model byte of the device's metrics.
constexpr size_t PluBlockLimit(uint8_t model) { return model == 2 ? 50 : 6; }

// The number of bytes after the length byte of a request that starts with head (L, command, ...): L itself,
// except for the block commands, whose fixed L 0xFF says nothing and whose record count decides. Nothing
// while head is too short to tell.
std::optional<size_t> RequestBodyLength(std::span<const uint8_t> head);

struct PluTotals {
    uint32_t sum = 0;
    uint32_t weight = 0;
    uint16_t sales = 0;
};

class GoodsStore {
public:
    struct Reply {
        uint8_t error = 0;
        Bytes data;
    };
    // What the store needs of the rest of the device for one request.
    struct Device {
        uint8_t model;
        std::span<uint8_t> status;  // the status record: counts and mode flags live there
        const std::string& adminPassword;
    };

    // The reply to request (L, command, password, data), or nothing when the command is not of this group.
    std::optional<Reply> Serve(std::span<const uint8_t> request, const Device& device);
    // A GetMode poll is about to be answered: the clearing flags move on.
    void OnModePoll(std::span<uint8_t> status);
    // Writes the counts of the structure into the status record.
    void ShowStructure(std::span<uint8_t> status) const;

    // State, for tests and the program.
    std::map<uint16_t, Bytes> plus;                      // by PLU number
    std::map<std::pair<uint16_t, uint8_t>, Bytes> lines; // by message number and line, 50 bytes each
    std::map<uint16_t, PluTotals> totals;
    uint8_t structure = kDefaultDbStructure;
    uint8_t linesInName = 2;
    uint8_t quickLoad = 0;
    uint8_t functionKeys = 0;
    uint8_t pluAccess = 0;
    std::map<uint8_t, std::pair<uint8_t, uint32_t>> hotkeys;  // number: type code, value

    // Knobs. After a clear the device stays busy for this many GetMode polls, then reports success, or the
    // failure bit when clearFails is set. refusedPlu: a record of this number is refused with that error.
    uint32_t clearPolls = 0;
    bool clearFails = false;
    std::optional<std::pair<uint16_t, uint8_t>> refusedPlu;

private:
    // near: where the record probably goes, the slot after the one written before it in a block; moved on.
    Reply WritePlu(std::span<const uint8_t> record, std::map<uint16_t, Bytes>::iterator& near);
    Reply Execute(uint8_t command, std::span<const uint8_t> data, const Device& device);
    uint8_t CheckPlu(uint16_t number) const;
    uint8_t CheckLine(uint16_t number, uint8_t line) const;
    void StartClear(std::span<uint8_t> status, uint8_t busyBit, bool goods);

    uint32_t goodsPollsLeft_ = 0;
    uint32_t cashPollsLeft_ = 0;
};

}  // namespace skalor::sim
