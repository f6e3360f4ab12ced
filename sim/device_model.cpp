/*
 * Answers request frames from device state held in memory. Handle takes the lock, counts the
 * request and frames the reply; Serve finds the command's row, checks length and password and
 * calls the handler, or passes a code without a row to goods_. Serve and the handlers take no lock
 * themselves and rely on Handle holding it. The public setters and getters lock the same mutex, so
 * a state change falls between two requests, never inside one.
 */
#include "sim/device_model.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace skalor::sim {

namespace {

constexpr size_t PasswordLength(PasswordKind kind) { return kind == PasswordKind::None ? 0 : 4; }

// Serve compares four password bytes against the stored string without looking at its length, so
// no other length may be stored.
std::string FourChars(std::string_view text) {
    if (text.size() != 4) throw std::invalid_argument("a device password has exactly 4 characters");
    return std::string(text);
}

}  // namespace

Bytes DeviceMetrics::Encode() const {
    // Sized up front because std::copy overwrites elements and does not grow the vector; the
    // description follows the six head bytes directly.
    Bytes out(kSize);
    const uint8_t head[] = {type, subtype, protocolMajor, protocolMinor, model, codePage};
    std::copy(std::begin(head), std::end(head), out.begin());
    std::copy(description.begin(), description.end(), out.begin() + sizeof head);
    return out;
}

StatusRecord DefaultStatus() {
    // Value-initialised, so each field not set below starts as zero.
    StatusRecord r{};
    r[status::kVersion] = '3';
    r[status::kVersion + 1] = '1';
    r[status::kVersionDate] = 1;  // 01.06.2012
    r[status::kVersionDate + 1] = 6;
    r[status::kVersionDate + 2] = 12;
    GoodsStore().ShowStructure(r);  // the counts of the default database structure
    r[status::kScalesNumber] = 1;
    r[status::kDate] = 1;  // 01.01.2020 12:00:00
    r[status::kDate + 1] = 1;
    r[status::kDate + 2] = 20;
    r[status::kTime] = 12;
    r[status::kPointPosition] = 2;
    r[status::kSound] = 1;
    const float rate = 1.0f;
    // The record is a plain byte array, so the float goes in by memcpy, in the host's byte order:
    // 1.0f is 00 00 80 3F on a little-endian machine.
    std::memcpy(&r[status::kCurrencyRate], &rate, sizeof rate);
    return r;
}

// Later commands add their rows here.
const DeviceModel::CommandRow DeviceModel::kCommands[] = {
    {0xFC, PasswordKind::None, 0, &DeviceModel::GetDeviceMetrics},
    {0x11, PasswordKind::None, 0, &DeviceModel::GetSkStatus},
    {0x13, PasswordKind::None, 0, &DeviceModel::Beep},
    {0x15, PasswordKind::Administrator, 1, &DeviceModel::GetExchangeParam},
    {0x14, PasswordKind::Administrator, 3, &DeviceModel::SetExchangeParam},
    {0x16, PasswordKind::Administrator, 4, &DeviceModel::SetPassword},
};

// Gives nullptr for a code without a row. The table keeps pointers to the rows, so each group
// function must return rows that live as long as the program.
const DeviceModel::CommandRow* DeviceModel::FindCommand(uint8_t code) {
    // Each command group's rows; a later group adds its function here. Indexed by code once: every request
    // looks its command up.
    static const std::array<const CommandRow*, 256> kByCode = [] {
        std::array<const CommandRow*, 256> byCode{};
        // The order settles duplicates: a row in kCommands wins over one with the same code in a
        // later group.
        for (const std::span<const CommandRow> rows :
             {std::span<const CommandRow>(kCommands), SaleCommands(), LayoutCommandRows(), PrintCommands()}) {
            for (const CommandRow& row : rows) {
                if (!byCode[row.code]) byCode[row.code] = &row;  // the first row of a code counts
            }
        }
        return byCode;
    }();
    return kByCode[code];
}

DeviceModel::DeviceModel() : status_(DefaultStatus()) {
    static const char kDescription[] = "SKALOR-SIM";
    // The minus 1 leaves out the terminating NUL, so 10 characters are copied.
    std::copy(kDescription, kDescription + sizeof kDescription - 1, metrics_.description.begin());
}

