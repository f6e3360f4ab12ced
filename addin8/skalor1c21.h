// The 1C:Enterprise 8 equipment-driver class: a list of driver objects (element 0 collects the parameters of
// the next Open, the others are opened devices under their IDs), the settings and actions documents, the
// additional actions and the goods-table upload. It does no device work of its own.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "addin8/driver_members.h"
#include "addin8/goods_table.h"
#include "driver/skalor.h"
#include "driver/value.h"

namespace skalor::addin8 {

struct Device {
    std::unique_ptr<TSkalor> object;
    std::u16string DeviceID;  // empty for the settings object
    bool quickLoadOn = false;  // this series switched the quick load mode on
};

struct DriverDescription {
    std::u16string Name, Description, EquipmentType;
    int32_t InterfaceRevision = 0;
    bool IntegrationLibrary = false, MainDriverInstalled = false;
    std::u16string GetDownloadURL;
};

class TSkalor1C21 {
public:
    explicit TSkalor1C21(DriverMembers& members = TableMembers()) : members_(members) {}
    ~TSkalor1C21();
    TSkalor1C21(const TSkalor1C21&) = delete;
    TSkalor1C21& operator=(const TSkalor1C21&) = delete;

    // Start-up and shut-down, each once; the destructor shuts down when nobody did.
    void Initialize();
    void Destroy();

    // The contract. Each answers LastResult == 0 but GetVersion and GetLastError; out-texts are replaced.
    // An error raised inside (a value that cannot be converted, a driver member that fails) leaves the
    // member as an exception, with nothing recorded or logged; the upload records such errors instead.
    std::u16string GetVersion();
    bool GetDescription(DriverDescription& out);
    int32_t GetLastError(std::u16string& errorDescription);
    bool GetParameters(std::u16string& tableParameters);
    bool SetParameter(const std::u16string& name, const Value& value);
    bool Open(std::u16string& deviceId);
    bool Close(const std::u16string& deviceId);
    bool DeviceTest(std::u16string& description, std::u16string& demoModeIsActivated);
    bool GetAdditionalActions(std::u16string& tableActions);
    bool DoAdditionalAction(const std::u16string& actionName);
    bool UploadGoods(const std::u16string& deviceId, const std::u16string& goodsTable,
                     const std::u16string& packageStatus);
    bool ClearGoods(const std::u16string& deviceId);

    int32_t LastResult = 0;
    std::u16string LastErrorText;
    std::vector<Device> DeviceList;
    addin8::GoodsList GoodsList;

    TSkalor* SettingsDevice();
    Device* FindDeviceById(const std::u16string& id);

private:
    void Record(TSkalor& s);
    void Fail(int32_t code, std::u16string text);
    void Log(const std::string& line);
    bool Answer() const { return LastResult == 0; }
    std::u16string NewDeviceId();
    int32_t RunAction(TSkalor& s, const std::u16string& name);

    // The upload's steps on an opened device.
    void ParseGoodsTable(const std::u16string& goodsTable);
    void CheckRows(TSkalor& d);
    void SetLoadModeAndClock(Device& d, uint8_t v);
    void SwitchQuickLoad(Device& d, bool on);
    void UploadPLUs(TSkalor& d);
    void FillPLUFields(TSkalor& d, const TGood1C& row);
    void UploadMessages(TSkalor& d);
    void FlushMessageBlock(TSkalor& d, int& collected);

    DriverMembers& members_;
    bool initialized_ = false;
    bool destroyed_ = false;
};

// Conversions of a parameter's value as the host passes it; std::invalid_argument when it has none.
int32_t ValueToInteger(const Value& v);
bool ValueToBoolean(const Value& v);
std::u16string ValueToText(const Value& v);

}  // namespace skalor::addin8
