// The simulated scale's printing, settings, clock, advertising line, pictures, symbols and image.
// Settings that the status record carries are written into it, so GetSkStatus shows them.
#include <algorithm>
#include <mutex>

#include "sim/device_model.h"

namespace skalor::sim {

namespace {

using P = PasswordKind;

constexpr size_t kDateFormat = 27;  // then time format, language, point position, packaging, sound, print mode
constexpr size_t kPrintMode = 33;
// Must directly follow the print mode byte: RestoreParam copies from kDateFormat through this word
// as one run.
constexpr size_t kAutoprintWeight = 34;  // word, grams
constexpr size_t kRateSize = 4;
constexpr size_t kTitleSize = 28;
constexpr size_t kReclameSize = 22;
constexpr size_t kLineSize = 100;
constexpr size_t kImageParamsSize = 201;
// Must not exceed the size of PrintState::pictures, because the range checks against it are what
// protects that array.
constexpr uint8_t kPictures = 4;

bool ValidDate(uint8_t day, uint8_t month, uint8_t year) {
    static const uint8_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1) return false;
    return day <= kDays[month - 1] + (month == 2 && year % 4 == 0);
}

}  // namespace

// Copies Size bytes into the status record exactly as they came, with no check of their value;
// words therefore stay in the order sent. The data must hold at least Size bytes, which the row's
// length gives. The assertion stops a wrong offset at compile time.
template <size_t Offset, size_t Size>
DeviceModel::Reply DeviceModel::StoreStatus(std::span<const uint8_t> data) {
    static_assert(Offset + Size <= kStatusSize);
    std::copy_n(data.begin(), Size, status_.begin() + Offset);
    return {};
}

template <uint8_t PrintState::*F>
DeviceModel::Reply DeviceModel::GetSetting(std::span<const uint8_t>) {
    return {0, {print_.*F}};
}

// Accepts 0 to Max and leaves the setting alone otherwise. The underwinder row passes 2, so 2 is
// stored and 3 refused; the other rows take the default from the declaration.
template <uint8_t PrintState::*F, uint8_t Max>
DeviceModel::Reply DeviceModel::SetSetting(std::span<const uint8_t> data) {
    if (data[0] > Max) return {kErrParameter, {}};
    print_.*F = data[0];
    return {};
}

template <PrintState::Bytes PrintState::*F>
DeviceModel::Reply DeviceModel::GetText(std::span<const uint8_t>) {
    return {0, print_.*F};
}

// The stored text takes the length of the data, so it is the fixed length in the row that keeps
// titles at 28 bytes and the advertising line at 22, and GetText answers with that same length.
template <PrintState::Bytes PrintState::*F>
DeviceModel::Reply DeviceModel::SetText(std::span<const uint8_t> data) {
    print_.*F = Bytes(data.begin(), data.end());
    return {};
}

// Printing is only counted: the template argument names the counter that feeds, copies and test
// labels each raise.
template <uint32_t PrintState::*F>
DeviceModel::Reply DeviceModel::Printed(std::span<const uint8_t>) {
    ++(print_.*F);
    return {};
}

// data: the symbol's number, its size, then exactly that many bytes.
template <std::map<uint8_t, PrintState::Bytes> PrintState::*F>
DeviceModel::Reply DeviceModel::LoadSymbol(std::span<const uint8_t> data) {
    // The first test guards the read of data[1]. For 05 03 AA BB CC the size is 5 = 2 + 3, so
    // symbol 5 gets three bytes; with one byte more or less nothing is stored. A size of 0 with no
    // bytes after it stores an empty symbol.
    if (data.size() < 2 || data.size() != 2u + data[1]) return {kErrDataLength, {}};
    (print_.*F)[data[0]] = Bytes(data.begin() + 2, data.end());
    return {};
}

// data: the picture number. Answer: its position, or its size.
template <bool Size>
DeviceModel::Reply DeviceModel::AskPicture(std::span<const uint8_t> data) {
    // Pictures are numbered from 1 but stored from 0, so 0 must be refused before the subtraction.
    if (data[0] < 1 || data[0] > kPictures) return {kErrParameter, {}};
    const PrintState::Picture& p = print_.pictures[data[0] - 1];
    return {0, Size ? Bytes{p.width, p.length} : Bytes{p.x, p.y}};
}

