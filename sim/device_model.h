// The simulated scale's own state and its answers to commands, apart from any transport.
// A request is L, command, password, data (no STX, no check byte); an answer is L, command, error, data.
// Every member locks, so tests may change the state while a transport thread serves requests.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/sale_commands.h"
#include "sim/layout_commands.h"
#include "sim/goods_commands.h"
#include "sim/print_state.h"

namespace skalor::sim {

using Bytes = std::vector<uint8_t>;

enum class PasswordKind { None, Operator, Administrator };

// Device error bytes the model produces by itself.
inline constexpr uint8_t kErrUnknownCommand = 120;
inline constexpr uint8_t kErrDataLength = 121;
inline constexpr uint8_t kErrPassword = 122;
inline constexpr uint8_t kErrParameter = 124;

// The exchange parameters of one of the device's ports (GetExchangeParam 0x15, SetExchangeParam 0x14).
struct ExchangeParams {
    uint8_t speedIndex = 2;  // index into the speed table, 0..6
    uint8_t timeout = 250;   // the timeout byte as the host sends it
    friend bool operator==(ExchangeParams, ExchangeParams) = default;
};
inline constexpr size_t kPortCount = 256;  // the request's port index is one byte
inline constexpr uint8_t kMaxSpeedIndex = 6;

// The answer data of GetDeviceMetrics (0xFC).
struct DeviceMetrics {
    uint8_t type = 1;
    uint8_t subtype = 1;
    uint8_t protocolMajor = 1;
    uint8_t protocolMinor = 4;
    uint8_t model = 1;
    uint8_t codePage = 0;
    std::array<uint8_t, 40> description{};  // padded with 0x00

    static constexpr size_t kSize = 46;
    Bytes Encode() const;
};

// The 72 data bytes of the GetSkStatus (0x11) answer; multi-byte fields little-endian.
inline constexpr size_t kStatusSize = 72;
using StatusRecord = std::array<uint8_t, kStatusSize>;

// Offsets of the status fields the model or its users touch by name.
namespace status {
inline constexpr size_t kVersion = 0;        // two ASCII digits
inline constexpr size_t kBuild = 2;          // word
inline constexpr size_t kVersionDate = 4;    // day, month, year - 2000
inline constexpr size_t kPluCount = 7;       // word
inline constexpr size_t kMessagesCount = 9;  // word
inline constexpr size_t kLinesPerMessage = 11;
inline constexpr size_t kScalesNumber = 14;
inline constexpr size_t kMode = 17;          // word
inline constexpr size_t kKeyboardMode = 20;
inline constexpr size_t kDate = 21;          // day, month, year - 2000
inline constexpr size_t kTime = 24;          // hour, minute, second
inline constexpr size_t kPointPosition = 30;
inline constexpr size_t kPackaging = 31;
inline constexpr size_t kSound = 32;
inline constexpr size_t kWeight = 38;        // signed word, grams; the quantity for piece goods
inline constexpr size_t kTare = 40;          // signed word, grams
inline constexpr size_t kPrice = 42;         // dword
inline constexpr size_t kCost = 46;          // dword
inline constexpr size_t kCurPlu = 50;        // word
inline constexpr size_t kGoodsType = 52;
inline constexpr size_t kCurrencyRate = 54;  // 4-byte float
inline constexpr size_t kDisplayType = 71;
}  // namespace status

// The defaults: firmware "3" "1", a fixed date and time, two decimals in money, sound on.
StatusRecord DefaultStatus();

class DeviceModel {
public:
    DeviceModel();
    DeviceModel(const DeviceModel&) = delete;
    DeviceModel& operator=(const DeviceModel&) = delete;

    // The answer to one request, or nothing when the device would not answer (an empty request).
    std::optional<Bytes> Handle(std::span<const uint8_t> request);

    // Identity.
    void SetMetrics(const DeviceMetrics& metrics);
    DeviceMetrics Metrics() const;
    void SetDeviceType(uint8_t type, uint8_t subtype);
    void SetDescription(std::string_view text);  // cut to 40 bytes

