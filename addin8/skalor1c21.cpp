// The contract members but the upload, the device list and the parameter values.
#include "addin8/skalor1c21.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "addin8/documents.h"
#include "link/sys_utils.h"
#include "platform/clock.h"
#include "platform/codepage.h"

namespace skalor::addin8 {

namespace {

std::string Ansi(const std::u16string& text) { return platform::ToAnsi(text); }
std::string Decimal(int64_t n) { return std::to_string(n); }

// Text of blanks alone returns early, because the length computed below needs a real first
// position.
std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

bool SameAscii(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    // Both texts must end together: "tru" runs out while b still has its 'e', so it does not match
    // "true".
    return i == a.size() && !b[i];
}

// Rounded half to even, within the 32 bits.
int32_t RoundToInteger(double x) {
    if (!std::isfinite(x) || x < -2147483648.5 || x > 2147483647.5) {
        throw std::invalid_argument("the value does not fit an integer");
    }
    // Relies on the default rounding mode, in which 2.5 gives 2 and 3.5 gives 4.
    return static_cast<int32_t>(std::nearbyint(x));
}

}  // namespace

// Numbers are converted directly; text is trimmed, tried as "true" or "false" in any case, and
// only then read as a number. SetParameter uses this for the integer properties, and
// ValueToBoolean builds on it.
int32_t ValueToInteger(const Value& v) {
    switch (TypeOf(v)) {
    case VType::Long:
        return std::get<int32_t>(v);
    case VType::ULong:
        return static_cast<int32_t>(std::get<uint32_t>(v));
    case VType::Bool:
        // Automation's true is -1, all bits set; the text "true" below gives the same.
        return std::get<bool>(v) ? -1 : 0;
    case VType::Double:
        return RoundToInteger(std::get<double>(v));
    case VType::Currency:
        // Currency counts ten-thousandths: 15000 is 1.5 and rounds to 2.
        return RoundToInteger(static_cast<double>(std::get<Currency>(v).scaled) / 10000.0);
    case VType::Date:
        return RoundToInteger(std::get<Date>(v).days);
    case VType::Text:
        break;
    }
    const std::string text = Trim(platform::ToAnsi(std::get<std::u16string>(v)));
    if (SameAscii(text, "true")) return -1;
    if (SameAscii(text, "false")) return 0;
    const double x = ParseFloatDef(text, NAN);
    if (std::isnan(x)) throw std::invalid_argument("the value '" + text + "' is no number");
    return RoundToInteger(x);
}

// Goes through the rounded integer, so 0.4 is false and any value that rounds to something other
// than zero is true. Text that is no number throws here too.
bool ValueToBoolean(const Value& v) { return ValueToInteger(v) != 0; }

// A date is written as its day number, not as a calendar date, and currency as a plain number:
// 15000 ten-thousandths give "1.5".
std::u16string ValueToText(const Value& v) {
    char buffer[64];
    switch (TypeOf(v)) {
    case VType::Long:
        return platform::FromUtf8(Decimal(std::get<int32_t>(v)));
    case VType::ULong:
        return platform::FromUtf8(Decimal(std::get<uint32_t>(v)));
    case VType::Bool:
        return std::get<bool>(v) ? u"True" : u"False";
    case VType::Double:
        // Fifteen significant digits keep binary noise out of the text: 0.1 stays "0.1".
        std::snprintf(buffer, sizeof buffer, "%.15g", std::get<double>(v));
        return platform::FromUtf8(buffer);
    case VType::Currency:
        std::snprintf(buffer, sizeof buffer, "%.15g", static_cast<double>(std::get<Currency>(v).scaled) / 10000.0);
        return platform::FromUtf8(buffer);
    case VType::Date:
        std::snprintf(buffer, sizeof buffer, "%.15g", std::get<Date>(v).days);
        return platform::FromUtf8(buffer);
    case VType::Text:
        break;
    }
    return std::get<std::u16string>(v);
}

// Destroy can rethrow a device's failure, and an exception leaving a destructor would end the
// process.
TSkalor1C21::~TSkalor1C21() {
    try {
        Destroy();
    } catch (...) {
        // A failing store at shut-down loses the settings, not the host.
    }
}

// Must come before the contract members that work on the settings object, as they dereference
// element 0 without a test. The flag is set only once that element is in the list, so a failed
// start can be tried again; the log line comes last because it is written through element 0.
void TSkalor1C21::Initialize() {
    if (initialized_) return;
    auto s = std::make_unique<TSkalor>();
    s->Initialize();
    DeviceList.push_back(Device{std::move(s), {}});
    initialized_ = true;
    Log("TSkalor1C21.Initialize");
}

void TSkalor1C21::Destroy() {
    if (!initialized_ || destroyed_) return;
    // Set before the work, so a shut-down that throws is not run again by the destructor. The
    // initialized flag stays set, which means the object cannot be started a second time.
    destroyed_ = true;
    // Logged while element 0 still exists; once the list is cleared, Log has nowhere to write.
    Log("TSkalor1C21.Destroy");
    GoodsList.clear();
    // Each object's shut-down writes its settings; the first failure is reported after all have run.
    std::exception_ptr failure;
    // Each object gets its own try, so one failure does not keep the others from shutting down.
    for (Device& d : DeviceList) {
        try {
            d.object->Destroy();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    DeviceList.clear();
    if (failure) std::rethrow_exception(failure);
}

// Null before Initialize and after Destroy.
TSkalor* TSkalor1C21::SettingsDevice() { return DeviceList.empty() ? nullptr : DeviceList.front().object.get(); }

// The search starts at 1, so an empty ID cannot return the settings object, whose own ID is empty.
// The pointer leads into the vector and is void after the next insertion or removal.
Device* TSkalor1C21::FindDeviceById(const std::u16string& id) {
    for (size_t i = 1; i < DeviceList.size(); ++i) {
        if (DeviceList[i].DeviceID == id) return &DeviceList[i];
    }
    return nullptr;
}

// The object's ResultCode has to be final before this call: it is copied here, and GetLastError
// later reports the copy and not the object's state.
void TSkalor1C21::Record(TSkalor& s) {
    LastResult = s.ResultCode;
    LastErrorText = members_.GetText(s, u"ResultCodeDescription");
}

// Sets the result without touching a driver object, for outcomes whose text does not come from the
// driver.
void TSkalor1C21::Fail(int32_t code, std::u16string text) {
    LastResult = code;
    LastErrorText = std::move(text);
}

void TSkalor1C21::Log(const std::string& line) {
    if (TSkalor* s = SettingsDevice()) s->WriteObjectLog(line);
}

// Minor 2, release 5 and build 7 give "A.2.5.7". The braces widen the numbers to the unsigned type
// that %u expects.
std::u16string TSkalor1C21::GetVersion() {
    const TFileVersion v = GetFileVersion();
    char text[40];
    std::snprintf(text, sizeof text, "A.%u.%u.%u", unsigned{v.Minor}, unsigned{v.Release}, unsigned{v.Build});
    return platform::FromUtf8(text);
}

bool TSkalor1C21::GetDescription(DriverDescription& out) {
    TSkalor& s = *SettingsDevice();
    // Zeroing and recording the code replaces an earlier error, so the answer below concerns this
    // call alone.
    s.ResultCode = 0;
    Record(s);
    out = DriverDescription{u"Velmar: Драйвер весов TIKOVA", u"Драйвер весов TIKOVA", u"ВесыСПечатьюЭтикеток",
                            2001, true, true, u""};
    Log("GetDescription(...) = " + Decimal(LastResult));
    return Answer();
}

int32_t TSkalor1C21::GetLastError(std::u16string& errorDescription) {
    errorDescription = LastErrorText;
    // Reading the error does not clear it: asking again gives the same code and text. A zero
    // result is not logged.
    if (LastResult != 0) Log("  GetLastError(" + Ansi(LastErrorText) + ") = " + Decimal(LastResult) + ";");
    return LastResult;
}

bool TSkalor1C21::GetParameters(std::u16string& tableParameters) {
    TSkalor& s = *SettingsDevice();
    s.ResultCode = 0;
    Record(s);
    tableParameters = platform::FromAnsi(LoadResourceText("Settings"));
    Log("GetParameters(...) = " + Decimal(LastResult));
    return Answer();
}

bool TSkalor1C21::GetAdditionalActions(std::u16string& tableActions) {
    TSkalor& s = *SettingsDevice();
    s.ResultCode = 0;
    Record(s);
    tableActions = platform::FromAnsi(LoadResourceText("Actions"));
    Log("GetAdditionalActions(...) = " + Decimal(LastResult));
    return Answer();
}

// The value goes to the settings object, so it affects the next Open or DeviceTest and no device
// already opened. A name is known when one of the three special cases or the table matches it,
// with case significant; PortNumber, for one, is put as ComNumber.
bool TSkalor1C21::SetParameter(const std::u16string& name, const Value& value) {
    TSkalor& s = *SettingsDevice();
    s.ResultCode = 0;
    // The host's names, each with the driver's property that it sets.
    static const struct {
        const char16_t* name;
        const char16_t* property;
    } kIntegers[] = {{u"DeviceInterface", u"DeviceInterface"}, {u"Password", u"Password"},
                     {u"RemotePort", u"RemotePort"},           {u"LocalPort", u"LocalPort"},
                     {u"TimeoutUDP", u"TimeoutUDP"},           {u"PortNumber", u"ComNumber"},
                     {u"Baudrate", u"BaudRate"},               {u"Timeout", u"TimeOut"}};
    bool known = false;
    if (name == u"RemoteHost") {
        members_.Put(s, u"RemoteHost", ValueToText(value));
        known = true;
    } else if (name == u"QuickLoad") {
        // The two switches are fields of the driver object and are set directly, past the member
        // table.
        s.QuickLoadParam = ValueToBoolean(value) ? 1 : 0;
        known = true;
    } else if (name == u"SyncTime") {
        s.SyncTimeParam = ValueToBoolean(value) ? 1 : 0;
        known = true;
    }
    for (const auto& p : kIntegers) {
        if (!known && name == p.name) {
            members_.Put(s, p.property, ValueToInteger(value));
            known = true;
        }
    }
    if (!known) s.ResultCode = -9;
    // The flag outlives the put that raised it. It overrides the code here and is then cleared, or
    // it would fail the next call as well.
    if (s.ParamOutOfRange) s.ResultCode = -9;
    s.ParamOutOfRange = 0;
    Record(s);
    Log("SetParameter('" + Ansi(name) + "', '" + Ansi(ValueToText(value)) + "') = " + Decimal(LastResult));
    return Answer();
}

std::u16string TSkalor1C21::NewDeviceId() {
    // The tick count's low 24 bits; a later tick where an open device has that ID already.
    auto tick = static_cast<uint32_t>(platform::CurrentClock().NowMs());
    // The mask is applied inside the loop, so counting past FFFFFF goes on at 000000. A tick of
    // 0x12ABCDEF gives "IDABCDEF", and if that ID is taken, "IDABCDF0" is tried.
    for (;; ++tick) {
        char text[16];
        std::snprintf(text, sizeof text, "ID%06X", static_cast<unsigned>(tick & 0xFFFFFF));
        std::u16string id = platform::FromUtf8(text);
        if (!FindDeviceById(id)) return id;
    }
}

// Connects with the settings collected in element 0. On success that object becomes the opened
// device and a fresh one takes its place; on failure it stays at the front with its parameters,
// and the ID is returned empty.
bool TSkalor1C21::Open(std::u16string& deviceId) {
    TSkalor& s = *SettingsDevice();
    members_.Call(s, u"Connect");
    Record(s);
    deviceId.clear();
    if (LastResult == 0) {
        deviceId = NewDeviceId();
        DeviceList.front().DeviceID = deviceId;
        auto fresh = std::make_unique<TSkalor>();
        fresh->Initialize();
        DeviceList.push_back(Device{std::move(fresh), {}});
        // The swap puts the fresh object at the front and the connected one at the back. Without
        // it, later parameters would go to the open device and FindDeviceById would miss it.
        std::swap(DeviceList.front(), DeviceList.back());
    }
    Log("Open('" + Ansi(deviceId) + "') = " + Decimal(LastResult));
    return Answer();
}

bool TSkalor1C21::Close(const std::u16string& deviceId) {
    Device* d = FindDeviceById(deviceId);
    if (!d) {
        // No device has this ID, so the settings object carries the code and supplies its text.
        SettingsDevice()->ResultCode = -20;
        Record(*SettingsDevice());
    } else {
        members_.Call(*d->object, u"Disconnect");
        Record(*d->object);
        // Taken out of the list before its shut-down, so a throwing Destroy leaves no closed
        // device behind. After the erase, d no longer points to this device.
        std::unique_ptr<TSkalor> object = std::move(d->object);
        DeviceList.erase(DeviceList.begin() + (d - DeviceList.data()));
        object->Destroy();
    }
    Log("Close('" + Ansi(deviceId) + "') = " + Decimal(LastResult));
    return Answer();
}

bool TSkalor1C21::DeviceTest(std::u16string& description, std::u16string& demoModeIsActivated) {
    TSkalor& s = *SettingsDevice();
    members_.Call(s, u"Connect");
    // Recorded before the disconnect, so the answer is that of Connect. The description is read
    // while the connection is still up.
    Record(s);
    demoModeIsActivated.clear();
    description.clear();
    if (LastResult == 0) {
        description = members_.GetText(s, u"UDescription") + u" (" +
                      platform::FromUtf8(Decimal(members_.GetLong(s, u"PLUCount"))) + u" товаров, " +
                      platform::FromUtf8(Decimal(members_.GetLong(s, u"MessagesCount"))) + u" сообщений)";
    }
    members_.Call(s, u"Disconnect");
    Log("DeviceTest('" + Ansi(description) + "','" + Ansi(demoModeIsActivated) + "') = " + Decimal(LastResult));
    return Answer();
}

int32_t TSkalor1C21::RunAction(TSkalor& s, const std::u16string& name) {
    // Each step runs while the ones before succeeded; the device is disconnected whatever happened, and the
    // code is the steps'.
    auto run = [&](int structure, std::initializer_list<const char16_t*> methods) {
        int32_t r = members_.Call(s, u"Connect");
        // A negative structure means the action changes none. The property is set even when
        // Connect failed, but the methods below are then skipped.
        if (structure >= 0) members_.Put(s, u"DBStructProp", int32_t{structure});
        for (const char16_t* m : methods) {
            if (r != 0) break;
            r = members_.Call(s, m);
        }
        members_.Call(s, u"Disconnect");
        // Written after Disconnect, so whatever code that call leaves on the object does not
        // replace the steps' result.
        return s.ResultCode = r;
    };
    if (name == u"ClearDB") return run(-1, {u"ClearGoodsDB"});
    if (name == u"ClearSum") return run(-1, {u"ClearCash"});
    for (int n = 1; n <= 6; ++n) {
        if (name == u"SetDBStruct" + platform::FromUtf8(Decimal(n))) {
            // SetDBStruct3 becomes structure 2. The new structure is applied first, then the goods
            // and the totals are cleared.
            return run(n - 1, {u"SetDBStruct", u"ClearGoodsDB", u"ClearCash"});
        }
    }
    return s.ResultCode = -9;
}

bool TSkalor1C21::DoAdditionalAction(const std::u16string& actionName) {
    TSkalor& s = *SettingsDevice();
    s.ResultCode = 0;
    RunAction(s, actionName);
    // An out-of-range flag wins over the code of the steps, and is cleared for the next call.
    if (s.ParamOutOfRange) s.ResultCode = -9;
    s.ParamOutOfRange = 0;
    Record(s);
    Log("DoAdditionalAction('" + Ansi(actionName) + "') = " + Decimal(LastResult));
    return Answer();
}

bool TSkalor1C21::ClearGoods(const std::u16string& deviceId) {
    Device* d = FindDeviceById(deviceId);
    // For an unknown ID the settings object stands in, only to hold code -20 and give its text;
    // nothing is cleared then.
    TSkalor& s = d ? *d->object : *SettingsDevice();
    if (d) {
        members_.Call(s, u"ClearGoodsDB");
    } else {
        s.ResultCode = -20;
    }
    Record(s);
    Log("  ClearGoods('" + Ansi(deviceId) + "') = " + Decimal(LastResult));
    return Answer();
}

}  // namespace skalor::addin8
