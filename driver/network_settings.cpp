// The UDP link settings as properties, the network commands, and what the link collected about the device:
// its late answer, the client that holds it and the network counters.
#include "driver/bindings.h"
#include "link/ipv4.h"

namespace skalor::bind {

namespace {

// Network counters in the status record.
constexpr size_t kCollision = 69;
constexpr size_t kLateCollision = 70;
constexpr size_t kPhysicalAddressSize = 6;

void PutRemoteHost(TSkalor& s, const Value& v) {
    const auto& text = std::get<std::u16string>(v);
    if (!ParseIpv4(platform::ToAnsi(text))) return s.RefusePut();
    s.RemoteHost = text;
}

void PutPhysicalAddress(TSkalor& s, const Value& v) { s.PhysicalAddress = platform::ToAnsi(std::get<std::u16string>(v)); }

int32_t SetPhysicalAddress(TSkalor& s) {
    std::string data = s.PhysicalAddress.substr(0, kPhysicalAddressSize);
    data.resize(kPhysicalAddressSize, '\0');
    data += static_cast<char>(s.DeviceInterface);
    // Newer devices take their IPv4 address too, first octet first.
    if (s.FirmwareVersion >= 0x300 || s.DeviceMetrics[4] == 2) {
        const auto octets = ParseIpv4(platform::ToAnsi(s.RemoteHost));
        if (octets) {
            data.append(octets->begin(), octets->end());
        } else if (s.Connected) {
            // A text that is no address (the settings store is not checked) must not configure the device:
            // reported like an out-of-range put, nothing sent.
            s.RefusePut();
        }
    }
    return s.RunCommand(0x06, data);
}

int32_t TurnOnBroadcast(TSkalor& s) { return s.RunCommand(0x0A); }
int32_t FinishBroadcast(TSkalor& s) { return s.RunCommand(0x0B); }

// No connection test: the late answer is already here.
int32_t GetPreviousAnswer(TSkalor& s) {
    std::string answer;
    s.ResultCode = s.Link->TakePreviousAnswer(answer);
    if (!answer.empty()) s.DecodeAnswer(answer);
    s.Output = s.Link->Output();
    return s.ResultCode;
}

template <size_t Byte>
Value StatusByte(TSkalor& s) {
    return int32_t{s.StatusRecord[Byte]};
}

const MemberBinding kRows[] = {
    Prop(299, Long<&TSkalor::DeviceInterface>, PutLong<&TSkalor::DeviceInterface, 0, 1>),
    Prop(295, Text<&TSkalor::RemoteHost>, PutRemoteHost),
    Prop(296, Long<&TSkalor::RemotePort>, PutLong<&TSkalor::RemotePort, 0, 65535>),
    Prop(297, Long<&TSkalor::LocalPort>, PutLong<&TSkalor::LocalPort, 0, 65535>),
    Prop(298, Long<&TSkalor::TimeoutUDP>, PutLong<&TSkalor::TimeoutUDP, 1, 65535>),
    Prop(313, Long<&TSkalor::BroadcastPause>, PutLong<&TSkalor::BroadcastPause, 1, 65535>),
    Prop(23, Flag<&TSkalor::Synchronize>, PutFlag<&TSkalor::Synchronize>),
    Prop(314, Flag<&TSkalor::Broadcast>, PutFlag<&TSkalor::Broadcast>),
    Prop(303, nullptr, PutPhysicalAddress),
    Method(300, SetPhysicalAddress),
    Method(301, TurnOnBroadcast),
    Method(302, FinishBroadcast),
    Prop(305, Long<&TSkalor::CommCount>),
    Prop(306, Long<&TSkalor::SuccessCommCount>),
    Prop(307, StatusByte<kCollision>),
    Prop(308, StatusByte<kLateCollision>),
    Method(316, GetPreviousAnswer),
    Prop(317, [](TSkalor& s) -> Value { return s.Link->IsPreviousAnswer(); }),
    Prop(42, [](TSkalor& s) -> Value { return platform::FromAnsi(s.Link->Invader()); }),
    Prop(45, [](TSkalor& s) -> Value { return int32_t{s.Link->InvaderPort()}; }),
};

}  // namespace

std::span<const MemberBinding> NetworkSettingBindings() { return kRows; }

}  // namespace skalor::bind
