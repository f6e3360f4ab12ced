// Logical devices: loading and saving their registry key, and the members that browse and edit the list.
#include "driver/logical_devices.h"

#include <algorithm>
#include <climits>
#include <numeric>
#include <tuple>

#include "driver/bindings.h"
#include "driver/skalor.h"
#include "link/ipv4.h"
#include "platform/codepage.h"
#include "platform/settings_store.h"

namespace skalor {

namespace {

using platform::ReadStatus;

platform::SettingsStore& Store() { return platform::CurrentSettingsStore(); }

}  // namespace

// Numbers compare as unsigned, so negative ones sort after all the others: -2 counts as
// 4294967294.
int CompareLogicalDevices(const TLDRec& a, const TLDRec& b) {
    const auto x = static_cast<uint32_t>(a.Number);
    const auto y = static_cast<uint32_t>(b.Number);
    return x < y ? -1 : x > y ? 1 : 0;
}

namespace {

// The places of the devices in sorted order, equal ones as they stand.
std::vector<size_t> SortedOrder(const std::vector<TLDRec>& devices) {
    std::vector<size_t> order(devices.size());
    std::iota(order.begin(), order.end(), 0);
    // Afterwards order[i] is the old place of the device that belongs at i. Numbers 3, 1, 2 give
    // the order 1, 2, 0. Stability keeps devices with equal numbers in their old sequence, so
    // repeated sorts do not swap them.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return CompareLogicalDevices(devices[a], devices[b]) < 0; });
    return order;
}

}  // namespace

void SortLogicalDevices(std::vector<TLDRec>& devices) {
    // As the driver saves them, mostly: then nothing moves.
    if (std::is_sorted(devices.begin(), devices.end(),
                       [](const TLDRec& a, const TLDRec& b) { return CompareLogicalDevices(a, b) < 0; }))
        return;
    // The places are sorted and the records moved along the cycles of the order, in place: a record is
    // large to move about, and a second list of them is as large again.
    std::vector<size_t> order = SortedOrder(devices);  // order[k]: where the record that goes to k is
    for (size_t k = 0; k < order.size(); ++k) {
        if (order[k] == k) continue;
        TLDRec held = std::move(devices[k]);
        for (size_t at = k;;) {
            const size_t from = order[at];
            order[at] = at;
            if (from == k) {
                devices[at] = std::move(held);
                break;
            }
            devices[at] = std::move(devices[from]);
            at = from;
        }
    }
}

std::u16string DefaultDeviceName(int n) {
    std::u16string name = u"Логическое устройство №";
    // The digits are ASCII, so each can be widened to UTF-16 on its own.
    for (char c : std::to_string(n)) name += static_cast<char16_t>(c);
    return name;
}

bool TSkalor::LoadLogicalDevices() {
    // Every device's values at once; each is then taken in this order.
    enum Value { kName, kComNumber, kBaudRate, kNumber, kInterface, kRemotePort, kLocalPort, kRemoteHost, kBroadcast,
                 kSynchronize, kTimeoutBroadcast, kTimeout, kTimeoutUDP };
    std::vector<platform::SettingRead> wanted;
    for (const auto& [name, isText] : {std::pair{u"Name", true}, {u"ComNumber", false}, {u"BaudRate", false},
                                       {u"Number", false}, {u"Interface", false}, {u"RemotePort", false},
                                       {u"LocalPort", false}, {u"RemoteHost", true}, {u"Broadcast", false},
                                       {u"Synchronize", false}, {u"TimeoutBroadcast", false}, {u"Timeout", false},
                                       {u"TimeoutUDP", false}}) {
        platform::SettingRead& read = wanted.emplace_back();
        read.name = name;
        read.isText = isText;
    }
    wanted[kNumber].stopsUnlessOk = true;  // a device without its number is skipped
    const bool errorBefore = DevicesError;
    size_t seen = 0;  // subkeys read
    // The subkey of each device kept, as the number that names it ("0", "1", ...), or none.
    constexpr size_t kNotANumber = size_t(-1);
    std::vector<size_t> places;
    auto placeOf = [](const std::u16string& name) {
        if (name.empty() || name.size() > 9 || (name[0] == u'0' && name.size() > 1)) return kNotANumber;
        size_t n = 0;
        for (const char16_t c : name) {
            if (c < u'0' || c > u'9') return kNotANumber;
            n = n * 10 + size_t(c - u'0');
        }
        return n;
    };
    auto take = [&](const platform::SubkeyRead& key) {
        const size_t at = seen++;
        if (at == 0) {
            LogicalDevices.reserve(key.count);
            places.reserve(key.count);
        }
        if (!key.opened) return;
        const std::vector<platform::SettingRead>& values = key.values;
        TLDRec d;
        // Takes one value at the field's width; an unreadable one takes the fallback and counts as an error.
        auto dword = [&](Value which, uint32_t fallback, uint32_t& v) {
            if (values[which].status == ReadStatus::Ok) {
                v = values[which].dword;
                return true;
            }
            v = fallback;
            DevicesError = true;
            return false;
        };
        auto repair = [this](bool bad, auto& field, auto value) {
            if (bad) {
                field = value;
                DevicesError = true;
            }
        };
        switch (values[kName].status) {
        case ReadStatus::Ok:
            d.Name = platform::ToAnsi(values[kName].text);
            break;
        case ReadStatus::Missing:
            d.Name.clear();
            break;
        default:
            d.Name = platform::ToAnsi(DefaultDeviceName(static_cast<int>(at)));
            DevicesError = true;
        }
        uint32_t v = 0;
        dword(kComNumber, 1, v);
        d.ComNumber = static_cast<uint8_t>(v);
        repair(d.ComNumber == 0, d.ComNumber, uint8_t{1});
        dword(kBaudRate, 2, v);
        d.Baudrate = static_cast<uint8_t>(v);
        repair(d.Baudrate > 6, d.Baudrate, uint8_t{2});
        if (!dword(kNumber, 0, v)) return;
        d.Number = static_cast<int32_t>(v);
        dword(kInterface, 1, v);
        d.Interface = static_cast<uint8_t>(v);
        repair(d.Interface > 1, d.Interface, uint8_t{1});
        dword(kRemotePort, 1111, v);
        d.RemotePort = static_cast<uint16_t>(v);
        repair(d.RemotePort == 0, d.RemotePort, uint16_t{1111});
        dword(kLocalPort, 2000, v);
        d.LocalPort = static_cast<uint16_t>(v);
        repair(d.LocalPort == 0, d.LocalPort, uint16_t{2000});
        if (values[kRemoteHost].status == ReadStatus::Ok) {
            const std::u16string& text = values[kRemoteHost].text;
            d.RemoteHost = text.empty() ? "192.168.0.202" : platform::ToAnsi(text);
        } else {
            d.RemoteHost = "192.168.0.202";
            DevicesError = true;
        }
        dword(kBroadcast, 0, v);
        d.Broadcast = v != 0;
        dword(kSynchronize, 0, v);
        d.Synchronize = v != 0;
        dword(kTimeoutBroadcast, 100, v);
        d.TimeoutBroadcast = static_cast<uint16_t>(v);
        repair(d.TimeoutBroadcast == 0, d.TimeoutBroadcast, uint16_t{100});
        dword(kTimeout, 250, v);
        d.Timeout = static_cast<uint8_t>(v);
        repair(d.Timeout == 0, d.Timeout, uint8_t{50});
        dword(kTimeoutUDP, 500, v);
        d.TimeoutUDP = static_cast<uint16_t>(v);
        repair(d.TimeoutUDP == 0, d.TimeoutUDP, uint16_t{500});
        if (d.Number == -1) return;
        LogicalDevices.push_back(std::move(d));
        places.push_back(placeOf(key.name));
    };
    if (!Store().ForEachSubkey(kLogicalDevicesKey, wanted, take)) return false;
    if (DevicesError != errorBefore || places.size() != seen) return false;
    // A save names the devices by their place in the sorted list.
    const std::vector<size_t> order = SortedOrder(LogicalDevices);
    for (size_t i = 0; i < order.size(); ++i) {
        if (places[order[i]] != i) return false;
    }
    return true;
}

// Subkeys are named by place, so the list must be sorted for the next load to recognise it as
// saved. The editing members keep it so: AddLD sorts again, DeleteLD removes one entry, and
// SetParamLD does not change a number.
void TSkalor::SaveLogicalDevices() {
    // The key is written anew as a whole; a store that holds it so already has nothing to do.
    std::vector<platform::SettingsSubkey> keys(LogicalDevices.size());
    for (size_t i = 0; i < LogicalDevices.size(); ++i) {
        const TLDRec& d = LogicalDevices[i];
        keys[i].name = platform::FromUtf8(std::to_string(i));
        std::vector<platform::SettingValue>& values = keys[i].values;
        // The ten link fields, the name, the number and the host.
        values.reserve(13);
        auto dword = [&](const char16_t* name, uint32_t v) { values.push_back({name, false, v, {}}); };
        auto text = [&](const char16_t* name, const std::string& v) {
            values.push_back({name, true, 0, platform::FromAnsi(v)});
        };
        text(u"Name", d.Name);
        dword(u"ComNumber", d.ComNumber);
        dword(u"Baudrate", d.Baudrate);
        dword(u"Number", static_cast<uint32_t>(d.Number));
        dword(u"Interface", d.Interface);
        dword(u"RemotePort", d.RemotePort);
        dword(u"LocalPort", d.LocalPort);
        dword(u"Timeout", d.Timeout);
        dword(u"TimeoutUDP", d.TimeoutUDP);
        dword(u"TimeoutBroadcast", d.TimeoutBroadcast);
        dword(u"Broadcast", d.Broadcast ? 1 : 0);
        dword(u"Synchronize", d.Synchronize ? 1 : 0);
        text(u"RemoteHost", d.RemoteHost);
    }
    // Throwing here keeps Destroy from reaching its Commit, so the Param values written before are
    // not committed either.
    if (!Store().ReplaceTree(kLogicalDevicesKey, keys)) throw std::runtime_error("the settings store refused a value");
}

namespace {

// One number setting of a logical device: its field in the record, in the LD window and in the link settings.
template <auto Record, auto Window, auto Link>
struct LinkField {};

using LinkFields = std::tuple<LinkField<&TLDRec::ComNumber, &TSkalor::LDComNumber, &TSkalor::ComNumber>,
                              LinkField<&TLDRec::Baudrate, &TSkalor::LDBaudRate, &TSkalor::BaudRate>,
                              LinkField<&TLDRec::Interface, &TSkalor::LDInterface, &TSkalor::DeviceInterface>,
                              LinkField<&TLDRec::RemotePort, &TSkalor::LDRemotePort, &TSkalor::RemotePort>,
                              LinkField<&TLDRec::LocalPort, &TSkalor::LDLocalPort, &TSkalor::LocalPort>,
                              LinkField<&TLDRec::Broadcast, &TSkalor::LDBroadcast, &TSkalor::Broadcast>,
                              LinkField<&TLDRec::Synchronize, &TSkalor::LDSynchronize, &TSkalor::Synchronize>,
                              LinkField<&TLDRec::Timeout, &TSkalor::LDTimeout, &TSkalor::TimeOut>,
                              LinkField<&TLDRec::TimeoutUDP, &TSkalor::LDTimeoutUDP, &TSkalor::TimeoutUDP>,
                              LinkField<&TLDRec::TimeoutBroadcast, &TSkalor::LDBroadcastPause, &TSkalor::BroadcastPause>>;

// Calls f with the LinkField of every number setting.
template <typename F>
void ForEachLinkField(F&& f) {
    // The LinkField objects are empty: the member pointers travel in their types, and f recovers
    // them as template arguments. The comma fold calls f in the order of the tuple. A new number
    // setting added to the tuple is picked up by all the copies and the comparison below.
    std::apply([&](auto... field) { (f(field), ...); }, LinkFields{});
}

// The same setting can have a different type in each of its three places, so the cast is explicit.
// It cuts silently, and the ranges have to be kept by the property puts and the repairs on
// loading.
template <typename To, typename From>
void Assign(To& to, const From& from) {
    to = static_cast<To>(from);
}

}  // namespace

// LDNumber is not set here: GetParamLD has just searched by it, and EnumLD sets it itself.
void TSkalor::CopyToWindow(const TLDRec& d) {
    LDName = platform::FromAnsi(d.Name);
    LDRemoteHost = platform::FromAnsi(d.RemoteHost);
    ForEachLinkField([&]<auto R, auto W, auto L>(LinkField<R, W, L>) { Assign(this->*W, d.*R); });
}

// Leaves d.Number alone, so the caller decides it: AddLD assigns a free one and SetParamLD keeps
// the one it found.
void TSkalor::CopyFromWindow(TLDRec& d) const {
    d.Name = platform::ToAnsi(LDName);
    d.RemoteHost = platform::ToAnsi(LDRemoteHost);
    ForEachLinkField([&]<auto R, auto W, auto L>(LinkField<R, W, L>) { Assign(d.*R, this->*W); });
}

// The device's name and number have no place in the link settings and are not carried over.
void TSkalor::ApplyDevice(const TLDRec& d) {
    RemoteHost = platform::FromAnsi(d.RemoteHost);
    ForEachLinkField([&]<auto R, auto W, auto L>(LinkField<R, W, L>) { Assign(this->*L, d.*R); });
}

// Compares the host and the ten number settings; a different name or number of the device does not
// count.
bool TSkalor::LinkDiffersFromWindow() const {
    bool differs = RemoteHost != LDRemoteHost;
    ForEachLinkField([&]<auto R, auto W, auto L>(LinkField<R, W, L>) { differs |= this->*L != this->*W; });
    return differs;
}

// Searches by LDNumber, which the members below take as their input. With duplicate numbers the
// first device in the list wins and the later ones are out of its reach. -1 means not found.
int TSkalor::FindDevice() const {
    for (size_t i = 0; i < LogicalDevices.size(); ++i) {
        if (LogicalDevices[i].Number == LDNumber) return static_cast<int>(i);
    }
    return -1;
}

// Adds a device with the window's settings under the lowest free number from 1 up. With numbers 1,
// 2 and 4 present, n is 4 and the new device gets 3.
int32_t TSkalor::AddLD() {
    const size_t n = LogicalDevices.size() + 1;
    std::vector<bool> used(n + 1, false);
    for (const TLDRec& d : LogicalDevices) {
        // Numbers outside 1 to n, negative ones included, cannot be in the way and would index
        // past the vector.
        if (d.Number >= 1 && static_cast<size_t>(d.Number) <= n) used[static_cast<size_t>(d.Number)] = true;
    }
    // The loop that follows needs no bound: the n - 1 existing devices cannot take all the numbers
    // from 1 to n.
    int32_t number = 1;
    while (used[static_cast<size_t>(number)]) ++number;

    TLDRec device;
    CopyFromWindow(device);
    device.Number = number;
    // Sort positions rather than records, so that the active device can be followed to its new place.
    std::vector<TLDRec> devices = std::move(LogicalDevices);
    devices.push_back(std::move(device));
    std::vector<size_t> order(devices.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return CompareLogicalDevices(devices[a], devices[b]) < 0;
    });
    // A moved-from vector has no specified content, so it is emptied before it is filled again.
    LogicalDevices.clear();
    int32_t current = -1;
    for (size_t i = 0; i < order.size(); ++i) {
        // With numbers 1 and 3 and the second active, adding 2 gives the order 0, 2, 1. Old place
        // 1 is met at i = 2, so CurrentDevice becomes 2 and still means number 3.
        if (CurrentDevice >= 0 && order[i] == static_cast<size_t>(CurrentDevice)) current = static_cast<int32_t>(i);
        LogicalDevices.push_back(std::move(devices[order[i]]));
    }
    if (CurrentDevice >= 0) CurrentDevice = current;
    // Leaves the new device selected, so GetParamLD, SetParamLD or SetActiveLD can follow at once.
    LDNumber = number;
    return 0;
}