// data: day, month, year - 2000.
DeviceModel::Reply DeviceModel::SetDate(std::span<const uint8_t> data) {
    // The check comes before the store, so a refused date leaves the clock as it was.
    if (!ValidDate(data[0], data[1], data[2])) return {kErrParameter, {}};
    return StoreStatus<status::kDate, 3>(data);
}

// data: hour, minute, second.
DeviceModel::Reply DeviceModel::SetTime(std::span<const uint8_t> data) {
    // 23:59:59 is the last time accepted; hour 24 is refused, and the old time stays.
    if (data[0] > 23 || data[1] > 59 || data[2] > 59) return {kErrParameter, {}};
    return StoreStatus<status::kTime, 3>(data);
}

// The settings go back to the factory's; the clock, the stores and what was printed stay.
DeviceModel::Reply DeviceModel::RestoreParam(std::span<const uint8_t>) {
    // A complete default record is built, but only chosen parts of it are copied, since the same
    // record also carries the sale and the clock.
    const StatusRecord defaults = DefaultStatus();
    status_[status::kScalesNumber] = defaults[status::kScalesNumber];
    // Nine bytes, 27 to 35: the date format through the print mode, then both bytes of the
    // autoprint weight. The end of the range is exclusive, hence the + 2.
    std::copy(defaults.begin() + kDateFormat, defaults.begin() + kAutoprintWeight + 2, status_.begin() + kDateFormat);
    std::copy_n(defaults.begin() + status::kCurrencyRate, kRateSize, status_.begin() + status::kCurrencyRate);
    // The factory values are the member initializers of PrintState, such as offset 4 and
    // brightness 5. Just the four print settings are taken from it; assigning the whole object
    // would wipe the counters, texts, pictures and PLU switches.
    const PrintState factory;
    print_.printOffset = factory.printOffset;
    print_.brightness = factory.brightness;
    print_.underwinder = factory.underwinder;
    print_.turnPrint = factory.turnPrint;
    ++print_.restores;
    return {};
}

// Answer: the cost, the weight (or the quantity in the low byte) and the goods type of the label printed.
DeviceModel::Reply DeviceModel::PrintLabel(std::span<const uint8_t>) {
    // The answer is seven bytes: four of cost, two of weight, one of goods type. The cost is taken
    // as the record holds it and not worked out again, and the summator and the transaction log
    // are not touched.
    ++print_.labels;
    Bytes data(status_.begin() + status::kCost, status_.begin() + status::kCost + 4);
    data.push_back(status_[status::kWeight]);
    data.push_back(status_[status::kWeight + 1]);
    data.push_back(status_[status::kGoodsType]);
    return {0, data};
}

// data: the report type, a word.
DeviceModel::Reply DeviceModel::PrintCashReport(std::span<const uint8_t> data) {
    ++print_.reports;
    // Low byte first: 02 01 gives 0x0102 = 258. Only the latest report type is kept, while the
    // counter goes up for each report.
    print_.lastReport = static_cast<uint16_t>(data[0] | data[1] << 8);
    return {};
}

// data: the line number.
DeviceModel::Reply DeviceModel::GetShopName(std::span<const uint8_t> data) {
    // A lookup with find, because operator[] would add an empty entry for a line that was merely
    // asked for. A line never set answers 28 zero bytes.
    const auto it = print_.shopNames.find(data[0]);
    return {0, it == print_.shopNames.end() ? Bytes(kTitleSize) : it->second};
}

// data: the line number, 28 text bytes.
DeviceModel::Reply DeviceModel::SetShopName(std::span<const uint8_t> data) {
    print_.shopNames[data[0]] = Bytes(data.begin() + 1, data.end());
    return {};
}

// Only the last message is kept; the counter lets a test notice the same text sent twice. The
// advertising line itself stays unchanged.
DeviceModel::Reply DeviceModel::ShowMessage1(std::span<const uint8_t> data) {
    print_.urgentMessage = Bytes(data.begin(), data.end());
    ++print_.urgentMessages;
    return {};
}

