// The simulated scale's label commands: the layout and font blocks of a format, the static texts and the
// single-value label settings with their Get/Set pairs.
#include "sim/layout_commands.h"

#include <algorithm>

#include "sim/device_model.h"

namespace skalor::sim {

// One layout is built completely and then copied into every format, so it has to be finished
// before the fill below.
LayoutState DefaultLayout() {
    LayoutState s;
    LabelLayout layout;
    // Length, then X/Y pairs down the label; the barcode from line 100 to 139; the frame round the label.
    const uint8_t params[kLongLayoutSize] = {
        58, 4,  4,  4,  14, 4,  24, 40, 24, 4,  34, 4,  44, 40, 44, 4,  54, 40, 54, 4,  64, 40, 64, 4,  74, 40, 74,
        20, 100, 139, 60, 4, 60, 14, 60, 24, 60, 34, 60, 44, 80, 4,  80, 24, 0,  0,  200, 150, 4,  84, 40, 84, 4, 94};
    std::copy(std::begin(params), std::end(params), layout.params.begin());
    // Bytes 0 to 29 run 10, 14, 18 up to 10 + 4 * 29 = 126; bytes 30 to 39 stay 0.
    for (size_t i = 0; i < 30; ++i) layout.paramsEx[i] = static_cast<uint8_t>(10 + 4 * i);
    layout.fonts.fill(1);
    layout.fonts[0] = 3;  // the goods name larger
    s.formats.fill(layout);
    s.labelFormat = 1;
    s.prefixes = {20, 21, 22};
    // The low four bits are set; the Get command sends this as 0F 00.
    s.availableFonts = 0x000F;
    s.stringsLength.fill(10);
    return s;
}

// Handlers of the label commands; data is what follows the password.
struct LayoutCommands {
    using Reply = DeviceModel::Reply;
    using Data = std::span<const uint8_t>;

    // The version is compared as a character, not as a number. The Get and the Set of the base
    // block both go through this test, so the size a host reads is the size it must write back.
    static bool Newer(const DeviceModel& m) { return m.status_[status::kVersion] >= '3' || m.metrics_.model == 2; }
    static size_t LayoutSize(const DeviceModel& m) { return Newer(m) ? kLongLayoutSize : kShortLayoutSize; }

    // Sends the first size bytes of a stored array, by default all of it. Only the base block
    // passes a smaller size: an older device answers 48 of the 54 bytes kept.
    template <size_t N>
    static Reply Answer(const std::array<uint8_t, N>& bytes, size_t size = N) {
        return {0, Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size))};
    }
    // A block of the format named by the first data byte, taken from the rest.
    template <size_t N>
    static Reply Take(std::array<uint8_t, N>& block, Data data) {
        // Copies as many bytes as came, without a check of its own, so the data must not be longer
        // than 1 + N. The row's length or the test in SetLabelParams sees to that. A shorter block
        // leaves the tail as it was: 49 data bytes write 0 to 47 and keep 48 to 53.
        std::copy(data.begin() + 1, data.end(), block.begin());
        return {};
    }

    // Any byte is a valid format number, as there are 256 formats, so the handlers of the format
    // blocks need no range check.
    static Reply GetLabelParams(DeviceModel& m, Data d) {
        return Answer(m.layout_.formats[d[0]].params, LayoutSize(m));
    }
    static Reply SetLabelParams(DeviceModel& m, Data d) {
        // The row accepts any length, so the length is settled here, before d[0] is read: 55 bytes
        // on a newer device, 49 on an older one. Empty data is refused by the same test.
        if (d.size() != 1 + LayoutSize(m)) return {kErrDataLength, {}};
        return Take(m.layout_.formats[d[0]].params, d);
    }
    static Reply GetLabelParamsEx(DeviceModel& m, Data d) { return Answer(m.layout_.formats[d[0]].paramsEx); }
    static Reply SetLabelParamsEx(DeviceModel& m, Data d) { return Take(m.layout_.formats[d[0]].paramsEx, d); }
    static Reply GetFonts(DeviceModel& m, Data d) { return Answer(m.layout_.formats[d[0]].fonts); }
    static Reply SetFonts(DeviceModel& m, Data d) { return Take(m.layout_.formats[d[0]].fonts, d); }
    static Reply GetStringsLength(DeviceModel& m, Data) { return Answer(m.layout_.stringsLength); }

    static Reply GetStaticText(DeviceModel& m, Data d) {
        if (d[0] >= kStaticTextCount) return {kErrParameter, {}};
        return Answer(m.layout_.staticTexts[d[0]]);
    }
    static Reply SetStaticText(DeviceModel& m, Data d) {
        if (d[0] >= kStaticTextCount) return {kErrParameter, {}};
        // The row asks for 31 bytes, so a text is replaced as a whole and nothing of a longer
        // earlier one remains.
        std::copy(d.begin() + 1, d.end(), m.layout_.staticTexts[d[0]].begin());
        return {};
    }

    static Reply GetPrefixes(DeviceModel& m, Data) { return Answer(m.layout_.prefixes); }
    // Kind 0 weighed goods, 1 piece goods, 2 total label, then the prefix.
    static Reply SetPrefix(DeviceModel& m, Data d) {
        // Kind 3 or higher would index past the three prefixes.
        if (d[0] >= m.layout_.prefixes.size()) return {kErrParameter, {}};
        m.layout_.prefixes[d[0]] = d[1];
        return {};
    }

    // A number setting, little-endian in as many bytes as the field has.
    template <auto F>
    static Reply GetValue(DeviceModel& m, Data) {
        const auto value = static_cast<uint32_t>(m.layout_.*F);
        Bytes out(sizeof(m.layout_.*F));
        for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
        return {0, out};
    }
    // The reverse of GetValue: the bytes 40 E2 01 00 for a four-byte field give 0x0001E240 =
    // 123456. SetRow asks for exactly the field's size, which keeps the shift at 24 or less and
    // the final cast free of loss.
    template <auto F>
    static Reply SetValue(DeviceModel& m, Data d) {
        uint32_t value = 0;
        for (size_t i = 0; i < d.size(); ++i) value |= uint32_t{d[i]} << (8 * i);
        m.layout_.*F = static_cast<std::remove_reference_t<decltype(m.layout_.*F)>>(value);
        return {};
    }

    // The handlers here are static functions that take the model, while a row holds a DeviceModel
    // member; Run<F> is the bridge between the two.
    template <Reply (*F)(DeviceModel&, Data)>
    static constexpr DeviceModel::CommandRow Row(uint8_t code, size_t dataLength) {
        return {code, PasswordKind::Administrator, dataLength, &DeviceModel::Run<F>};
    }
    // The Get and the Set command of one setting.
    template <auto F>
    static constexpr DeviceModel::CommandRow GetRow(uint8_t code) {
        return Row<GetValue<F>>(code, 0);
    }
    template <auto F>
    static constexpr DeviceModel::CommandRow SetRow(uint8_t code) {
        // The operand of sizeof is not evaluated, so no LayoutState is built just to learn the
        // size of a field.
        return Row<SetValue<F>>(code, sizeof(LayoutState{}.*F));
    }

    static const DeviceModel::CommandRow kRows[];
};

