// The driver object: one scale and the settings used to reach it. Plain state and the operations of its
// member groups; automation callers reach it through the member table (member_table.h).
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver/device_state.h"
#include "driver/logical_devices.h"
#include "link/comm.h"

namespace skalor {

inline constexpr size_t kDeviceMetricsSize = 46;
inline constexpr size_t kStatusRecordSize = 72;
inline constexpr uint32_t kDefaultClearWaitMs = 600000;  // ten minutes

// Offsets in the status record that more than one member group reads.
namespace status {
inline constexpr size_t kVersion = 0;  // two ASCII digits
inline constexpr size_t kVersionDate = 4;
inline constexpr size_t kDate = 21;
inline constexpr size_t kCurrEquivOn = 53;
}  // namespace status

// The settings handed to the link at Connect; persisted under the Param key.
struct LinkSettings {
    int32_t CurrentDevice = 0;
    uint8_t LogOn = 0;
    int32_t BaudRate = 2;  // index into the speed table
    int32_t ComNumber = 1;
    uint16_t TimeOut = 250;  // 1..256 ms; 256 reads as 0 through the property
    uint16_t TimeoutUDP = 500;
    uint16_t BroadcastPause = 100;
    int32_t RemotePort = 1111;
    int32_t LocalPort = 2000;
    int32_t LocalPortInc = 0;
    std::u16string RemoteHost = u"192.168.0.202";
    uint8_t Synchronize = 0;
    uint8_t DeviceInterface = 1;  // 0 serial port, 1 UDP
    uint8_t Broadcast = 0;
};

using StatusRecordBytes = std::array<uint8_t, kStatusRecordSize>;
StatusRecordBytes DefaultStatusRecord();

// The connection, its last answers, the logical-device window and the object's own settings.
struct SessionState {
    uint8_t PortNumber = 0;
    int32_t Password = 61;
    std::u16string Password2 = u"8593";
    int32_t NewPassword = 0;
    int32_t ResultCode = 0;
    LinkTrace Input;   // traces of the last exchange
    LinkTrace Output;
    uint8_t Connected = 0;
    uint8_t ParamOutOfRange = 0;
    std::array<uint8_t, kDeviceMetricsSize> DeviceMetrics{};
    uint16_t FirmwareVersion = 0;
    StatusRecordBytes StatusRecord = DefaultStatusRecord();

    // The logical-device window.
    std::u16string LDName;
    uint8_t LDComNumber = 1;
    uint8_t LDBaudRate = 2;
    int32_t LDIndex = 0;
    int32_t LDNumber = 0;
    int32_t LDCount = 0;
    uint16_t LDRemotePort = 1111;
    std::u16string LDRemoteHost = u"192.168.0.202";
    uint8_t LDInterface = 1;
    uint8_t LDBroadcast = 0;
    uint16_t LDLocalPort = 2000;
    uint8_t LDTimeout = 250;
    uint16_t LDTimeoutUDP = 500;
    uint16_t LDBroadcastPause = 100;
    uint8_t LDSynchronize = 0;

    std::u16string LogFileName;  // empty: no object log
    int32_t CodePage = -1;       // -1: the device's own
    uint32_t ClearWaitMs = kDefaultClearWaitMs;  // the longest wait for the device to finish clearing
    uint32_t FileVersionMS = 0;
    uint32_t FileVersionLS = 0;
};

// Set by every start-up; Connect and the network search read it.
extern bool LegacyPlatform;

class TSkalor : public LinkSettings, public SessionState, public DeviceState {
public:
    TSkalor() = default;
    ~TSkalor();
    TSkalor(const TSkalor&) = delete;
    TSkalor& operator=(const TSkalor&) = delete;

    // Lifecycle. Initialize runs once right after construction; Destroy once before the object goes
    // (the destructor runs it when nobody did).
    void Initialize();
    void Destroy();
    void SetLinkDefaults();
    void SetDefaults();
    void WriteObjectLog(const std::string& line);  // 8-bit ANSI text, CR LF appended

    std::unique_ptr<TComm> Link;
    std::vector<TLDRec> LogicalDevices;
    bool DevicesError = false;
    bool SettingsError = false;
    // Why the start-up's settings were not saved (a read-only settings file, ...); empty when they were.
    // The object works on from what it read.
    std::string SettingsNotSaved;

    // The common pattern of a device member: the connection and out-of-range gates, the frame, the exchange
    // and the decoding. data follows the password; fixedLength overrides the computed L when not negative.
    int32_t RunCommand(uint8_t command, const std::string& data = {}, int fixedLength = -1);
    void DecodeAnswer(const std::string& answer);
    // Device text in the code page in force at the call: CodePage when set, else the device's UCodePage.
    std::string TextToDevice(const std::u16string& text) const;
    std::u16string TextFromDevice(const std::string& bytes) const;
    std::string DeviceField(const std::u16string& text, uint8_t width) const;  // what a sending member appends
    std::u16string FieldText(const uint8_t* data, uint8_t width) const;        // what the decoder stores
    static std::string FormatPassword(int32_t number);
    int32_t ProtocolVersion() const;

    // Connection.
    int32_t Connect();
    int32_t Disconnect();
    int32_t GetDeviceMetrics();
    int32_t GetExchangeParam();
    int32_t SetExchangeParam();
    int32_t SetPassword();
    int32_t GetSkStatus();

    // Logical devices.
    int32_t AddLD();
    int32_t DeleteLD();
    int32_t GetActiveLD();
    int32_t GetCountLD();
    int32_t GetParamLD();
    int32_t SetActiveLD();
    int32_t SetParamLD();
    int32_t EnumLD();
    void SaveLogicalDevices();

    // What an out-of-range put does: nothing stored, reported by the next command.
    void RefusePut() { ParamOutOfRange = 1; }

private:
    // True when every subkey gave a device, without a repair, under the name a save gives it.
    bool LoadLogicalDevices();
    void ReadParamKey();
    void WriteParamKey(bool atShutDown);
    void ApplyDevice(const TLDRec& device);
    void CopyToWindow(const TLDRec& device);
    void CopyFromWindow(TLDRec& device) const;
    bool LinkDiffersFromWindow() const;  // any link setting apart from the LD window
    int FindDevice() const;  // position of the first device numbered LDNumber, -1 when none
    std::string ObjectAddress() const;
    void PurgeArpEntry() const;

    bool initialized_ = false;
    bool destroyed_ = false;
    // What start-up loaded when the store held exactly what a save writes, and the store's revision then
    // (0: unknown): a shut-down that finds both unchanged has no devices to save.
    std::vector<TLDRec> loadedDevices_;
    uint64_t loadedRevision_ = 0;
};

}  // namespace skalor