    // Status, whole or by field.
    void SetStatus(const StatusRecord& record);
    StatusRecord Status() const;
    void SetStatusBytes(size_t offset, std::span<const uint8_t> bytes);  // must fit in the record
    void SetVersion(char major, char minor);
    void SetWeight(int16_t grams);
    void SetTare(int16_t grams);
    void SetPrice(uint32_t units);
    void SetCost(uint32_t units);
    void SetPointPosition(uint8_t position);
    void SetGoodsType(uint8_t type);

    // Passwords as the four characters the host sends.
    void SetAdminPassword(std::string_view fourChars);
    void SetOperatorPassword(std::string_view fourChars);
    std::string AdminPassword() const;
    std::string OperatorPassword() const;

    // Exchange parameters by port index; every port starts with the defaults of ExchangeParams.
    void SetExchangeParams(uint8_t port, ExchangeParams params);
    ExchangeParams GetExchangeParams(uint8_t port) const;

    // Answers the command with this error byte: without data, or with the data of a normal answer
    // (withData: a request the device refuses by itself still gets its own error).
    void SetForcedError(uint8_t command, uint8_t error, bool withData = false);
    void ClearForcedError(uint8_t command);
    void ClearForcedErrors();

    // The sale and the transaction log.
    void SetSerialNumber(uint16_t number);
    void SetWeightUnstable(bool unstable);
    void AddTransaction(const Transaction& transaction);
    std::vector<Transaction> Transactions() const;
    std::optional<uint8_t> LastKey() const;  // of KeyEmulation, nothing before the first
    // Label layouts, fonts, formats and switches (layout_commands.cpp).
    void SetLayout(const LayoutState& layout);
    LayoutState Layout() const;
    // The goods database, the messages, the totals and the keys with their knobs, under the model's lock.
    template <typename F>
    auto WithGoods(F&& f) {
        std::lock_guard lock(mutex_);
        return f(goods_);
    }
    // Printing, settings and pictures: what the device keeps beside the status record.
    PrintState Printing() const;
    void SetPrinting(const PrintState& state);
    // The print commands and RestoreParam answer this much later than the others.
    void SetPrintDelayMs(uint32_t ms);
    uint32_t AnswerDelayMs(uint8_t command) const;

    uint32_t BeepCount() const;
    // Requests seen for a command, whatever their answer.
    uint32_t RequestCount(uint8_t command) const;

private:
    struct Reply {
        uint8_t error = 0;
        Bytes data;
    };
    using Handler = Reply (DeviceModel::*)(std::span<const uint8_t> data);
    // One row per command the device knows. dataLength is the request data after the password.
    struct CommandRow {
        uint8_t code;
        PasswordKind password;
        size_t dataLength;
        Handler handler;
    };
    static constexpr size_t kAnyLength = SIZE_MAX;  // the handler checks the data's length itself
    static const CommandRow* FindCommand(uint8_t code);
    static const CommandRow kCommands[];
    static std::span<const CommandRow> SaleCommands();
    // The label commands' rows and handlers live in layout_commands.cpp.
    friend struct LayoutCommands;
    static std::span<const CommandRow> LayoutCommandRows();
    template <Reply (*F)(DeviceModel&, std::span<const uint8_t>)>
    Reply Run(std::span<const uint8_t> data) {
        return F(*this, data);
    }

    struct ForcedError {
        uint8_t error;
        bool withData;
    };

    Reply GetDeviceMetrics(std::span<const uint8_t> data);
    Reply GetSkStatus(std::span<const uint8_t> data);
    Reply Beep(std::span<const uint8_t> data);
    Reply GetExchangeParam(std::span<const uint8_t> data);
    Reply SetExchangeParam(std::span<const uint8_t> data);
    Reply SetPassword(std::span<const uint8_t> data);

