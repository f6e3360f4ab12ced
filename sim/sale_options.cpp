/*
 * Parses the options that describe a sale into a SaleOptions and later writes the collected values
 * into a device model. ParseSaleOption handles a single argument per call and pulls its value
 * through the caller's next function, so the caller keeps control of the argument list. Nothing
 * reaches the model until ApplySaleOptions runs, so a bad option further on leaves the model
 * untouched.
 */
#include "sim/sale_options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "sim/hex.h"

namespace skalor::sim {

namespace {

// The first character must be a digit because strtoul itself would skip blanks and take a sign,
// turning "-1" into a huge value.
std::optional<unsigned long> Decimal(const std::string& text, unsigned long max) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v > max) return std::nullopt;
    return v;
}

}  // namespace

OptionParse ParseSaleOption(const std::string& arg, const std::function<bool(std::string&)>& next, SaleOptions& o,
                            std::string& error) {
    std::string v;
    if (arg == "--unstable") {
        o.unstable = true;
    } else if (arg == "--status") {
        // OFFSET=HEX: the bytes from that offset of the record on.
        const size_t eq = next(v) ? v.find('=') : std::string::npos;
        const auto offset = eq == std::string::npos ? std::nullopt : Decimal(v.substr(0, eq), kStatusSize - 1);
        const auto bytes = eq == std::string::npos ? std::nullopt : ParseHex(v.substr(eq + 1));
        // An offset of 70 leaves room for 72 - 70 = 2 bytes. The offset is at most 71 here, so the
        // subtraction cannot wrap.
        if (!offset || !bytes || bytes->empty() || bytes->size() > kStatusSize - *offset) {
            error = "--status needs OFFSET=HEX (offset 0..71 in decimal, bytes that fit in the 72-byte record)";
            return OptionParse::Bad;
        }
        o.statusBytes.emplace_back(*offset, *bytes);
    } else if (arg == "--serial-number") {
        const auto n = next(v) ? Decimal(v, 65535) : std::nullopt;
        if (!n) {
            error = "--serial-number needs a number 0..65535";
            return OptionParse::Bad;
        }
        o.serialNumber = static_cast<uint16_t>(*n);
    } else if (arg == "--transaction") {
        const auto bytes = next(v) ? ParseHex(v) : std::nullopt;
        if (!bytes || bytes->size() != kTransactionSize) {
            error = "--transaction needs 33 bytes in hex";
            return OptionParse::Bad;
        }
        Transaction t{};
        std::copy(bytes->begin(), bytes->end(), t.begin());
        o.transactions.push_back(t);
    } else {
        // next has not been called on this path, so the caller can offer the same argument to
        // another group with its value still waiting.
        return OptionParse::NotThisGroup;
    }
    return OptionParse::Ok;
}

void ApplySaleOptions(DeviceModel& model, const SaleOptions& o) {
    for (const auto& [offset, bytes] : o.statusBytes) model.SetStatusBytes(offset, bytes);
    if (o.serialNumber) model.SetSerialNumber(*o.serialNumber);
    for (const Transaction& t : o.transactions) model.AddTransaction(t);
    model.SetWeightUnstable(o.unstable);
}

}  // namespace skalor::sim
