// The answer decoder with any answer, in any of the states that change how an answer is read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/skalor.h"
#include "fuzz/fuzz_support.h"

using skalor::TSkalor;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    skalor::fuzz::InstallNullSystem();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static TSkalor object;
    if (!object.Link) object.Link = std::make_unique<skalor::TComm>();
    object.SetDefaults();
    // The first two bytes choose the state: firmware, model, protocol, picture, code page, exchange result.
    const uint8_t a = data[0], b = data[1];
    object.FirmwareVersion = (a & 1) ? 0x300 : 0x200;
    object.DeviceMetrics[4] = (a & 2) ? 2 : 1;
    object.DeviceMetrics[2] = 1;
    object.DeviceMetrics[3] = (a & 4) ? 4 : 3;
    object.PictureNumber = (a >> 3) & 7;
    object.CodePage = (b & 0x80) ? -1 : b;
    object.ResultCode = (a & 0x40) ? -1 : 0;
    const std::string answer(reinterpret_cast<const char*>(data + 2), size - 2);
    object.DecodeAnswer(answer);
    if (!(a & 0x40) && answer.size() >= 3 && object.ResultCode != static_cast<uint8_t>(answer[2])) __builtin_trap();
    if (object.PriceDivisor != 1 && object.PriceDivisor != 10 && object.PriceDivisor != 100) __builtin_trap();
    return 0;
}