// A request is length, command, password if any, then data; an answer is length, command, error,
// data. Neither length byte counts itself: reading the exchange parameters takes 06 15, four
// password bytes and the port, and the answer is 04 15 00, speed index, timeout.
std::optional<Bytes> DeviceModel::Handle(std::span<const uint8_t> request) {
    std::lock_guard lock(mutex_);
    if (request.size() < 2) return std::nullopt;  // no command byte: nothing to answer
    const uint8_t command = request[1];
    // Counted before any check, so refused requests count too.
    ++requestCounts_[command];
    // Runs before Serve, so its effects are in place when this request is answered, and it runs
    // even if a forced error replaces the answer.
    if (command == 0x12) goods_.OnModePoll(status_);
    const Reply reply = Serve(request);
    Bytes answer;
    answer.reserve(4 + reply.data.size());  // room for the tag a datagram puts before it
    answer.insert(answer.end(), {static_cast<uint8_t>(2 + reply.data.size()), command, reply.error});
    answer.insert(answer.end(), reply.data.begin(), reply.data.end());
    return answer;
}

DeviceModel::Reply DeviceModel::Serve(std::span<const uint8_t> request) {
    const uint8_t command = request[1];
    const auto forced = forcedErrors_.find(command);
    // A forced error without data ends here: no handler runs and no checks are made. With data,
    // the command is carried out and only the error byte is replaced afterwards; a refusal for an
    // unknown command, length or password keeps its own code.
    if (forced != forcedErrors_.end() && !forced->second.withData) return {forced->second.error, {}};

    const CommandRow* row = FindCommand(command);
    if (row == nullptr) {
        // The length and password checks below apply only to commands with a row, so goods_ gets
        // the whole request together with the administrator password.
        auto goods = goods_.Serve(request, {metrics_.model, status_, adminPassword_});
        if (!goods) return {kErrUnknownCommand, {}};
        if (forced != forcedErrors_.end()) goods->error = forced->second.error;
        return {goods->error, std::move(goods->data)};
    }
    const size_t passwordLength = PasswordLength(row->password);
    // Must come before the subspan calls and the handlers, which index their data unchecked.
    // Setting the password needs 2 + 4 + 4 = 10 bytes with a length byte of 9; a kAnyLength row
    // only needs its password to be complete.
    if (size_t{request[0]} != request.size() - 1 ||
        (row->dataLength == kAnyLength ? request.size() < 2 + passwordLength
                                        : request.size() != 2 + passwordLength + row->dataLength)) {
        return {kErrDataLength, {}};
    }
    const auto password = request.subspan(2, passwordLength);
    const std::string& expected = row->password == PasswordKind::Operator ? operatorPassword_ : adminPassword_;
    // This form of std::equal takes its length from the request alone, so the stored password must
    // have at least as many characters.
    if (row->password != PasswordKind::None && !std::equal(password.begin(), password.end(), expected.begin())) {
        return {kErrPassword, {}};
    }
    Reply reply = (this->*row->handler)(request.subspan(2 + passwordLength));
    if (forced != forcedErrors_.end()) reply.error = forced->second.error;
    return reply;
}

DeviceModel::Reply DeviceModel::GetDeviceMetrics(std::span<const uint8_t>) { return {0, metrics_.Encode()}; }

DeviceModel::Reply DeviceModel::GetSkStatus(std::span<const uint8_t>) {
    return {0, Bytes(status_.begin(), status_.end())};
}

DeviceModel::Reply DeviceModel::Beep(std::span<const uint8_t>) {
    ++beeps_;
    return {};
}

// data: the port index. Answer: its speed index and timeout byte.
DeviceModel::Reply DeviceModel::GetExchangeParam(std::span<const uint8_t> data) {
    const ExchangeParams& p = exchangeParams_[data[0]];
    return {0, {p.speedIndex, p.timeout}};
}

// data: port index, speed index, timeout byte. The line speed itself does not matter on a pseudo-terminal,
// so the device keeps serving whatever the host sets.
DeviceModel::Reply DeviceModel::SetExchangeParam(std::span<const uint8_t> data) {
    // Refused before anything is stored, so the port keeps its earlier speed and timeout.
    if (data[1] > kMaxSpeedIndex) return {kErrParameter, {}};
    exchangeParams_[data[0]] = {data[1], data[2]};
    return {};
}

// data: the new administrator password, 4 ASCII digits; in force from the next request.
DeviceModel::Reply DeviceModel::SetPassword(std::span<const uint8_t> data) {
    // Only this command insists on digits; SetAdminPassword takes any four characters. The length
    // is already fixed at 4 by the command's row.
    if (!std::all_of(data.begin(), data.end(), [](uint8_t c) { return c >= '0' && c <= '9'; })) {
        return {kErrParameter, {}};
    }
    adminPassword_.assign(data.begin(), data.end());
    return {};
}

void DeviceModel::SetMetrics(const DeviceMetrics& metrics) {
    std::lock_guard lock(mutex_);
    metrics_ = metrics;
}

DeviceMetrics DeviceModel::Metrics() const {
    std::lock_guard lock(mutex_);
    return metrics_;
}