// data: the picture's width and length, its number, the line number, 100 bytes of the line.
DeviceModel::Reply DeviceModel::LoadLineData(std::span<const uint8_t> data) {
    // The picture number is the third byte here, not the first. It is checked before anything is
    // stored, so a refused line changes no picture.
    if (data[2] < 1 || data[2] > kPictures) return {kErrParameter, {}};
    PrintState::Picture& p = print_.pictures[data[2] - 1];
    // Every line brings the picture's size along, so the size that counts is the one sent with the
    // latest line.
    p.width = data[0];
    p.length = data[1];
    // Lines are kept by number and may come in any order; sending a number again replaces that
    // line.
    p.lines[data[3]] = Bytes(data.begin() + 4, data.end());
    return {};
}

// data: the picture number, X, Y.
DeviceModel::Reply DeviceModel::SetPictureCoords(std::span<const uint8_t> data) {
    if (data[0] < 1 || data[0] > kPictures) return {kErrParameter, {}};
    // The position is kept apart from size and lines, so it can be set before or after the picture
    // is loaded.
    PrintState::Picture& p = print_.pictures[data[0] - 1];
    p.x = data[1];
    p.y = data[2];
    return {};
}

DeviceModel::Reply DeviceModel::SetImageParams(std::span<const uint8_t> data) {
    print_.imageParams = Bytes(data.begin(), data.end());
    return {};
}

// Takes data of any length, even none, and keeps only the latest image; the counter tells how many
// came.
DeviceModel::Reply DeviceModel::PrintImage(std::span<const uint8_t> data) {
    print_.image = Bytes(data.begin(), data.end());
    ++print_.images;
    return {};
}

