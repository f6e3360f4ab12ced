// Device text on any code page id, any device bytes and any UTF-16 text, through the driver object.
// Input: [mode] [UCodePage] [width] data...; mode picks the CodePage setting or leaves it unset.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/device_text.h"
#include "driver/skalor.h"
#include "platform/codepage.h"

namespace {

using namespace skalor;

constexpr int32_t kSettings[] = {4, 5, 7, 8, 9, 12, 13, 100, 101, 102, 103, 0, 3, 6, 10, 11, 14, 99, 104, 200,
                                 255, 256, INT32_MAX};

void Require(bool ok) {
    if (!ok) __builtin_trap();
}

// Ids whose table from the device is the inverse of the one to it, so that on Windows-1251 every byte comes back.
bool RoundTrips(int32_t id) {
    switch (id) {
    case 5:
    case 100:
    case 101:  // three forms in, one out
    case 102:  // Latin letters in the table, Latin bytes outside it
        return false;
    default:
        return true;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint8_t mode = data[0];
    const uint8_t uCodePage = data[1];
    const uint8_t width = data[2];
    data += 3;
    size -= 3;

    TSkalor s;
    s.CodePage = mode & 1 ? -1 : kSettings[(mode >> 1) % (sizeof kSettings / sizeof kSettings[0])];
    s.DeviceMetrics[5] = uCodePage;
    const int32_t id = DeviceCodePage(s.CodePage, uCodePage);
    const bool table = HasDeviceTable(id);
    // The built-in page gives one character per byte and one byte per code unit.
    const bool builtIn = platform::AnsiCodePage() == 1251;

    // From the device, byte by byte for a table id.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::u16string text = s.TextFromDevice(bytes);
    Require(bytes.empty() == text.empty());
    if (builtIn) Require(text.size() == bytes.size());
    if (table || builtIn) {
        std::u16string joined;
        for (char b : bytes) joined += s.TextFromDevice(std::string(1, b));
        Require(joined == text);
    }
    const std::string back = s.TextToDevice(text);
    if (builtIn && (!table || RoundTrips(id))) Require(back == bytes);

    // To the device, the data read as UTF-16.
    std::u16string units;
    for (size_t i = 0; i + 1 < size; i += 2) units.push_back(char16_t(data[i] | data[i + 1] << 8));
    const std::string out = s.TextToDevice(units);
    Require(!units.empty() || out.empty());
    if (builtIn) Require(out.size() == units.size());
    const std::vector<std::string> chars = DeviceCharacters(id, units);
    std::string joined;
    std::vector<size_t> ends = {0};
    for (const auto& c : chars) {
        joined += c;
        ends.push_back(joined.size());
    }
    if (table || builtIn) Require(joined == out);

    // A field is whole characters of the text, then zeros, and always width bytes.
    const std::string field = s.DeviceField(units, width);
    Require(field.size() == width);
    if (out.size() <= width) {
        Require(field == PadStr(out, '\0', width));
    } else {
        size_t n = 0;
        while (n < ends.size() && ends[n] <= width) ++n;
        const size_t kept = ends[n - 1];
        Require(field.compare(0, kept, joined, 0, kept) == 0);
        Require(field.find_first_not_of('\0', kept) == std::string::npos);
        if (builtIn) Require(field == out.substr(0, width));
    }

    // A received field: a buffer of exactly width bytes, zero-padded as the decoder pads an answer.
    std::vector<uint8_t> buffer(width, 0);
    for (size_t i = 0; i < width && i < size; ++i) buffer[i] = data[i];
    const std::u16string got = s.FieldText(buffer.data(), width);
    size_t taken = 0;
    while (taken < width && buffer[taken] != 0) ++taken;
    Require(got == s.TextFromDevice(std::string(buffer.begin(), buffer.begin() + taken)));
    if (builtIn) Require(got.size() == taken);
    return 0;
}