int32_t TSkalor::DeleteLD() {
    const int found = FindDevice();
    if (found < 0) return ResultCode = -10;
    // The last device and the active one cannot be deleted, so the list does not become empty here
    // and CurrentDevice does not lose its device.
    if (LogicalDevices.size() == 1 || found == CurrentDevice) return ResultCode = -14;
    LogicalDevices.erase(LogicalDevices.begin() + found);
    // Devices after the deleted one move down by one place: with 2 active, deleting place 0 makes
    // it 1. LDIndex and LDNumber are left as they were.
    if (CurrentDevice > found) --CurrentDevice;
    return ResultCode = 0;
}

int32_t TSkalor::GetActiveLD() {
    // Covers -1, which stands for no active device, as well as an index past the end.
    if (CurrentDevice < 0 || static_cast<size_t>(CurrentDevice) >= LogicalDevices.size()) return ResultCode = -16;
    // Gives just the place and the number. A caller who wants the settings in the window calls
    // GetParamLD next, which searches by this LDNumber.
    LDIndex = CurrentDevice;
    LDNumber = LogicalDevices[static_cast<size_t>(CurrentDevice)].Number;
    return ResultCode = 0;
}

int32_t TSkalor::GetCountLD() {
    // LDCount is a snapshot: adding or deleting a device does not update it until the next call.
    LDCount = static_cast<int32_t>(LogicalDevices.size());
    return ResultCode = 0;
}