    // The sale (sale_commands.cpp).
    Reply OnGetMode(std::span<const uint8_t> data);
    Reply OnKeyEmulation(std::span<const uint8_t> data);
    Reply OnLockKeyboard(std::span<const uint8_t> data);
    Reply OnGetSerialNumber(std::span<const uint8_t> data);
    Reply OnSetZero(std::span<const uint8_t> data);
    Reply OnSetTare(std::span<const uint8_t> data);
    Reply OnSetTareValue(std::span<const uint8_t> data);
    Reply OnSetPrice(std::span<const uint8_t> data);
    Reply OnSetQuantity(std::span<const uint8_t> data);
    Reply OnSetGoodsType(std::span<const uint8_t> data);
    Reply OnSetCurrEquivMode(std::span<const uint8_t> data);
    Reply OnSetCurPlu(std::span<const uint8_t> data);
    Reply OnGetWeight(std::span<const uint8_t> data);
    Reply OnGetDisplayData(std::span<const uint8_t> data);
    Reply OnGetWeightDeviceStatus(std::span<const uint8_t> data);
    Reply OnPrintTotalLabel(std::span<const uint8_t> data);
    Reply OnGetPrinterStatus(std::span<const uint8_t> data);
    Reply OnGetSummator(std::span<const uint8_t> data);
    Reply OnAddSummator(std::span<const uint8_t> data);
    Reply OnCancelAddingSummator(std::span<const uint8_t> data);
    Reply OnClearSummator(std::span<const uint8_t> data);
    Reply OnGetTransactionsCount(std::span<const uint8_t> data);
    Reply OnGetTransaction(std::span<const uint8_t> data);
    Reply OnClearTransactions(std::span<const uint8_t> data);
    uint32_t Field(size_t offset, size_t size) const;
    void PutField(size_t offset, size_t size, uint32_t value);
    bool Recost();  // false when the cost does not fit its field
    // Printing, settings and pictures (print_commands.cpp).
    static std::span<const CommandRow> PrintCommands();
    template <size_t Offset, size_t Size>
    Reply StoreStatus(std::span<const uint8_t> data);
    template <uint8_t PrintState::*F>
    Reply GetSetting(std::span<const uint8_t> data);
    template <uint8_t PrintState::*F, uint8_t Max = 255>
    Reply SetSetting(std::span<const uint8_t> data);
    template <PrintState::Bytes PrintState::*F>
    Reply GetText(std::span<const uint8_t> data);
    template <PrintState::Bytes PrintState::*F>
    Reply SetText(std::span<const uint8_t> data);
    template <uint32_t PrintState::*F>
    Reply Printed(std::span<const uint8_t> data);
    template <std::map<uint8_t, PrintState::Bytes> PrintState::*F>
    Reply LoadSymbol(std::span<const uint8_t> data);
    template <bool Size>
    Reply AskPicture(std::span<const uint8_t> data);
    Reply SetDate(std::span<const uint8_t> data);
    Reply SetTime(std::span<const uint8_t> data);
    Reply RestoreParam(std::span<const uint8_t> data);
    Reply PrintLabel(std::span<const uint8_t> data);
    Reply PrintCashReport(std::span<const uint8_t> data);
    Reply GetShopName(std::span<const uint8_t> data);
    Reply SetShopName(std::span<const uint8_t> data);
    Reply ShowMessage1(std::span<const uint8_t> data);
    Reply LoadLineData(std::span<const uint8_t> data);
    Reply SetPictureCoords(std::span<const uint8_t> data);
    Reply SetImageParams(std::span<const uint8_t> data);
    Reply PrintImage(std::span<const uint8_t> data);

    Reply Serve(std::span<const uint8_t> request);
    void SetStatusValue(size_t offset, size_t size, uint32_t value);

    mutable std::mutex mutex_;
    DeviceMetrics metrics_;
    StatusRecord status_;
    std::string adminPassword_ = "0061";
    std::string operatorPassword_ = "8593";
    std::array<ExchangeParams, kPortCount> exchangeParams_{};
    std::map<uint8_t, ForcedError> forcedErrors_;
    std::array<uint32_t, 256> requestCounts_{};
    uint32_t beeps_ = 0;
    SaleState sale_;
    LayoutState layout_ = DefaultLayout();
    GoodsStore goods_;
    PrintState print_;
    uint32_t printDelayMs_ = 0;
};

}  // namespace skalor::sim