// Each row gives the command code, the password it needs, the length of the data after the
// password, and the handler. Most handlers index the data without looking at its size, so a row's
// length must cover every byte its handler reads. With kAnyLength the handler has to cope with any
// size, as LoadSymbol and PrintImage do.
std::span<const DeviceModel::CommandRow> DeviceModel::PrintCommands() {
    using M = DeviceModel;
    using S = PrintState;
    // Built once and kept for the whole run, so the returned span stays valid.
    static const CommandRow kRows[] = {
        // Settings in the status record, and the clock.
        {0x17, P::Administrator, 0, &M::RestoreParam},
        {0x20, P::Administrator, 1, &M::StoreStatus<status::kPointPosition, 1>},
        {0x21, P::Administrator, 3, &M::SetTime},
        {0x22, P::Administrator, 3, &M::SetDate},
        {0x23, P::Administrator, 1, &M::StoreStatus<kDateFormat + 1, 1>},
        {0x24, P::Administrator, 1, &M::StoreStatus<kDateFormat, 1>},
        {0x25, P::Administrator, 1, &M::StoreStatus<status::kScalesNumber, 1>},
        {0x26, P::Administrator, 1, &M::StoreStatus<kDateFormat + 2, 1>},
        {0x27, P::Administrator, 1, &M::StoreStatus<kPrintMode, 1>},
        {0x28, P::Administrator, 2, &M::StoreStatus<kAutoprintWeight, 2>},
        {0x29, P::Administrator, 1, &M::StoreStatus<status::kPackaging, 1>},
        {0x2A, P::Administrator, 1, &M::StoreStatus<status::kSound, 1>},
        {0x2B, P::Administrator, kRateSize, &M::StoreStatus<status::kCurrencyRate, kRateSize>},
        // Printing and its settings.
        {0x3E, P::Administrator, 0, &M::GetSetting<&S::turnPrint>},
        {0x3F, P::Administrator, 1, &M::SetSetting<&S::turnPrint>},
        {0x40, P::Administrator, 0, &M::Printed<&S::feeds>},
        {0x41, P::Operator, 0, &M::PrintLabel},
        {0x43, P::Administrator, 0, &M::Printed<&S::copies>},
        {0x44, P::Administrator, 0, &M::Printed<&S::testLabels>},
        {0x45, P::Administrator, 2, &M::PrintCashReport},
        {0x46, P::Administrator, 0, &M::GetSetting<&S::printOffset>},
        {0x47, P::Administrator, 1, &M::SetSetting<&S::printOffset>},
        {0x48, P::Administrator, 0, &M::GetSetting<&S::brightness>},
        {0x49, P::Administrator, 1, &M::SetSetting<&S::brightness>},
        {0x4B, P::Administrator, 0, &M::GetSetting<&S::underwinder>},
        {0x4C, P::Administrator, 1, &M::SetSetting<&S::underwinder, 2>},
        {0x4E, P::Administrator, kImageParamsSize, &M::SetImageParams},
        {0x4F, P::Administrator, kAnyLength, &M::PrintImage},
        // The PLU handling switches.
        {0x80, P::Administrator, 0, &M::GetSetting<&S::changePluPrice>},
        {0x81, P::Administrator, 1, &M::SetSetting<&S::changePluPrice>},
        {0x82, P::Administrator, 0, &M::GetSetting<&S::writingPlu>},
        {0x83, P::Administrator, 1, &M::SetSetting<&S::writingPlu>},
        {0x84, P::Administrator, 0, &M::GetSetting<&S::resetPluAfterPrint>},
        {0x85, P::Administrator, 1, &M::SetSetting<&S::resetPluAfterPrint>},
        {0x86, P::Administrator, 0, &M::GetSetting<&S::recordKeeping>},
        {0x87, P::Administrator, 1, &M::SetSetting<&S::recordKeeping>},
        {0x88, P::Administrator, 0, &M::GetSetting<&S::freePrice>},
        {0x89, P::Administrator, 1, &M::SetSetting<&S::freePrice>},
        {0x8A, P::Administrator, 0, &M::GetSetting<&S::printOnPluSelection>},
        {0x8B, P::Administrator, 1, &M::SetSetting<&S::printOnPluSelection>},
        {0x8C, P::Administrator, 0, &M::GetSetting<&S::useGroupCodeAs>},
        {0x8D, P::Administrator, 1, &M::SetSetting<&S::useGroupCodeAs>},
        {0x8E, P::Administrator, 0, &M::GetSetting<&S::resetPluByTimer>},
        {0x8F, P::Administrator, 1, &M::SetSetting<&S::resetPluByTimer>},
        // Label texts and the advertising line.
        {0x90, P::Administrator, 0, &M::GetText<&S::labelTitle>},
        {0x91, P::Administrator, kTitleSize, &M::SetText<&S::labelTitle>},
        {0x92, P::Administrator, 0, &M::GetText<&S::totalLabelTitle>},
        {0x93, P::Administrator, kTitleSize, &M::SetText<&S::totalLabelTitle>},
        {0x94, P::Administrator, 1, &M::GetShopName},
        {0x95, P::Administrator, 1 + kTitleSize, &M::SetShopName},
        {0x96, P::Administrator, 0, &M::GetText<&S::reclame>},
        {0x97, P::Administrator, kReclameSize, &M::SetText<&S::reclame>},
        {0x98, P::Administrator, kReclameSize, &M::ShowMessage1},
        // Pictures, symbols.
        {0xC0, P::Administrator, 4 + kLineSize, &M::LoadLineData},
        {0xC1, P::Administrator, kAnyLength, &M::LoadSymbol<&S::displaySymbols>},
        {0xC2, P::Administrator, kAnyLength, &M::LoadSymbol<&S::printSymbols>},
        {0xC3, P::Administrator, 3, &M::SetPictureCoords},
        {0xC4, P::Administrator, 1, &M::AskPicture<false>},
        {0xC5, P::Administrator, 1, &M::AskPicture<true>},
    };
    return kRows;
}

// Gives a copy taken under the lock, so a test can compare counters and texts with each other
// while commands go on.
PrintState DeviceModel::Printing() const {
    std::lock_guard lock(mutex_);
    return print_;
}

// Replaces everything, counters and stored pictures included; to change one setting, start from
// what Printing returned.
void DeviceModel::SetPrinting(const PrintState& state) {
    std::lock_guard lock(mutex_);
    print_ = state;
}

void DeviceModel::SetPrintDelayMs(uint32_t ms) {
    std::lock_guard lock(mutex_);
    printDelayMs_ = ms;
}

// Takes the lock itself to read the delay. The delay applies to 0x40 to 0x45, which includes the
// total label 0x42 from the sale commands, to the image 0x4F and to RestoreParam 0x17; 0x46, for
// example, gets 0.
uint32_t DeviceModel::AnswerDelayMs(uint8_t command) const {
    std::lock_guard lock(mutex_);
    const bool printing = (command >= 0x40 && command <= 0x45) || command == 0x4F;
    return printing || command == 0x17 ? printDelayMs_ : 0;
}

}  // namespace skalor::sim
