// Start-up and shut-down of the driver object: defaults, the Param key with its repairs, the logical devices,
// the message box and the object log.
#include <cstdio>
#include <stdexcept>

#include "driver/skalor.h"
#include "link/registry_keys.h"
#include "link/sys_utils.h"
#include "platform/codepage.h"
#include "platform/file_append.h"
#include "platform/message_box.h"
#include "platform/settings_store.h"

namespace skalor {

// Shared by the whole process and set again by each Initialize.
bool LegacyPlatform = false;

namespace {

using platform::ReadStatus;
using platform::SettingsKey;

const char16_t kSettingsMessage[] = u"Ошибка загрузки настроек драйвера.\r\nВосстановлены значения по умолчанию.";
const char16_t kDevicesMessage[] = u"Ошибка при загруке драйвером логических устройств.";
const char16_t kBothMessage[] =
    u"1. Ошибка загрузки настроек драйвера.\r\n   Восстановлены значения по умолчанию.\r\n\r\n"
    u"2. Ошибка при загруке драйвером логических устройств.";

platform::SettingsStore& Store() { return platform::CurrentSettingsStore(); }

// A registry read that failed on its own terms (missing or of the wrong type); anything else is a fault.
struct ParamReadError {};

// Two kinds of failure leave here. ParamReadError is caught in ReadParamKey and ends in repaired
// settings; the runtime_error passes through it and makes Initialize itself fail.
uint32_t ReadParamDword(SettingsKey& key, const char16_t* name) {
    uint32_t v = 0;
    switch (key.ReadDword(name, v)) {
    case ReadStatus::Ok:
        return v;
    case ReadStatus::Missing:
    case ReadStatus::WrongType:
        throw ParamReadError{};
    case ReadStatus::Failed:
        break;
    }
    throw std::runtime_error("the settings store failed while reading the driver's settings");
}

// A refused value throws, so the caller's batch is left without its Commit.
void WriteDword(SettingsKey& key, const char16_t* name, uint32_t v) {
    if (!key.WriteDword(name, v)) throw std::runtime_error("the settings store refused a value");
}

void WriteString(SettingsKey& key, const char16_t* name, const std::u16string& v) {
    if (!key.WriteString(name, v)) throw std::runtime_error("the settings store refused a value");
}

}  // namespace

StatusRecordBytes DefaultStatusRecord() {
    StatusRecordBytes r{};
    r[status::kVersion] = '0';
    r[status::kVersion + 1] = '0';
    for (size_t i = 0; i < 3; ++i) {
        r[status::kVersionDate + i] = 1;  // 1 January 2001
        r[status::kDate + i] = 1;
    }
    r[status::kCurrEquivOn] = 1;
    return r;
}

// A backstop for an owner that did not call Destroy. An object whose Initialize failed is left
// alone, since its fields may be half read and must not overwrite the stored settings.
TSkalor::~TSkalor() {
    if (initialized_ && !destroyed_) {
        try {
            Destroy();
        } catch (...) {
            // A failing store at shut-down loses the settings, not the host.
        }
    }
}

// Assigns the LinkSettings base part as a whole, so the session state, the device state and the
// device list stay as they are.
void TSkalor::SetLinkDefaults() { static_cast<LinkSettings&>(*this) = LinkSettings{}; }

void TSkalor::SetDefaults() {
    SetLinkDefaults();
    static_cast<SessionState&>(*this) = SessionState{};
    static_cast<DeviceState&>(*this) = DeviceState{};
}

std::string TSkalor::ObjectAddress() const {
    char text[9];
    // Eight digits and the terminator fill the buffer. A wider address keeps its low 32 bits:
    // 0x7FF612345678 gives 12345678.
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
    return text;
}

void TSkalor::WriteObjectLog(const std::string& line) {
    // An empty file name means that logging is off. The line is appended as bytes, so callers
    // convert it to the code page first.
    if (LogFileName.empty()) return;
    platform::AppendToFile(LogFileName, line + "\r\n");
}

void TSkalor::Initialize() {
    // The settings are read once and written once, as one change that other runs never interleave with.
    platform::SettingsBatch batch(Store());
    LegacyPlatform = IsLegacyPlatform();
    Link = std::make_unique<TComm>();
    SetDefaults();
    const TFileVersion version = GetFileVersion();
    // The high half holds the first number of the pair: Major 2 and Minor 5 give 0x00020005.
    FileVersionMS = uint32_t{version.Major} << 16 | version.Minor;
    FileVersionLS = uint32_t{version.Release} << 16 | version.Build;
    DevicesError = false;
    SettingsError = false;
    LogicalDevices.clear();
    // Tells whether the stored devices can count as already saved; it is used below, once the
    // errors are known.
    const bool asSaved = LoadLogicalDevices();
    if (LogicalDevices.empty()) {
        TLDRec device;
        device.Name = platform::ToAnsi(DefaultDeviceName(1));
        device.Number = 1;
        LogicalDevices.push_back(device);
        CurrentDevice = -1;
    }
    // CurrentDevice is a place in the sorted list, so the sort must come before the stored index
    // is read and used.
    SortLogicalDevices(LogicalDevices);
    ReadParamKey();

    const int32_t count = static_cast<int32_t>(LogicalDevices.size());
    // -1 stands for no active device. With two devices the accepted values are -1, 0 and 1.
    if (CurrentDevice < -1 || CurrentDevice > count - 1) {
        SettingsError = true;
        CurrentDevice = -1;
    }
    if (CurrentDevice >= 0) {
        // EnumLD turns the index into LDNumber, and SetActiveLD finds the device by that number
        // and copies its settings over those read from the Param key. The order matters: without
        // EnumLD the search would use an old LDNumber.
        LDIndex = CurrentDevice;
        EnumLD();
        if (SetActiveLD() != 0) DevicesError = true;
    }
    auto check = [this](bool bad, auto& field, auto value) {
        if (bad) {
            SettingsError = true;
            field = value;
        }
    };
    check(BaudRate < 0 || BaudRate > 6, BaudRate, 2);
    check(ComNumber < 1 || ComNumber > 255, ComNumber, 1);
    // 256 is allowed because ReadParamKey turns a stored 0 into it.
    check(TimeOut < 1 || TimeOut > 256, TimeOut, uint16_t{250});
    check(TimeoutUDP == 0, TimeoutUDP, uint16_t{500});
    check(RemotePort < 0 || RemotePort > 65535, RemotePort, 1111);
    check(LocalPort < 0 || LocalPort > 65535, LocalPort, 2000);
    check(DeviceInterface > 1, DeviceInterface, uint8_t{1});

    // One bad value resets the whole LinkSettings part, not just the field that failed, and this
    // also undoes what SetActiveLD copied into it.
    if (SettingsError) SetLinkDefaults();
    if (SettingsError && DevicesError) {
        platform::ShowMessageBox(kBothMessage);
    } else if (SettingsError) {
        platform::ShowMessageBox(kSettingsMessage);
    } else if (DevicesError) {
        platform::ShowMessageBox(kDevicesMessage);
    }

    // Written after the repairs, so the next start reads the corrected values instead of reporting
    // the same error again.
    WriteParamKey(false);
    // Applies when the key does not exist at all. A key that exists but gave no usable device is
    // not touched here.
    if (!Store().Open(kLogicalDevicesKey, false)) {
        if (auto key = Store().Open(std::u16string(kLogicalDevicesKey) + u"\\0", true)) {
            WriteString(*key, u"Name", DefaultDeviceName(1));
            WriteDword(*key, u"ComNumber", 1);
            WriteDword(*key, u"Baudrate", 2);
            WriteDword(*key, u"Number", 0);
            WriteDword(*key, u"Interface", 1);
            WriteDword(*key, u"RemotePort", 1111);
            WriteDword(*key, u"LocalPort", 2000);
            WriteDword(*key, u"Broadcast", 0);
            WriteDword(*key, u"Synchronize", 0);
            WriteString(*key, u"RemoteHost", u"192.168.0.202");
            WriteDword(*key, u"TimeoutBroadcast", 100);
            WriteDword(*key, u"Timeout", 200);
            WriteDword(*key, u"TimeoutUDP", 500);
        }
    }
    loadedDevices_.clear();
    // Revision 0 stands for no usable snapshot, and Destroy then saves the devices whatever they
    // hold.
    loadedRevision_ = 0;
    if (asSaved && !DevicesError) {
        loadedDevices_ = LogicalDevices;
        loadedRevision_ = Store().Revision();
    }
    SettingsNotSaved.clear();
    // A failed commit does not stop the start: the reason is kept in SettingsNotSaved and the
    // object goes on with its values in memory.
    if (std::string reason; !batch.Commit(reason)) SettingsNotSaved = reason;
    WriteObjectLog(platform::ToCp1251(u"Создан объект 0x") + ObjectAddress());
    // Only an object that started has settings to save: a failed start-up read them in part at most.
    initialized_ = true;
}

// A missing key means defaults and is no error. An unreadable value in an existing key sets
// SettingsError, upon which Initialize resets the link settings, so a partly read set does not
// stay in use.
void TSkalor::ReadParamKey() {
    std::unique_ptr<SettingsKey> key = Store().Open(kParamKey, false);
    if (!key) {
        SetLinkDefaults();
    } else {
        try {
            // Each value lands in its field at the field's width; the first unreadable one ends the reading.
            BaudRate = static_cast<int32_t>(ReadParamDword(*key, u"Baudrate"));
            ComNumber = static_cast<int32_t>(ReadParamDword(*key, u"ComNumber"));
            TimeOut = static_cast<uint16_t>(ReadParamDword(*key, u"Timeout"));
            if (TimeOut == 0) TimeOut = 256;
            TimeoutUDP = static_cast<uint16_t>(ReadParamDword(*key, u"TimeoutUDP"));
            BroadcastPause = static_cast<uint16_t>(ReadParamDword(*key, u"BroadcastPause"));
            RemotePort = static_cast<int32_t>(ReadParamDword(*key, u"RemotePort"));
            LocalPort = static_cast<int32_t>(ReadParamDword(*key, u"LocalPort"));
            std::u16string host;
            switch (key->ReadString(u"RemoteHost", host)) {
            case ReadStatus::Ok:
                break;
            // Unlike the numbers above, an absent host is accepted and read as empty text.
            case ReadStatus::Missing:
                host.clear();
                break;
            case ReadStatus::WrongType:
                throw ParamReadError{};
            case ReadStatus::Failed:
                throw std::runtime_error("the settings store failed while reading the driver's settings");
            }
            RemoteHost = host;
            Synchronize = ReadParamDword(*key, u"Synchronize") != 0;
            DeviceInterface = static_cast<uint8_t>(ReadParamDword(*key, u"Interface"));
            Broadcast = ReadParamDword(*key, u"Broadcast") != 0;
            // Read last, so an unreadable value before it leaves CurrentDevice as Initialize had
            // it.
            CurrentDevice = static_cast<int32_t>(ReadParamDword(*key, u"CurrentDevice"));
        } catch (const ParamReadError&) {
            SettingsError = true;
        }
    }
    std::u16string text;
    uint32_t v = 0;
    // From here on the values are optional. They are read even after an error above, and any
    // status but Ok leaves a fallback without setting SettingsError.
    if (key && key->ReadString(u"LogFileName", text) == ReadStatus::Ok) LogFileName = text;
    CodePage = key && key->ReadDword(u"CodePage", v) == ReadStatus::Ok ? static_cast<int32_t>(v) : -1;
    LocalPortInc = 0;
    if (key && key->ReadDword(u"LocalPortInc", v) == ReadStatus::Ok) {
        const auto inc = static_cast<int32_t>(v);
        // Held within 0 to 255: a stored 300 becomes 255, and 0xFFFFFFFF reads as -1 and becomes
        // 0.
        LocalPortInc = inc > 255 ? 255 : inc < 0 ? 0 : inc;
    }
    ClearWaitMs = key && key->ReadDword(u"ClearWaitMs", v) == ReadStatus::Ok ? v : kDefaultClearWaitMs;
}

// Used by both start-up and shut-down, inside the caller's batch. The optional values, such as
// LogFileName and CodePage, are not written, so a user's entries for them stay as they are.
void TSkalor::WriteParamKey(bool atShutDown) {
    std::unique_ptr<SettingsKey> key = Store().Open(kParamKey, true);
    if (!key) throw std::runtime_error("the driver's settings key cannot be created");
    WriteDword(*key, u"Baudrate", static_cast<uint32_t>(BaudRate));
    WriteDword(*key, u"ComNumber", static_cast<uint32_t>(ComNumber));
    WriteDword(*key, u"Timeout", TimeOut);
    // Shut-down writes the pause first and spells it otherwise; names compare without case: one value.
    if (atShutDown) {
        WriteDword(*key, u"BroadCastPause", BroadcastPause);
        WriteDword(*key, u"TimeoutUDP", TimeoutUDP);
    } else {
        WriteDword(*key, u"TimeoutUDP", TimeoutUDP);
        WriteDword(*key, u"BroadcastPause", BroadcastPause);
    }
    WriteDword(*key, u"RemotePort", static_cast<uint32_t>(RemotePort));
    WriteDword(*key, u"LocalPort", static_cast<uint32_t>(LocalPort));
    WriteString(*key, u"RemoteHost", RemoteHost);
    WriteDword(*key, u"Synchronize", Synchronize ? 1 : 0);
    WriteDword(*key, u"Broadcast", Broadcast ? 1 : 0);
    WriteDword(*key, u"Interface", DeviceInterface);
    WriteDword(*key, u"LogOn", LogOn);
    // -1 is stored as 0xFFFFFFFF, and the cast in ReadParamKey turns it back into -1.
    WriteDword(*key, u"CurrentDevice", static_cast<uint32_t>(CurrentDevice));
}

void TSkalor::Destroy() {
    if (destroyed_ || !initialized_) return;
    // Set before any work, so that a failure below is not followed by a second attempt from a
    // destructor.
    destroyed_ = true;
    WriteObjectLog(platform::ToCp1251(u"Уничтожен объект 0x") + ObjectAddress());
    // One change: a failure on the way leaves the settings as they were.
    platform::SettingsBatch batch(Store());
    // Devices as loaded from a store that nobody changed since hold what a save would write.
    const bool devicesSaved =
        loadedRevision_ != 0 && Store().Revision() == loadedRevision_ && LogicalDevices == loadedDevices_;
    // Comes after the comparison above, so that these writes cannot pass for somebody else's
    // change to the store.
    WriteParamKey(true);
    if (!devicesSaved) SaveLogicalDevices();
    LogicalDevices.clear();
    if (Link) Link->Close();
    Link.reset();  // the serial port object puts LogOn back
    // Committed last, when the list is cleared and the link is gone. A failure is thrown to the
    // caller, whereas Initialize merely records it.
    if (std::string reason; !batch.Commit(reason)) throw std::runtime_error(reason);
}

}  // namespace skalor