int32_t TSkalor::GetParamLD() {
    const int found = FindDevice();
    if (found < 0) return ResultCode = -10;
    // Overwrites the window's settings, so edits there that were not stored with SetParamLD are
    // lost.
    CopyToWindow(LogicalDevices[static_cast<size_t>(found)]);
    return ResultCode = 0;
}

int32_t TSkalor::SetParamLD() {
    const int found = FindDevice();
    if (found < 0) return ResultCode = -10;
    // Changes the record alone. Even for the active device, the link settings keep their old
    // values until SetActiveLD is called.
    CopyFromWindow(LogicalDevices[static_cast<size_t>(found)]);
    return ResultCode = 0;
}

int32_t TSkalor::SetActiveLD() {
    const int found = FindDevice();
    if (found < 0) return ResultCode = -10;
    // Nothing is changed before the device is found, so a failed call keeps the previous device
    // active. The window keeps its settings; just LDIndex follows.
    CurrentDevice = found;
    LDIndex = found;
    ApplyDevice(LogicalDevices[static_cast<size_t>(found)]);
    return ResultCode = 0;
}

// Takes LDIndex as input, so a client walks the list by putting 0 to LDCount - 1 there and calling
// this each time. An index out of range gives -10 and leaves the window as it was.
int32_t TSkalor::EnumLD() {
    if (LDIndex < 0 || static_cast<size_t>(LDIndex) >= LogicalDevices.size()) return ResultCode = -10;
    const TLDRec& d = LogicalDevices[static_cast<size_t>(LDIndex)];
    CopyToWindow(d);
    // Selects the device by number too, so that the members that search by LDNumber work on the
    // one just shown.
    LDNumber = d.Number;
    return ResultCode = 0;
}

}  // namespace skalor

