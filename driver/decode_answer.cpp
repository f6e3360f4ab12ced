// Turns the scale's answer into object state: traces, the error byte, and the data by command code.
#include <algorithm>

#include "driver/skalor.h"
#include "link/registry_keys.h"
#include "platform/settings_store.h"

namespace skalor {

namespace {

constexpr size_t kPayloadSize = 252;

// Commands whose data is good together with these error bytes.
bool DataComesWithError(uint8_t command, uint8_t error) {
    switch (command) {
    case 0x39:
        return error == 152 || error == 153;
    case 0x11:
        return error == 165 || error == 168;
    case 0x41:
        return error == 9;
    case 0x55:
    case 0x59:
        return true;
    default:
        return false;
    }
}

uint32_t Le(const uint8_t* p, size_t n) {
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= uint32_t{p[i]} << (8 * i);
    return v;
}

int32_t DivisorOf(uint8_t pointPosition) {
    switch (pointPosition) {
    case 0:
        return 1;
    case 1:
        return 10;
    default:
        return 100;
    }
}

}  // namespace

void TSkalor::DecodeAnswer(const std::string& answer) {
    Input = Link->Input();
    Output = Link->Output();
    if (ResultCode == -1 || answer.size() < 3) return;
    const auto command = static_cast<uint8_t>(answer[1]);
    const auto error = static_cast<uint8_t>(answer[2]);
    ResultCode = error;
    std::array<uint8_t, kPayloadSize> p{};
    const size_t n = std::min(answer.size() - 3, kPayloadSize);
    std::copy_n(reinterpret_cast<const uint8_t*>(answer.data()) + 3, n, p.begin());
    if (error != 0 && !DataComesWithError(command, error)) return;

    switch (command) {
    case 0xFC:
        DeviceMetrics.fill(0);
        std::copy_n(p.begin(), kDeviceMetricsSize, DeviceMetrics.begin());
        Link->SetDeviceTypeAccepted(DeviceMetrics[0] == 1 && DeviceMetrics[1] == 1);
        break;
    case 0x11: {
        std::copy_n(p.begin(), kStatusRecordSize, StatusRecord.begin());
        const uint8_t goodsType = StatusRecord[52];
        if (goodsType != 0) {
            Quantity = StatusRecord[38];
        } else {
            Weight = static_cast<int16_t>(Le(&StatusRecord[38], 2));
        }
        Tare = static_cast<int16_t>(Le(&StatusRecord[40], 2));
        Price = Le(&StatusRecord[42], 4);
        Cost = Le(&StatusRecord[46], 4);
        PackagingON = StatusRecord[31] == 1;
        SoundON = StatusRecord[32] == 1;
        PriceDivisor = DivisorOf(StatusRecord[30]);
        break;
    }
    case 0x14: {
        // The device now runs at the new speed: follow it, and remember it for the next start.
        Link->SetBaudRate(BaudRate);
        Link->SetTimeout(TimeOut == 0 ? 256 : TimeOut);
        Link->Open();
        if (auto key = platform::CurrentSettingsStore().Open(kParamKey, true)) {
            key->WriteDword(u"Baudrate", static_cast<uint32_t>(BaudRate));
        }
        break;
    }
    case 0x15:
        BaudRate = p[0];
        TimeOut = p[1] == 0 ? 256 : p[1];
        break;
    default:
        break;
    }
}

}  // namespace skalor
