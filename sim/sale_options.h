// The options of skalor-sim that set up the status record, the sale and the transaction log.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/device_model.h"

namespace skalor::sim {

struct SaleOptions {
    std::vector<std::pair<size_t, Bytes>> statusBytes;  // offset, bytes; applied in order
    std::optional<uint16_t> serialNumber;
    std::vector<Transaction> transactions;
    bool unstable = false;
};

enum class OptionParse { NotThisGroup, Ok, Bad };

// One option of this group: next takes the option's value. On Bad, error says what is wrong.
OptionParse ParseSaleOption(const std::string& arg, const std::function<bool(std::string&)>& next, SaleOptions& o,
                            std::string& error);
void ApplySaleOptions(DeviceModel& model, const SaleOptions& o);

}  // namespace skalor::sim
