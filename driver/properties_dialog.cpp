/*
 * Runs the properties dialog on a separate settings object while the driver's own link is
 * disconnected. The driver stores its devices, copies its link settings into that object, shows
 * the host's sheet, copies the settings back and connects again. The two hooks that create the
 * object and show the sheet come from the host and are guarded by a mutex. The order matters: each
 * side gives up its connection before the other connects.
 */
#include "driver/properties_dialog.h"

#include <mutex>

#include "driver/bindings.h"
#include "link/registry_keys.h"
#include "platform/codepage.h"
#include "platform/settings_store.h"

namespace skalor {

namespace {

std::mutex hostMutex;
PropertiesHost host;

// Returns a copy, so the hooks run without the mutex held and a host set during an open dialog
// affects only the next one.
PropertiesHost CurrentHost() {
    std::lock_guard<std::mutex> lock(hostMutex);
    return host;
}

// Keeps the low 16 bits: 65536 would become 0.
uint16_t U16(LateBound& o, std::u16string_view name) { return static_cast<uint16_t>(o.GetLong(name)); }

int32_t ShowProperties(TSkalor& s) {
    const PropertiesHost h = CurrentHost();
    // Must be read before Disconnect; it decides whether the settings object connects.
    const bool wasConnected = s.Connected != 0;
    s.Disconnect();
    // Stored before the settings object exists, so one that reads the store finds the current list
    // and device.
    s.SaveLogicalDevices();
    if (auto key = platform::CurrentSettingsStore().Open(kParamKey, true)) {
        // A current device of -1 is written as 0xFFFFFFFF.
        key->WriteDword(u"CurrentDevice", static_cast<uint32_t>(s.CurrentDevice));
    }
    std::unique_ptr<LateBound> settings = h.createSettingsObject ? h.createSettingsObject()
                                                                 : std::make_unique<OwnedObject>();
    LateBound& o = *settings;
    o.Put(u"Password", s.Password);
    o.Put(u"ComNumber", s.ComNumber);
    o.Put(u"Baudrate", s.BaudRate);
    // 256 goes out as 0 and is turned back after the dialog; 250 passes unchanged both ways.
    o.Put(u"Timeout", int32_t{s.TimeOut == 256 ? 0 : s.TimeOut});
    o.Put(u"Broadcast", s.Broadcast != 0);
    o.Put(u"TimeoutUDP", int32_t{s.TimeoutUDP});
    o.Put(u"BroadcastPause", int32_t{s.BroadcastPause});
    o.Put(u"RemotePort", s.RemotePort);
    o.Put(u"LocalPort", s.LocalPort);
    o.Put(u"RemoteHost", s.RemoteHost);
    o.Put(u"Synchronize", s.Synchronize != 0);
    o.Put(u"DeviceInterface", int32_t{s.DeviceInterface});
    // Comes after the puts, so the connection uses the settings just copied.
    if (wasConnected) o.Call(u"Connect");

    // Without a sheet hook nothing is shown and applied is false.
    const bool applied = h.showPropertySheet && h.showPropertySheet(o);

    // These settings are read back whatever the sheet returned; only the device list depends on
    // applied.
    s.Password = o.GetLong(u"Password");
    const uint16_t timeout = U16(o, u"Timeout");
    s.TimeOut = timeout == 0 ? 256 : timeout;  // the property's 0 is the link's 256
    s.TimeoutUDP = U16(o, u"TimeoutUDP");
    s.BroadcastPause = U16(o, u"BroadcastPause");
    s.ComNumber = o.GetLong(u"ComNumber");
    s.BaudRate = o.GetLong(u"Baudrate");
    s.Broadcast = o.GetBool(u"Broadcast") ? 1 : 0;
    s.RemotePort = o.GetLong(u"RemotePort");
    s.LocalPort = o.GetLong(u"LocalPort");
    s.RemoteHost = o.GetText(u"RemoteHost");
    s.Synchronize = o.GetBool(u"Synchronize") ? 1 : 0;
    s.DeviceInterface = static_cast<uint8_t>(o.GetLong(u"DeviceInterface"));

    if (applied) {
        std::vector<TLDRec> devices;
        o.Call(u"GetCountLD");
        const int32_t count = o.GetLong(u"LDCount");
        for (int32_t i = 0; i < count; ++i) {
            o.Put(u"LDIndex", i);
            // LDIndex selects the record to read. A failing index is skipped, so a count of 3 with
            // one failure gives two devices.
            if (o.Call(u"EnumLD") != 0) continue;
            TLDRec d;
            d.Name = platform::ToAnsi(o.GetText(u"LDName"));
            d.ComNumber = static_cast<uint8_t>(o.GetLong(u"LDComNumber"));
            d.Baudrate = static_cast<uint8_t>(o.GetLong(u"LDBaudRate"));
            d.Number = o.GetLong(u"LDNumber");
            d.Broadcast = o.GetBool(u"LDBroadcast") ? 1 : 0;
            d.Timeout = static_cast<uint8_t>(o.GetLong(u"LDTimeout"));
            d.TimeoutUDP = U16(o, u"LDTimeoutUDP");
            d.TimeoutBroadcast = U16(o, u"LDBroadcastPause");
            d.RemotePort = U16(o, u"LDRemotePort");
            d.LocalPort = U16(o, u"LDLocalPort");
            d.RemoteHost = platform::ToAnsi(o.GetText(u"LDRemoteHost"));
            d.Synchronize = o.GetBool(u"LDSynchronize") ? 1 : 0;
            d.Interface = static_cast<uint8_t>(o.GetLong(u"LDInterface"));
            devices.push_back(std::move(d));
        }
        SortLogicalDevices(devices);
        // Replaced only once the whole list is read and sorted, so an exception on the way leaves
        // the old list.
        s.LogicalDevices = std::move(devices);
    }
    // The loop used LDIndex as its cursor, so it means the active device only after GetActiveLD
    // succeeds; otherwise -1 is kept.
    s.CurrentDevice = o.Call(u"GetActiveLD") == 0 ? o.GetLong(u"LDIndex") : -1;
    o.Call(u"Disconnect");
    // The settings object is gone before the driver connects.
    settings.reset();
    s.SaveLogicalDevices();
    // The caller gets this connection's result, not whether the sheet was applied.
    return s.Connect();
}

const MemberBinding kRows[] = {
    bind::Method(109, ShowProperties),
};

}  // namespace

void SetPropertiesHost(PropertiesHost h) {
    std::lock_guard<std::mutex> lock(hostMutex);
    host = std::move(h);
}

}  // namespace skalor

namespace skalor::bind {
std::span<const MemberBinding> PropertiesBindings() { return kRows; }
}  // namespace skalor::bind
