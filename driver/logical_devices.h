// A logical device: a named, numbered set of link settings for one scale.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace skalor {

struct TLDRec {
    std::string Name;  // 8-bit ANSI
    uint8_t ComNumber = 1;
    uint8_t Baudrate = 2;
    int32_t Number = 0;
    uint8_t Interface = 1;
    uint16_t RemotePort = 1111;
    uint16_t LocalPort = 2000;
    std::string RemoteHost = "192.168.0.202";  // 8-bit ANSI
    uint8_t Broadcast = 0;
    uint8_t Synchronize = 0;
    uint16_t TimeoutUDP = 500;
    uint8_t Timeout = 250;
    uint16_t TimeoutBroadcast = 100;

    bool operator==(const TLDRec&) const = default;
};

inline constexpr char16_t kLogicalDevicesKey[] = u"\\SOFTWARE\\Velmar\\Skalor\\Logical Devices";

// Orders by Number compared as unsigned 32-bit: -1, 0 or 1.
int CompareLogicalDevices(const TLDRec& a, const TLDRec& b);
// A stable sort, so that devices with equal numbers keep their order.
void SortLogicalDevices(std::vector<TLDRec>& devices);

// The name of a device that has none, "Логическое устройство №<n>", as automation text.
std::u16string DefaultDeviceName(int n);

}  // namespace skalor