namespace skalor::bind {

namespace {

// The full 32-bit range, for LDNumber and LDIndex: their puts take any value, and an unsuitable
// one is answered with -10 when a member uses it.
constexpr int64_t kAny = INT32_MIN;
constexpr int64_t kAnyTop = INT32_MAX;

// Expects v to hold text already, as std::get throws on another type. Text that ParseIpv4 does not
// accept is refused and the old host stays. Loading does not apply this test, so the window can
// show a stored host that could not be put here.
void PutLDRemoteHost(TSkalor& s, const Value& v) {
    const auto& text = std::get<std::u16string>(v);
    if (!ParseIpv4(text)) return s.RefusePut();
    s.LDRemoteHost = text;
}

const MemberBinding kRows[] = {
    Method(170, Call<&TSkalor::AddLD>),
    Method(181, Call<&TSkalor::DeleteLD>),
    Method(182, Call<&TSkalor::GetActiveLD>),
    Method(183, Call<&TSkalor::GetCountLD>),
    Method(190, Call<&TSkalor::GetParamLD>),
    Method(191, Call<&TSkalor::SetActiveLD>),
    Method(192, Call<&TSkalor::SetParamLD>),
    Method(193, Call<&TSkalor::EnumLD>),
    Prop(194, Long<&TSkalor::LDNumber>, PutLong<&TSkalor::LDNumber, kAny, kAnyTop>),
    Prop(195, Text<&TSkalor::LDName>, PutText<&TSkalor::LDName>),
    Prop(196, Long<&TSkalor::LDComNumber>, PutLong<&TSkalor::LDComNumber, 1, 255>),
    Prop(197, Long<&TSkalor::LDBaudRate>, PutLong<&TSkalor::LDBaudRate, 0, 6>),
    Prop(198, Long<&TSkalor::LDIndex>, PutLong<&TSkalor::LDIndex, kAny, kAnyTop>),
    Prop(199, Long<&TSkalor::LDCount>),
    Prop(309, Long<&TSkalor::LDRemotePort>, PutLong<&TSkalor::LDRemotePort, 0, 65535>),
    Prop(310, Text<&TSkalor::LDRemoteHost>, PutLDRemoteHost),
    Prop(311, Long<&TSkalor::LDInterface>, PutLong<&TSkalor::LDInterface, 0, 1>),
    Prop(312, Flag<&TSkalor::LDBroadcast>, PutFlag<&TSkalor::LDBroadcast>),
    Prop(19, Long<&TSkalor::LDLocalPort>, PutLong<&TSkalor::LDLocalPort, 0, 65535>),
    Prop(20, Long<&TSkalor::LDTimeout>, PutLong<&TSkalor::LDTimeout, 0, 255>),
    Prop(21, Long<&TSkalor::LDTimeoutUDP>, PutLong<&TSkalor::LDTimeoutUDP, 1, 65535>),
    Prop(22, Long<&TSkalor::LDBroadcastPause>, PutLong<&TSkalor::LDBroadcastPause, 1, 65535>),
    Prop(24, Flag<&TSkalor::LDSynchronize>, PutFlag<&TSkalor::LDSynchronize>),
};

}  // namespace

// The span points at a table with static storage, so it stays valid for as long as the program
// runs.
std::span<const MemberBinding> LogicalDeviceBindings() { return kRows; }

}  // namespace skalor::bind