void DeviceModel::SetDeviceType(uint8_t type, uint8_t subtype) {
    std::lock_guard lock(mutex_);
    metrics_.type = type;
    metrics_.subtype = subtype;
}

void DeviceModel::SetDescription(std::string_view text) {
    std::lock_guard lock(mutex_);
    // Cleared first so that a shorter text leaves no tail of the old one; a longer text is cut to
    // the field.
    metrics_.description.fill(0);
    std::copy_n(text.begin(), std::min(text.size(), metrics_.description.size()), metrics_.description.begin());
}

void DeviceModel::SetStatus(const StatusRecord& record) {
    std::lock_guard lock(mutex_);
    status_ = record;
}

StatusRecord DeviceModel::Status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

void DeviceModel::SetStatusBytes(size_t offset, std::span<const uint8_t> bytes) {
    // Subtracting after the first test avoids the overflow that offset + size could have. At
    // offset kStatusSize only an empty span passes.
    if (offset > kStatusSize || bytes.size() > kStatusSize - offset) {
        throw std::out_of_range("status bytes beyond the record");
    }
    std::lock_guard lock(mutex_);
    std::copy(bytes.begin(), bytes.end(), status_.begin() + static_cast<std::ptrdiff_t>(offset));
}

void DeviceModel::SetStatusValue(size_t offset, size_t size, uint32_t value) {
    std::lock_guard lock(mutex_);
    // Stored low byte first: 0x1234 with size 2 becomes 34 12. The caller keeps size within the 4
    // bytes of value and offset + size within the record.
    for (size_t i = 0; i < size; ++i) status_[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

void DeviceModel::SetVersion(char major, char minor) {
    std::lock_guard lock(mutex_);
    status_[status::kVersion] = static_cast<uint8_t>(major);
    status_[status::kVersion + 1] = static_cast<uint8_t>(minor);
}

// The cast to uint16_t keeps the two's complement pattern of a negative weight: -5 becomes 0xFFFB,
// stored as FB FF.
void DeviceModel::SetWeight(int16_t grams) { SetStatusValue(status::kWeight, 2, static_cast<uint16_t>(grams)); }
void DeviceModel::SetTare(int16_t grams) { SetStatusValue(status::kTare, 2, static_cast<uint16_t>(grams)); }
void DeviceModel::SetPrice(uint32_t units) { SetStatusValue(status::kPrice, 4, units); }
void DeviceModel::SetCost(uint32_t units) { SetStatusValue(status::kCost, 4, units); }
void DeviceModel::SetPointPosition(uint8_t position) { SetStatusValue(status::kPointPosition, 1, position); }
void DeviceModel::SetGoodsType(uint8_t type) { SetStatusValue(status::kGoodsType, 1, type); }

void DeviceModel::SetAdminPassword(std::string_view fourChars) {
    // Checked before the lock is taken; a wrong length throws and leaves the old password in
    // force.
    std::string value = FourChars(fourChars);
    std::lock_guard lock(mutex_);
    adminPassword_ = std::move(value);
}

void DeviceModel::SetOperatorPassword(std::string_view fourChars) {
    std::string value = FourChars(fourChars);
    std::lock_guard lock(mutex_);
    operatorPassword_ = std::move(value);
}

std::string DeviceModel::AdminPassword() const {
    std::lock_guard lock(mutex_);
    return adminPassword_;
}

std::string DeviceModel::OperatorPassword() const {
    std::lock_guard lock(mutex_);
    return operatorPassword_;
}

void DeviceModel::SetForcedError(uint8_t command, uint8_t error, bool withData) {
    std::lock_guard lock(mutex_);
    // Replaces an earlier entry for the command and stays in force for later requests until it is
    // cleared.
    forcedErrors_[command] = {error, withData};
}

void DeviceModel::ClearForcedError(uint8_t command) {
    std::lock_guard lock(mutex_);
    forcedErrors_.erase(command);
}

void DeviceModel::ClearForcedErrors() {
    std::lock_guard lock(mutex_);
    forcedErrors_.clear();
}

void DeviceModel::SetExchangeParams(uint8_t port, ExchangeParams params) {
    std::lock_guard lock(mutex_);
    // Stored directly, without the speed index check that the host's command goes through.
    exchangeParams_[port] = params;
}

ExchangeParams DeviceModel::GetExchangeParams(uint8_t port) const {
    std::lock_guard lock(mutex_);
    return exchangeParams_[port];
}

uint32_t DeviceModel::BeepCount() const {
    std::lock_guard lock(mutex_);
    return beeps_;
}

uint32_t DeviceModel::RequestCount(uint8_t command) const {
    std::lock_guard lock(mutex_);
    // Includes requests answered with an error, but not those too short to hold a command byte.
    return requestCounts_[command];
}

}  // namespace skalor::sim
