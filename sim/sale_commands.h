// The simulated scale's sale apart from its status record: the serial number, whether the weight is settling,
// the last summator addition that a cancel takes back, the last key pressed and the transaction log.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace skalor::sim {

// One sale as GetTransaction (0xEB) answers it: identifier (13 bytes), PLU (2), net, gross and amount
// (4 each), year - 2000, month, day, hour, minute, second.
inline constexpr size_t kTransactionSize = 33;
using Transaction = std::array<uint8_t, kTransactionSize>;

struct SaleState {
    uint16_t serialNumber = 0;
    bool weightUnstable = false;
    struct Addition {
        uint32_t sum;
        uint16_t weight;
    };
    std::optional<Addition> lastAddition;  // what CancelAddingSummator takes back
    std::optional<uint8_t> lastKey;
    std::vector<Transaction> transactions;  // numbered from 1 on the wire
    uint32_t nextSaleNumber = 1;            // goes into the identifier of the next logged sale
};

}  // namespace skalor::sim
