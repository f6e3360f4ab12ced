// The UDP link settings as properties; Connect hands them to the link.
#include "driver/bindings.h"
#include "driver/ipv4.h"

namespace skalor::bind {

namespace {

void PutRemoteHost(TSkalor& s, const Value& v) {
    const auto& text = std::get<std::u16string>(v);
    if (!ParseIpv4(platform::ToAnsi(text))) return s.RefusePut();
    s.RemoteHost = text;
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
};

}  // namespace

std::span<const MemberBinding> NetworkSettingBindings() { return kRows; }

}  // namespace skalor::bind