// The available fonts and the text lengths have a Get row but no Set row: a host can only read
// them, and a test changes them through SetLayout.
const DeviceModel::CommandRow LayoutCommands::kRows[] = {
    Row<GetLabelParams>(0xA0, 1),
    Row<SetLabelParams>(0xA1, DeviceModel::kAnyLength),  // the block's length goes by the model
    Row<GetLabelParamsEx>(0xA2, 1),
    Row<SetLabelParamsEx>(0xA3, 1 + kLayoutExSize),
    Row<GetFonts>(0xA4, 1),
    Row<SetFonts>(0xA5, 1 + kFontBlockSize),
    GetRow<&LayoutState::availableFonts>(0xA6),
    Row<GetStringsLength>(0xA7, 0),
    Row<GetStaticText>(0x99, 1),
    Row<SetStaticText>(0x9A, 1 + kStaticTextSize),
    GetRow<&LayoutState::labelFormat>(0x70),
    SetRow<&LayoutState::labelFormat>(0x71),
    GetRow<&LayoutState::prefixBCType>(0x72),
    SetRow<&LayoutState::prefixBCType>(0x73),
    GetRow<&LayoutState::bcFormat>(0x74),
    SetRow<&LayoutState::bcFormat>(0x75),
    Row<GetPrefixes>(0x76, 0),
    Row<SetPrefix>(0x77, 2),
    GetRow<&LayoutState::printPPlus>(0x78),
    SetRow<&LayoutState::printPPlus>(0x79),
    GetRow<&LayoutState::continuousRibbon>(0x7A),
    SetRow<&LayoutState::continuousRibbon>(0x7B),
    GetRow<&LayoutState::controlLabel>(0x7C),
    SetRow<&LayoutState::controlLabel>(0x7D),
    GetRow<&LayoutState::printableFields>(0x7E),
    SetRow<&LayoutState::printableFields>(0x7F),
    GetRow<&LayoutState::gs1PlantNumber>(0x6C),
    SetRow<&LayoutState::gs1PlantNumber>(0x6D),
    GetRow<&LayoutState::gs1Prefix>(0x6E),
    SetRow<&LayoutState::gs1Prefix>(0x6F),
    GetRow<&LayoutState::useEan5>(0x3C),
    SetRow<&LayoutState::useEan5>(0x3D),
};

std::span<const DeviceModel::CommandRow> DeviceModel::LayoutCommandRows() { return LayoutCommands::kRows; }

// Replaces all label settings in one step under the mutex, so a reader that takes the same lock
// can't see half of the old and half of the new.
void DeviceModel::SetLayout(const LayoutState& layout) {
    std::lock_guard lock(mutex_);
    layout_ = layout;
}

// Returns a copy made while the lock is held; later commands don't change what the caller got.
LayoutState DeviceModel::Layout() const {
    std::lock_guard lock(mutex_);
    return layout_;
}

}  // namespace skalor::sim
