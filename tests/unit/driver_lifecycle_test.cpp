// Start-up and shut-down of the driver object against the settings store: defaults, the repairs of every
// Param value, the order of reads and writes, the message boxes, LogOn, several objects at once, the object
// log, the module version, and settings files of any content.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <variant>

#include "platform/system_info.h"
#include "tests/support/driver_fixture.h"
#include "tests/support/test_env.h"

namespace skalor {
namespace {

namespace fs = std::filesystem;
using platform::ToUtf8;
using test::D;
using test::Dword;
using test::kMissing;
using test::S;
using test::SetDword;
using test::SetString;
using test::Stored;
using test::Text;
using test::ThroughAnsi;

const std::u16string kParam = kParamKey;
const std::u16string kDevices = kLogicalDevicesKey;
// Device names are held in the ANSI code page inside the object, so this text is compared as it
// stands where start-up wrote it to the registry, and through ToAnsi or ThroughAnsi where it has
// passed through a TLDRec.
const std::u16string kDefaultName = u"Логическое устройство №1";

// The message texts are compared whole, line breaks and the indent of the combined text included,
// so a change of wording in the driver must be made here as well.
const std::u16string kSettingsText = u"Ошибка загрузки настроек драйвера.\r\nВосстановлены значения по умолчанию.";
const std::u16string kDevicesText = u"Ошибка при загруке драйвером логических устройств.";
const std::u16string kBothText =
    u"1. Ошибка загрузки настроек драйвера.\r\n   Восстановлены значения по умолчанию.\r\n\r\n"
    u"2. Ошибка при загруке драйвером логических устройств.";

// Going through u8string makes the path from UTF-8 on every platform. A path built from a plain
// std::string would be read in the ANSI code page on Windows, and a Cyrillic temporary folder
// would then not be found.
fs::path P(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

// Binary mode keeps each CR LF as two bytes, which the log tests count. A file that can't be
// opened gives an empty string, not an error, so a missing log shows up as a failed comparison.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Binary mode again: the contents already carry CR LF, and text mode on Windows would turn each
// into CR CR LF. An existing file is replaced whole.
void WriteFile(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void Store(platform::SettingsStore& s, const std::u16string& key, const std::u16string& name, const Stored& v) {
    // kMissing writes nothing and does not remove a value that is already there. A caller that
    // wants the value gone has to erase it first, as SetValue does.
    if (!v) return;
    if (auto d = std::get_if<uint32_t>(&*v)) SetDword(s, key, name, *d);
    else SetString(s, key, name, std::get<std::u16string>(*v));
}

Stored Read(platform::SettingsStore& s, const std::u16string& key, const std::u16string& name) {
    // The number is tried first, then the text, so the result carries the type as well as the
    // content. Comparing it with D(1) therefore fails when the store holds the text "1".
    if (auto d = Dword(s, key, name)) return D(*d);
    if (auto t = Text(s, key, name)) return test::MemorySettingsStore::Value{*t};
    return kMissing;
}

std::string Show(const Stored& v) {
    if (!v) return "(missing)";
    if (auto d = std::get_if<uint32_t>(&*v)) return std::to_string(*d);
    // The quotes tell the text "5" from the number 5 in a failure trace, where both occur as cases
    // for the same value.
    return "\"" + ToUtf8(std::get<std::u16string>(*v)) + "\"";
}

// The Param values that start-up reads, in the order it reads them, and the three it reads on their own.
const char16_t* const kParamReads[] = {u"Baudrate",   u"ComNumber",  u"Timeout",     u"TimeoutUDP",
                                       u"BroadcastPause", u"RemotePort", u"LocalPort", u"RemoteHost",
                                       u"Synchronize", u"Interface", u"Broadcast",   u"CurrentDevice"};
// These are read even when the reading of kParamReads stopped early, and failing to read one is no
// settings error. Start-up does not write them. ClearWaitMs has no branch in FieldNamed, so
// looking it up there throws.
const char16_t* const kLooseReads[] = {u"LogFileName", u"CodePage", u"LocalPortInc", u"ClearWaitMs"};

// A field of the object by the name of the Param value that holds it.
using FieldValue = std::variant<int64_t, std::u16string>;
// Every number is widened to int64_t so that fields of different widths and signs compare with one
// expected type, and a value cut to its field shows as it really is. The registry name is not
// always the field's: Interface is held in DeviceInterface. Matching is exact, case included.
FieldValue FieldNamed(const TSkalor& s, std::u16string_view n) {
    if (n == u"Baudrate") return int64_t{s.BaudRate};
    if (n == u"ComNumber") return int64_t{s.ComNumber};
    if (n == u"Timeout") return int64_t{s.TimeOut};
    if (n == u"TimeoutUDP") return int64_t{s.TimeoutUDP};
    if (n == u"BroadcastPause") return int64_t{s.BroadcastPause};
    if (n == u"RemotePort") return int64_t{s.RemotePort};
    if (n == u"LocalPort") return int64_t{s.LocalPort};
    if (n == u"RemoteHost") return s.RemoteHost;
    if (n == u"Synchronize") return int64_t{s.Synchronize};
    if (n == u"Interface") return int64_t{s.DeviceInterface};
    if (n == u"Broadcast") return int64_t{s.Broadcast};
    if (n == u"CurrentDevice") return int64_t{s.CurrentDevice};
    if (n == u"LogFileName") return s.LogFileName;
    if (n == u"CodePage") return int64_t{s.CodePage};
    if (n == u"LocalPortInc") return int64_t{s.LocalPortInc};
    // An unknown name ends the test with an exception. Returning some default instead could let a
    // misspelt name in a table pass unnoticed.
    throw std::logic_error("no field for " + ToUtf8(std::u16string(n)));
}

std::string Show(const FieldValue& v) {
    if (auto i = std::get_if<int64_t>(&v)) return std::to_string(*i);
    return "\"" + ToUtf8(std::get<std::u16string>(v)) + "\"";
}

// How a field goes back to the registry.
Stored AsWritten(const FieldValue& v) {
    // The cast gives the unsigned form the registry holds: a CurrentDevice of -1 is expected back
    // as 0xFFFFFFFF.
    if (auto i = std::get_if<int64_t>(&v)) return D(static_cast<uint32_t>(*i));
    return test::MemorySettingsStore::Value{std::get<std::u16string>(v)};
}

// The link settings after SetLinkDefaults, by Param value name.
const std::map<std::u16string, FieldValue> kLinkDefaults = {
    {u"Baudrate", 2},      {u"ComNumber", 1},      {u"Timeout", 250},
    {u"TimeoutUDP", 500},  {u"BroadcastPause", 100}, {u"RemotePort", 1111},
    {u"LocalPort", 2000},  {u"RemoteHost", u"192.168.0.202"}, {u"Synchronize", 0},
    {u"Interface", 1},     {u"Broadcast", 0},      {u"CurrentDevice", 0},
    {u"LocalPortInc", 0},
};

// The values start-up writes, in the order it writes them, and what it writes for the defaults.
const char16_t* const kStartWrites[] = {u"Baudrate",  u"ComNumber", u"Timeout",     u"TimeoutUDP", u"BroadcastPause",
                                        u"RemotePort", u"LocalPort", u"RemoteHost", u"Synchronize", u"Broadcast",
                                        u"Interface", u"LogOn",     u"CurrentDevice"};

// Many tests below run a whole table inside one fixture, and nothing is reset between its rounds
// by itself. A loop whose cases must not affect each other clears store.keys_, messages and, where
// it looks at it, recorder.log at the top of each round.
class LifecycleTest : public test::DriverTest {
protected:
    // A Param key of valid values, none of them a default, with no active device.
    void WriteValidParam() {
        // LogOn, LogFileName and ClearWaitMs are left out. A test that needs one of them adds it
        // after this call, and kValidFields accordingly expects an empty LogFileName.
        SetDword(store, kParam, u"Baudrate", 5);
        SetDword(store, kParam, u"ComNumber", 7);
        SetDword(store, kParam, u"Timeout", 100);
        SetDword(store, kParam, u"TimeoutUDP", 900);
        SetDword(store, kParam, u"BroadcastPause", 30);
        SetDword(store, kParam, u"RemotePort", 4000);
        SetDword(store, kParam, u"LocalPort", 4001);
        SetString(store, kParam, u"RemoteHost", u"10.1.2.3");
        SetDword(store, kParam, u"Synchronize", 1);
        SetDword(store, kParam, u"Interface", 0);
        SetDword(store, kParam, u"Broadcast", 1);
        // Read as -1, which means that no device is active. Without it the settings of an active
        // device would replace the link values written above, and the tests could not tell what
        // was read from Param.
        SetDword(store, kParam, u"CurrentDevice", 0xFFFFFFFF);
        SetDword(store, kParam, u"CodePage", 866);
        SetDword(store, kParam, u"LocalPortInc", 3);
    }
    // The fields that WriteValidParam gives.
    const std::map<std::u16string, FieldValue> kValidFields = {
        {u"Baudrate", 5},     {u"ComNumber", 7},      {u"Timeout", 100},
        {u"TimeoutUDP", 900}, {u"BroadcastPause", 30}, {u"RemotePort", 4000},
        {u"LocalPort", 4001}, {u"RemoteHost", u"10.1.2.3"}, {u"Synchronize", 1},
        {u"Interface", 0},    {u"Broadcast", 1},      {u"CurrentDevice", -1},
        {u"LogFileName", u""}, {u"CodePage", 866},    {u"LocalPortInc", 3},
    };

    void SetValue(const std::u16string& name, const Stored& v) {
        // The old value goes first, so that kMissing really leaves the name absent and a value of
        // another type does not meet the old one. The map is keyed by the folded name, hence Fold;
        // erasing by the plain spelling could miss it.
        store.At(kParam).values.erase(test::MemorySettingsStore::Fold(name));
        Store(store, kParam, name, v);
    }
};

// ---------------------------------------------------------------------------------------------------------
// First start, defaults

TEST_F(LifecycleTest, FirstStartTakesTheDefaultDeviceAndWritesBothKeys) {
    // The store is empty here. Both keys are then made from defaults, but from two separate sets:
    // the device that the object keeps in memory and the one it writes to the registry are not the
    // same, and the checks below hold them apart.
    auto s = Start();
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(s->SettingsError);
    EXPECT_FALSE(s->DevicesError);

    // The in-memory default device, made active by CurrentDevice 0 of the defaults.
    ASSERT_EQ(s->LogicalDevices.size(), 1u);
    const TLDRec& d = s->LogicalDevices[0];
    // Compared as ANSI bytes, the form in which the record holds the name.
    EXPECT_EQ(d.Name, platform::ToAnsi(kDefaultName));
    EXPECT_EQ(d.Number, 1);
    EXPECT_EQ(d.Timeout, 250);
    EXPECT_EQ(d.TimeoutBroadcast, 100);
    EXPECT_EQ(s->CurrentDevice, 0);
    EXPECT_EQ(s->LDIndex, 0);
    EXPECT_EQ(s->LDNumber, 1);
    EXPECT_EQ(test::GetText(*s, u"LDName"), ThroughAnsi(kDefaultName));
    for (auto& [name, value] : kLinkDefaults) {
        EXPECT_EQ(FieldNamed(*s, name), value) << ToUtf8(name);
    }
    EXPECT_EQ(s->LogOn, 0);
    EXPECT_EQ(s->CodePage, -1);
    EXPECT_TRUE(s->LogFileName.empty());
    EXPECT_EQ(s->Connected, 0);

    // Param: the link defaults, nothing of what only a person sets.
    for (const char16_t* name : kStartWrites) {
        // LogOn is written among the start-up values but is not a link setting, so kLinkDefaults
        // has no entry for it and at() would throw.
        const FieldValue expected = std::u16string(name) == u"LogOn" ? FieldValue{0} : kLinkDefaults.at(name);
        EXPECT_EQ(Read(store, kParam, name), AsWritten(expected)) << ToUtf8(name);
    }
    for (const char16_t* name : kLooseReads) EXPECT_EQ(Read(store, kParam, name), kMissing) << ToUtf8(name);

    // The registry's default device differs from the one in memory in Number and Timeout.
    EXPECT_EQ(test::Subkeys(store, kDevices), std::vector<std::u16string>{u"0"});
    const std::u16string k0 = test::DeviceKeyPath(u"0");
    const std::pair<const char16_t*, Stored> registryDefault[] = {
        {u"Name", S(kDefaultName.c_str())}, {u"ComNumber", D(1)},   {u"Baudrate", D(2)},
        {u"Number", D(0)},                  {u"Interface", D(1)},   {u"RemotePort", D(1111)},
        {u"LocalPort", D(2000)},            {u"Broadcast", D(0)},   {u"Synchronize", D(0)},
        {u"RemoteHost", S(u"192.168.0.202")}, {u"TimeoutBroadcast", D(100)}, {u"Timeout", D(200)},
        {u"TimeoutUDP", D(500)},
    };
    for (auto& [name, value] : registryDefault) EXPECT_EQ(Read(store, k0, name), value) << ToUtf8(name);

    // Shut-down saves the list as it is: the in-memory device replaces the registry's.
    s.reset();
    // Number goes from 0 to 1 and Timeout from 200 to 250 between start and shut-down, although no
    // client changed anything.
    EXPECT_EQ(Read(store, k0, u"Number"), D(1));
    EXPECT_EQ(Read(store, k0, u"Timeout"), D(250));
    // At start-up the name was written straight from Unicode. This time it comes out of the ANSI
    // record, so characters the code page lacks may have changed, and the expected text takes the
    // same way.
    EXPECT_EQ(Read(store, k0, u"Name"), S(ThroughAnsi(kDefaultName).c_str()));
    EXPECT_TRUE(messages.empty());
}

// The first object must stay alive while the second starts. Once it is destroyed it saves its own
// device, and the second would then load Number 1 and Timeout 250 in place of 0 and 200.
TEST_F(LifecycleTest, ObjectStartedBeforeTheFirstShutDownLoadsTheRegistryDefault) {
    auto first = Start();
    auto second = Start();
    ASSERT_EQ(second->LogicalDevices.size(), 1u);
    EXPECT_EQ(second->LogicalDevices[0].Number, 0);
    EXPECT_EQ(second->LogicalDevices[0].Timeout, 200);
    EXPECT_EQ(second->CurrentDevice, 0);
    EXPECT_EQ(second->LDNumber, 0);
    EXPECT_EQ(second->TimeOut, 200);  // the active device's settings became the link's
    EXPECT_TRUE(messages.empty());
}

TEST_F(LifecycleTest, SetDefaultsResetsEveryStateField) {
    auto s = Start();
    // The fields get values other than their defaults first, so that one which SetDefaults leaves
    // alone is caught. A field checked below but not set here is tested less strictly; a new state
    // field should be added in both places.
    s->Password = 1;
    s->Password2 = u"0000";
    s->ResultCode = 7;
    s->PortNumber = 3;
    s->NewPassword = 5;
    s->ParamOutOfRange = 1;
    s->DeviceMetrics.fill(9);
    s->StatusRecord.fill(9);
    s->LDName = u"x";
    s->LDTimeout = 3;
    s->PriceDivisor = 10;
    s->ItemCode = 0;
    s->FreePriceON = 0;
    s->FirstPackage = 0;
    s->CodePage = 1251;
    s->LabelParams.fill(9);
    s->FontBlock.fill(9);
    s->Weight = 5;
    s->Input = "01 ";
    s->SetDefaults();

    EXPECT_EQ(s->Password, 61);
    EXPECT_EQ(s->Password2, u"8593");
    EXPECT_EQ(test::GetText(*s, u"VersionSk"), u"0.0");
    EXPECT_EQ(s->StatusRecord[status::kCurrEquivOn], 1);
    EXPECT_EQ(s->ItemCode, 1u);
    EXPECT_EQ(s->ExpiryDate, (std::array<uint8_t, 3>{1, 1, 1}));
    EXPECT_EQ(s->FreePriceON, 1);
    EXPECT_EQ(s->PriceDivisor, 100);
    EXPECT_EQ(s->TransactionRecord[27], 0);  // 1 January 2000
    EXPECT_EQ(s->TransactionRecord[28], 1);
    EXPECT_EQ(s->TransactionRecord[29], 1);
    EXPECT_EQ(s->CodePage, -1);
    EXPECT_EQ(s->FirstPackage, 1);
    EXPECT_EQ(s->LDComNumber, 1);
    EXPECT_EQ(s->LDBaudRate, 2);
    EXPECT_EQ(s->LDInterface, 1);
    EXPECT_EQ(s->LDRemotePort, 1111);
    EXPECT_EQ(s->LDLocalPort, 2000);
    EXPECT_EQ(s->LDRemoteHost, u"192.168.0.202");
    EXPECT_EQ(s->LDTimeout, 250);
    EXPECT_EQ(s->LDTimeoutUDP, 500);
    EXPECT_EQ(s->LDBroadcastPause, 100);
    EXPECT_TRUE(s->LDName.empty());
    EXPECT_EQ(s->LDIndex, 0);
    // A first start leaves LDNumber at 1, taken from the active default device, so 0 shows that
    // SetDefaults clears it and does not make a device active again.
    EXPECT_EQ(s->LDNumber, 0);
    EXPECT_EQ(s->LDCount, 0);
    EXPECT_EQ(s->ResultCode, 0);
    EXPECT_EQ(s->PortNumber, 0);
    EXPECT_EQ(s->NewPassword, 0);
    EXPECT_EQ(s->Connected, 0);
    EXPECT_EQ(s->ParamOutOfRange, 0);
    EXPECT_EQ(s->DeviceMetrics, decltype(s->DeviceMetrics){});
    EXPECT_EQ(s->LabelParams, decltype(s->LabelParams){});
    EXPECT_EQ(s->FontBlock, decltype(s->FontBlock){});
    EXPECT_EQ(s->Weight, 0);
    EXPECT_TRUE(s->Input.empty());
    for (auto& [name, value] : kLinkDefaults) EXPECT_EQ(FieldNamed(*s, name), value) << ToUtf8(name);
}

// ---------------------------------------------------------------------------------------------------------
// Repairs of the Param values

struct ParamCase {
    // The value named here is replaced in a Param key that is otherwise valid, so an error in a
    // case comes from this value alone.
    const char16_t* name;
    Stored stored;
    // What the one named field holds. The expected values of the other fields follow from
    // settingsError.
    FieldValue field;  // after start-up
    // One bad value costs all the link settings: they go back to their defaults together, not one
    // by one.
    bool settingsError;
};

// A value may be kept, cut to the width of its field, or refused. The cut comes before the range
// check: TimeoutUDP 65536 becomes 0 and is refused, while BroadcastPause 70000 becomes 70000 -
// 65536 = 4464 and is kept. The ports are not cut, so 65536 is out of range. LocalPortInc is
// brought into 0 to 255 without an error: 256 gives 255, and a negative number gives 0.
const ParamCase kParamCases[] = {
    {u"Baudrate", D(6), 6, false},
    {u"Baudrate", D(0), 0, false},
    {u"Baudrate", D(7), 2, true},
    {u"Baudrate", D(0xFFFFFFFF), 2, true},
    {u"Baudrate", S(u"5"), 2, true},
    {u"Baudrate", kMissing, 2, true},
    {u"ComNumber", D(255), 255, false},
    {u"ComNumber", D(0), 1, true},
    {u"ComNumber", D(256), 1, true},  // a 32-bit field: nothing is cut
    {u"Timeout", D(0), 256, false},
    {u"Timeout", D(1), 1, false},
    {u"Timeout", D(256), 256, false},
    {u"Timeout", D(257), 250, true},
    {u"Timeout", D(300), 250, true},
    {u"Timeout", D(65537), 1, false},    // cut to 16 bits
    {u"Timeout", D(65536), 256, false},  // cut to 0, which stands for 256
    {u"Timeout", kMissing, 250, true},
    {u"TimeoutUDP", D(0), 500, true},
    {u"TimeoutUDP", D(65536), 500, true},  // cut to 0
    {u"TimeoutUDP", D(65537), 1, false},
    {u"TimeoutUDP", D(65535), 65535, false},
    {u"TimeoutUDP", S(u""), 500, true},
    {u"BroadcastPause", D(0), 0, false},  // never repaired
    {u"BroadcastPause", D(70000), 4464, false},
    {u"BroadcastPause", S(u"x"), 100, true},
    {u"RemotePort", D(0), 0, false},
    {u"RemotePort", D(65535), 65535, false},
    {u"RemotePort", D(65536), 1111, true},
    {u"RemotePort", D(0xFFFFFFFF), 1111, true},
    {u"LocalPort", D(0), 0, false},
    {u"LocalPort", D(65536), 2000, true},
    {u"LocalPort", kMissing, 2000, true},
    {u"RemoteHost", S(u"scale.local"), u"scale.local", false},  // taken as it is
    {u"RemoteHost", S(u""), u"", false},
    {u"RemoteHost", kMissing, u"", false},
    {u"RemoteHost", D(1), u"192.168.0.202", true},
    {u"Synchronize", D(0), 0, false},
    {u"Synchronize", D(0x100), 1, false},  // any non-zero is on
    {u"Synchronize", kMissing, 0, true},
    {u"Interface", D(1), 1, false},
    {u"Interface", D(2), 1, true},
    {u"Interface", D(256), 0, false},  // cut to 8 bits before the check
    {u"Interface", D(257), 1, false},
    {u"Interface", S(u"1"), 1, true},
    {u"Interface", kMissing, 1, true},
    {u"Broadcast", D(7), 1, false},
    {u"Broadcast", D(0), 0, false},
    {u"Broadcast", kMissing, 0, true},
    {u"CurrentDevice", D(0xFFFFFFFE), 0, true},  // -2
    {u"CurrentDevice", D(1), 0, true},           // there is one device only
    {u"CurrentDevice", S(u"0"), 0, true},
    {u"CurrentDevice", kMissing, 0, true},
    {u"LogFileName", D(5), u"", false},
    {u"CodePage", D(1251), 1251, false},
    {u"CodePage", D(0xFFFFFFFF), -1, false},
    {u"CodePage", S(u"1251"), -1, false},
    {u"CodePage", kMissing, -1, false},
    {u"LocalPortInc", D(255), 255, false},
    {u"LocalPortInc", D(256), 255, false},
    {u"LocalPortInc", D(0x80000000), 0, false},  // negative
    {u"LocalPortInc", S(u"3"), 0, false},
    {u"LocalPortInc", kMissing, 0, false},
};

TEST_F(LifecycleTest, EveryParamValueIsReadAtItsWidthAndRepaired) {
    for (const ParamCase& c : kParamCases) {
        SCOPED_TRACE(ToUtf8(c.name) + " = " + Show(c.stored));
        store.keys_.clear();
        messages.clear();
        // One valid device keeps the device list out of the result. It also fixes the range of
        // CurrentDevice: with one device, 0 and -1 are accepted and 1 is already beyond the list.
        WriteDevice(u"0", 1);
        WriteValidParam();
        SetValue(c.name, c.stored);

        auto s = Start();
        EXPECT_EQ(s->SettingsError, c.settingsError);
        EXPECT_FALSE(s->DevicesError);
        const std::vector<std::u16string> box = {kSettingsText};
        EXPECT_EQ(messages, c.settingsError ? box : std::vector<std::u16string>{});

        // After a settings error every link setting is its default; the others keep what was read.
        std::map<std::u16string, FieldValue> expected = kValidFields;
        // The defaults are laid over the valid values. LocalPortInc is among them, so after an
        // error it is expected to be 0 and not the 3 from WriteValidParam. CodePage is not, so it
        // stays 866 even then.
        if (c.settingsError)
            for (auto& [name, value] : kLinkDefaults) expected[name] = value;
        // Set last so that the case's own value wins over both layers, as with RemoteHost missing,
        // where the field is empty and not 10.1.2.3.
        expected[c.name] = c.field;
        for (auto& [name, value] : expected) {
            EXPECT_EQ(FieldNamed(*s, name), value) << ToUtf8(name) << " is " << Show(FieldNamed(*s, name));
        }

        // Written back at once; what only a person sets is left as it was.
        for (const char16_t* name : kStartWrites) {
            // LogOn belongs to the serial port object and has no entry in expected. Indexing the
            // map with it would quietly add a zero and compare against that.
            if (std::u16string(name) == u"LogOn") continue;
            // The store now holds what the object uses, not what was found: a stored Timeout of
            // 65537 has become 1, and a refused value has become its default. The object is still
            // alive here, so this is the work of start-up and not of shut-down.
            EXPECT_EQ(Read(store, kParam, name), AsWritten(expected[name])) << ToUtf8(name);
        }
        if (std::u16string(c.name) == u"LogFileName" || std::u16string(c.name) == u"CodePage" ||
            std::u16string(c.name) == u"LocalPortInc") {
            // The object uses the adjusted value but the store keeps the original: LocalPortInc
            // 256 gives a field of 255 and is still 256 in the registry.
            EXPECT_EQ(Read(store, kParam, c.name), c.stored);
        }
    }
}

TEST_F(LifecycleTest, TimeoutZeroReadsAsZeroAndIsWrittenBackAs256) {
    WriteDevice(u"0", 1);
    WriteValidParam();
    SetDword(store, kParam, u"Timeout", 0);
    auto s = Start();
    // Three forms of one setting: 0 in the registry becomes 256 in the field, the TimeOut property
    // shows that 256 as 0, and the registry gets 256.
    EXPECT_EQ(test::GetLong(*s, u"TimeOut"), 0);
    EXPECT_EQ(Dword(store, kParam, u"Timeout"), 256u);
    s.reset();
    EXPECT_EQ(Dword(store, kParam, u"Timeout"), 256u);
}

TEST_F(LifecycleTest, ParamKeyMissingTakesTheDefaultsWithoutError) {
    // The device has number 4 and port 9. The default port is 1, so a 9 in ComNumber can have come
    // only from this device.
    WriteDevice(u"0", 4, u"Весы", 9);
    auto s = Start();
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(s->SettingsError);
    // CurrentDevice 0 of the defaults makes device 0 active.
    EXPECT_EQ(s->CurrentDevice, 0);
    EXPECT_EQ(s->ComNumber, 9);
    // The device's port is already in Param, so its settings are taken over before start-up
    // writes.
    EXPECT_EQ(Dword(store, kParam, u"ComNumber"), 9u);
}

TEST_F(LifecycleTest, EmptyParamKeyIsASettingsError) {
    WriteDevice(u"0", 1);
    // At creates the key with no values in it. An absent key counts as a first start and is no
    // error; a key that exists but lacks its first value is one.
    store.At(kParam);
    auto s = Start();
    EXPECT_TRUE(s->SettingsError);
    EXPECT_EQ(messages, std::vector<std::u16string>{kSettingsText});
    EXPECT_EQ(Dword(store, kParam, u"Baudrate"), 2u);
}

TEST_F(LifecycleTest, ActiveDeviceGivesTheLinkSettings) {
    WriteDevice(u"0", 1, u"Первые", 3);
    // The second device has index 1, number 2, port 4 and timeout 120, all different, so that an
    // index taken for a number shows up below.
    WriteDevice(u"1", 2, u"Вторые", 4, 120);
    WriteDevice(u"2", 3, u"Третьи", 5);
    // The device calls it TimeoutBroadcast, the link calls it BroadcastPause; 77 must travel from
    // one to the other.
    SetDword(store, test::DeviceKeyPath(u"1"), u"TimeoutBroadcast", 77);
    SetDword(store, test::DeviceKeyPath(u"1"), u"Interface", 0);
    WriteValidParam();
    SetDword(store, kParam, u"CurrentDevice", 1);

    auto s = Start();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(s->CurrentDevice, 1);
    EXPECT_EQ(s->LDIndex, 1);
    EXPECT_EQ(s->LDNumber, 2);
    EXPECT_EQ(s->LDName, ThroughAnsi(u"Вторые"));
    EXPECT_EQ(s->ComNumber, 4);
    EXPECT_EQ(s->TimeOut, 120);
    EXPECT_EQ(s->BroadcastPause, 77);
    EXPECT_EQ(s->DeviceInterface, 0);
    EXPECT_EQ(s->RemoteHost, u"192.168.0.202");
    EXPECT_EQ(s->Broadcast, 0);
    EXPECT_EQ(Dword(store, kParam, u"ComNumber"), 4u);
    EXPECT_EQ(Dword(store, kParam, u"CurrentDevice"), 1u);
}

TEST_F(LifecycleTest, CurrentDeviceBeyondTheListGivesDefaultsNotDeviceZero) {
    WriteDevice(u"0", 1, u"Первые", 3);
    WriteDevice(u"1", 2);
    WriteDevice(u"2", 3);
    WriteValidParam();
    // With three devices the indexes go from 0 to 2, so 5 is refused. The repair sets
    // CurrentDevice to 0 but leaves the link at its defaults, unlike a missing Param key, where
    // index 0 does bring in the settings of device 0.
    SetDword(store, kParam, u"CurrentDevice", 5);

    auto s = Start();
    EXPECT_TRUE(s->SettingsError);
    EXPECT_EQ(messages, std::vector<std::u16string>{kSettingsText});
    EXPECT_EQ(s->CurrentDevice, 0);
    EXPECT_EQ(s->ComNumber, 1);  // not device 0's 3
    EXPECT_EQ(Dword(store, kParam, u"CurrentDevice"), 0u);
}

// ---------------------------------------------------------------------------------------------------------
// Message boxes

TEST_F(LifecycleTest, OneMessageBoxTellsWhichLoadingFailed) {
    struct Case {
        const char* what;
        bool breakSettings;
        bool breakDevices;
        // The whole list is compared, so the last case also proves that two failures share one box
        // and do not open two.
        std::vector<std::u16string> messages;
    };
    const Case cases[] = {
        {"nothing broken", false, false, {}},
        {"settings", true, false, {kSettingsText}},
        {"devices", false, true, {kDevicesText}},
        {"both", true, true, {kBothText}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store.keys_.clear();
        messages.clear();
        WriteDevice(u"0", 1);
        WriteDevice(u"1", 2);
        WriteValidParam();
        // An absent Interface is enough to fail the whole Param reading.
        if (c.breakSettings) SetValue(u"Interface", kMissing);
        // Port 0 is not valid for a device. The second device is the broken one, so the error must
        // come from going through the list and not just from its first entry.
        if (c.breakDevices) SetDword(store, test::DeviceKeyPath(u"1"), u"ComNumber", 0);

        auto s = Start();
        EXPECT_EQ(messages, c.messages);
        // A devices error alone keeps the settings that were read.
        EXPECT_EQ(s->BaudRate, c.breakSettings ? 2 : 5);
        EXPECT_EQ(Dword(store, kParam, u"Baudrate"), c.breakSettings ? 2u : 5u);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Order of reads and writes

// The values each phase writes, in their order (how the store is opened on the way is the store's affair).
std::vector<std::string> Changes(const std::vector<std::string>& log) {
    // The log also holds reads and other lines. rfind with position 0 tests for a prefix: it looks
    // at the start of the line only.
    std::vector<std::string> out;
    for (auto& l : log)
        if (l.rfind("write ", 0) == 0 || l.rfind("delete ", 0) == 0) out.push_back(l);
    return out;
}

TEST_F(LifecycleTest, FirstStartAndShutDownWriteTheirValuesInTheirOrder) {
    // Recording begins before the object exists, since the serial port object already touches the
    // store during creation.
    Record();
    auto s = Start();
    const std::string name = "\"" + ToUtf8(kDefaultName) + "\"";
    const std::vector<std::string> startUp = {
        "write Param:Baudrate=2",
        "write Param:ComNumber=1",
        "write Param:Timeout=250",
        "write Param:TimeoutUDP=500",
        "write Param:BroadcastPause=100",
        "write Param:RemotePort=1111",
        "write Param:LocalPort=2000",
        "write Param:RemoteHost=\"192.168.0.202\"",
        "write Param:Synchronize=0",
        "write Param:Broadcast=0",
        "write Param:Interface=1",
        "write Param:LogOn=0",
        "write Param:CurrentDevice=0",
        "write Logical Devices\\0:Name=" + name,
        "write Logical Devices\\0:ComNumber=1",
        "write Logical Devices\\0:Baudrate=2",
        "write Logical Devices\\0:Number=0",
        "write Logical Devices\\0:Interface=1",
        "write Logical Devices\\0:RemotePort=1111",
        "write Logical Devices\\0:LocalPort=2000",
        "write Logical Devices\\0:Broadcast=0",
        "write Logical Devices\\0:Synchronize=0",
        "write Logical Devices\\0:RemoteHost=\"192.168.0.202\"",
        "write Logical Devices\\0:TimeoutBroadcast=100",
        "write Logical Devices\\0:Timeout=200",
        "write Logical Devices\\0:TimeoutUDP=500",
    };
    EXPECT_EQ(Changes(recorder.log), startUp);

    // Emptied while the object is alive, so that the second comparison sees the shut-down alone.
    recorder.log.clear();
    s.reset();
    // Shut-down has its own order and its own spelling of one name, and deletes the device key as
    // a whole before it writes the list. The delete has to come first: after the writes it would
    // remove what was just saved, and without it the keys of devices no longer in the list would
    // stay.
    const std::vector<std::string> shutDown = {
        "write Param:Baudrate=2",
        "write Param:ComNumber=1",
        "write Param:Timeout=250",
        "write Param:BroadCastPause=100",
        "write Param:TimeoutUDP=500",
        "write Param:RemotePort=1111",
        "write Param:LocalPort=2000",
        "write Param:RemoteHost=\"192.168.0.202\"",
        "write Param:Synchronize=0",
        "write Param:Broadcast=0",
        "write Param:Interface=1",
        "write Param:LogOn=0",
        "write Param:CurrentDevice=0",
        "delete Logical Devices",
        "write Logical Devices\\0:Name=\"" + ToUtf8(ThroughAnsi(kDefaultName)) + "\"",
        "write Logical Devices\\0:ComNumber=1",
        "write Logical Devices\\0:Baudrate=2",
        "write Logical Devices\\0:Number=1",
        "write Logical Devices\\0:Interface=1",
        "write Logical Devices\\0:RemotePort=1111",
        "write Logical Devices\\0:LocalPort=2000",
        "write Logical Devices\\0:Timeout=250",
        "write Logical Devices\\0:TimeoutUDP=500",
        "write Logical Devices\\0:TimeoutBroadcast=100",
        "write Logical Devices\\0:Broadcast=0",
        "write Logical Devices\\0:Synchronize=0",
        "write Logical Devices\\0:RemoteHost=\"192.168.0.202\"",
        "write Param:LogOn=0",  // the serial port object puts LogOn back, last
    };
    EXPECT_EQ(Changes(recorder.log), shutDown);
    // One value in the store, whichever spelling wrote it.
    EXPECT_EQ(Dword(store, kParam, u"broadcastpause"), 100u);
}

TEST_F(LifecycleTest, ParamReadingStopsAtTheFirstUnreadableValue) {
    // All readable: every value in order, then the three read on their own.
    std::vector<std::string> all = {"LogOn"};  // the serial port object reads first
    for (auto n : kParamReads) all.push_back(ToUtf8(n));
    for (auto n : kLooseReads) all.push_back(ToUtf8(n));

    // One round for each of the twelve values, and a thirteenth, where broken equals the size of
    // the array, with nothing broken. The index must not be used on kParamReads in that last
    // round.
    for (size_t broken = 0; broken <= std::size(kParamReads); ++broken) {
        const bool none = broken == std::size(kParamReads);
        SCOPED_TRACE(none ? std::string("none broken") : ToUtf8(kParamReads[broken]));
        store.keys_.clear();
        recorder.log.clear();
        messages.clear();
        WriteDevice(u"0", 1);
        WriteValidParam();
        if (!none) {
            const std::u16string name = kParamReads[broken];
            // Of the wrong type: a text for a number, a number for the text.
            SetValue(name, name == u"RemoteHost" ? D(1) : S(u"1"));
        }
        Record();
        auto s = Start();
        std::vector<std::string> expected = {"LogOn"};
        // The broken value itself is still read, hence i <= broken. With ComNumber broken the
        // expected reads are LogOn, Baudrate, ComNumber and then the values read on their own.
        for (size_t i = 0; i < std::size(kParamReads) && (none || i <= broken); ++i)
            expected.push_back(ToUtf8(kParamReads[i]));
        for (auto n : kLooseReads) expected.push_back(ToUtf8(n));
        EXPECT_EQ(recorder.Lines("read Param:"), expected);
        EXPECT_EQ(s->SettingsError, !none);
        // Destroyed while the recorder is still installed, so the object ends on the store it
        // started with; the plain store goes back in after that.
        s.reset();
        Install(store);
    }

    // A missing RemoteHost is no error: reading goes on.
    store.keys_.clear();
    recorder.log.clear();
    WriteDevice(u"0", 1);
    WriteValidParam();
    // Absent, RemoteHost behaves unlike the other values of kParamReads: the field stays empty and
    // the reading goes on to Synchronize, so the full list of reads is expected.
    SetValue(u"RemoteHost", kMissing);
    Record();
    auto s = Start();
    EXPECT_EQ(recorder.Lines("read Param:"), all);
    EXPECT_FALSE(s->SettingsError);
}

TEST_F(LifecycleTest, StartUpWritesOnceAfterAllReads) {
    WriteDevice(u"0", 1);
    WriteValidParam();
    Record();
    auto s = Start();
    std::vector<std::string> writes;
    for (auto n : kStartWrites) writes.push_back(ToUtf8(n));
    std::vector<std::string> paramWrites;
    // The recorded line has the form Name=value. Only the name is kept, as the values are checked
    // elsewhere. Comparing the whole list also shows that no value is written twice.
    for (auto& l : recorder.Lines("write Param:")) paramWrites.push_back(l.substr(0, l.find('=')));
    EXPECT_EQ(paramWrites, writes);
    // Every read comes before the first write, and the devices are neither rewritten nor defaulted.
    size_t lastRead = 0, firstWrite = recorder.log.size();
    for (size_t i = 0; i < recorder.log.size(); ++i) {
        if (recorder.log[i].rfind("read ", 0) == 0) lastRead = i;
        if (recorder.log[i].rfind("write ", 0) == 0 && i < firstWrite) firstWrite = i;
    }
    EXPECT_LT(lastRead, firstWrite);
    EXPECT_TRUE(recorder.Lines("write Logical Devices").empty());
    EXPECT_TRUE(recorder.Lines("delete ").empty());
}

TEST_F(LifecycleTest, AFailingStoreWhileReadingParamFailsTheCreationAndKeepsTheSettings) {
    WriteDevice(u"0", 3);
    WriteValidParam();
    recorder.failRead = u"ComNumber";
    Record();
    // Made and initialized by hand instead of through Start, because the object has to outlive its
    // failed Initialize for its destruction to be checked.
    auto s = std::make_unique<TSkalor>();
    EXPECT_THROW(s->Initialize(), std::exception);
    // The fault is lifted before the object goes. Shut-down could now write if it tried, so an
    // untouched store shows that it did not try.
    recorder.failRead.clear();
    recorder.log.clear();
    s.reset();  // the half-made object goes without a crash
    EXPECT_TRUE(messages.empty());
    // Nothing of what was never read is overwritten; the serial port object only puts LogOn back.
    EXPECT_EQ(recorder.Lines("write "), std::vector<std::string>{"Param:LogOn=0"});
    EXPECT_TRUE(recorder.Lines("delete ").empty());
    EXPECT_EQ(Dword(store, kParam, u"ComNumber"), 7u);
    EXPECT_EQ(Dword(store, kParam, u"Timeout"), 100u);
    EXPECT_EQ(Dword(store, test::DeviceKeyPath(u"0"), u"Number"), 3u);

    // Destroy of an object that never started has nothing to save either.
    recorder.log.clear();
    // Neither Initialize nor Start is called here, and so Destroy must not even read from the
    // store.
    TSkalor never;
    never.Destroy();
    EXPECT_TRUE(recorder.log.empty());
}

TEST_F(LifecycleTest, AFailingStoreOnTheLooseValuesIsNoError) {
    for (const char16_t* name : kLooseReads) {
        SCOPED_TRACE(ToUtf8(name));
        WriteDevice(u"0", 1);
        WriteValidParam();
        // The same kind of failure on a value of kParamReads makes Initialize throw, as the test
        // above shows for ComNumber; on these it is passed over.
        recorder.failRead = name;
        Record();
        auto s = Start();
        EXPECT_FALSE(s->SettingsError);
        EXPECT_TRUE(messages.empty());
    }
}

// ---------------------------------------------------------------------------------------------------------
// LogOn and several objects

struct LogOnCase {
    Stored before;
    uint32_t afterward;  // once the object is gone
};

TEST_F(LifecycleTest, LogOnIsZeroWhileAnObjectLivesAndPutBackAfter) {
    // The value comes back as a plain flag: 5 returns as 1, and a missing LogOn ends up as a
    // stored 0, not as missing again.
    const LogOnCase cases[] = {{kMissing, 0}, {D(0), 0}, {D(1), 1}, {D(5), 1}};
    for (const LogOnCase& c : cases) {
        SCOPED_TRACE(Show(c.before));
        store.keys_.clear();
        // Where a value is stored, Param holds LogOn and nothing else. Start-up then also repairs
        // the link settings, which is why this test doesn't look at messages.
        Store(store, kParam, u"LogOn", c.before);
        auto s = Start();
        // The serial port object remembers what it found before it wrote the 0 that the next line
        // sees.
        EXPECT_EQ(s->Link->SerialPort().LogOn(), c.afterward != 0);
        EXPECT_EQ(Dword(store, kParam, u"LogOn"), 0u);
        s.reset();
        EXPECT_EQ(Dword(store, kParam, u"LogOn"), c.afterward);
    }
}

TEST_F(LifecycleTest, SecondObjectSeesLogOffAndTheLastOneGoneWins) {
    struct Case {
        bool firstGoesFirst;
        uint32_t logOn;
        uint32_t baudrate;
    };
    // The first object puts BaudRate 4; the second keeps the 5 it read.
    const Case cases[] = {{true, 0, 5}, {false, 1, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstGoesFirst ? "first object destroyed first" : "second object destroyed first");
        store.keys_.clear();
        WriteValidParam();
        SetDword(store, kParam, u"LogOn", 1);
        auto a = Start();
        auto b = Start();
        EXPECT_TRUE(a->Link->SerialPort().LogOn());
        EXPECT_FALSE(b->Link->SerialPort().LogOn());
        // The second read what the first wrote: the registry's default device, not the first's own.
        ASSERT_EQ(b->LogicalDevices.size(), 1u);
        EXPECT_EQ(b->LogicalDevices[0].Number, 0);
        EXPECT_EQ(a->LogicalDevices[0].Number, 1);
        test::Put(*a, u"BaudRate", int32_t{4});
        if (c.firstGoesFirst) {
            a.reset();
            b.reset();
        } else {
            b.reset();
            a.reset();
        }
        EXPECT_EQ(Dword(store, kParam, u"LogOn"), c.logOn);
        EXPECT_EQ(Dword(store, kParam, u"Baudrate"), c.baudrate);
        // The devices follow the same rule: the second object holds Number 0, the first Number 1,
        // and the one that goes last leaves its own in the registry.
        EXPECT_EQ(Dword(store, test::DeviceKeyPath(u"0"), u"Number"), c.firstGoesFirst ? 0u : 1u);
        EXPECT_TRUE(messages.empty());
    }
}

// ---------------------------------------------------------------------------------------------------------
// The object log

class ObjectLogTest : public LifecycleTest {
protected:
    ObjectLogTest() : dir(P(test::TempPath("skalor-objlog"))) { fs::create_directories(dir); }
    ~ObjectLogTest() override {
        // The error code form does not throw. An exception out of a destructor would end the whole
        // test run just because a file could not be removed.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    static std::string Address(const TSkalor& s) {
        char text[16];
        // The log shows the low 32 bits of the object's address as eight upper-case hexadecimal
        // digits. On a 64-bit build the cast drops the upper half, and the expected text must be
        // cut the same way.
        std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(&s)));
        return text;
    }
    void UseLog(const fs::path& file) {
        // A valid Param key comes first, as a key holding nothing but LogFileName would count as a
        // settings error and bring up a message box.
        WriteValidParam();
        const std::u8string u8 = file.u8string();
        SetString(store, kParam, u"LogFileName", platform::FromUtf8(std::string(u8.begin(), u8.end())));
    }
    fs::path dir;
};

// "Создан объект 0x" and "Уничтожен объект 0x" in Windows-1251.
const std::string kCreated = "\xD1\xEE\xE7\xE4\xE0\xED \xEE\xE1\xFA\xE5\xEA\xF2 0x";
// Given as byte escapes, because the log is compared byte for byte in its own code page, whatever
// the encoding of this source.
const std::string kDestroyed = "\xD3\xED\xE8\xF7\xF2\xEE\xE6\xE5\xED \xEE\xE1\xFA\xE5\xEA\xF2 0x";

TEST_F(ObjectLogTest, EachObjectAppendsItsTwoLines) {
    const fs::path log = dir / "objects.log";
    WriteFile(log, "earlier\r\n");
    WriteDevice(u"0", 1);
    UseLog(log);
    auto a = Start();
    auto b = Start();
    // Taken while both objects are alive: they are needed for the expected text after the objects
    // are gone, and two living objects can't share an address.
    const std::string addressA = Address(*a), addressB = Address(*b);
    a.reset();
    b.reset();
    EXPECT_EQ(ReadFile(log), "earlier\r\n" + kCreated + addressA + "\r\n" + kCreated + addressB + "\r\n" + kDestroyed +
                                 addressA + "\r\n" + kDestroyed + addressB + "\r\n");
    EXPECT_TRUE(messages.empty());
}

TEST_F(ObjectLogTest, LogCreatedWhenMissingAndNeverTruncated) {
    const fs::path log = dir / "new.log";
    UseLog(log);
    WriteDevice(u"0", 1);
    // The object is created and destroyed in one statement, so the two runs follow each other and
    // the second finds the log that the first left.
    Start().reset();
    Start().reset();
    const std::string text = ReadFile(log);
    // The addresses are not known here, so the length is checked. Each line is its text plus 10
    // bytes: eight digits and CR LF. Had the second run emptied the log, half of this would be
    // left.
    EXPECT_EQ(text.size(), 2 * (kCreated.size() + 10) + 2 * (kDestroyed.size() + 10));
    EXPECT_EQ(text.compare(0, kCreated.size(), kCreated), 0);
}

TEST_F(ObjectLogTest, LogInAMissingFolderIsNoErrorAndNoFile) {
    const fs::path log = dir / "no-such-folder" / "objects.log";
    UseLog(log);
    WriteDevice(u"0", 1);
    auto s = Start();
    // A direct write must be as quiet about the missing folder as the lines written at creation
    // and destruction.
    s->WriteObjectLog("line");
    s.reset();
    EXPECT_FALSE(fs::exists(dir / "no-such-folder"));
    EXPECT_TRUE(messages.empty());
}

// ---------------------------------------------------------------------------------------------------------
// Module version

TEST_F(LifecycleTest, FileVersionIsTheModulesOwn) {
    auto s = Start();
    const auto words = platform::ModuleFileVersion();
#ifndef _WIN32
    ASSERT_TRUE(words.has_value());  // the build's version stands in for the resource
#endif
    // A value other than 0, so that reading the two version properties is seen to leave the result
    // code alone.
    s->ResultCode = 7;
    EXPECT_EQ(std::get<uint32_t>(test::Get(*s, u"FileVersionMS")), words ? (*words)[0] : 0u);
    EXPECT_EQ(std::get<uint32_t>(test::Get(*s, u"FileVersionLS")), words ? (*words)[1] : 0u);
    EXPECT_EQ(s->ResultCode, 7);
}

// ---------------------------------------------------------------------------------------------------------
// Settings files of any content

class SettingsFileTest : public LifecycleTest {
protected:
    SettingsFileTest() : path(test::TempPath("skalor-settings") + ".reg") {}
    ~SettingsFileTest() override {
        std::error_code ec;
        fs::remove(P(path), ec);
    }
    // Starts and destroys one object on the file; its flags and messages are kept.
    void RunObject() {
        auto file = platform::CreateFileSettingsStore(path);
        // The file store belongs to this function, so the inner block has to end the object before
        // the store goes. Shut-down still writes to the file, and the plain store is put back only
        // afterwards.
        Install(*file);
        {
            auto s = Start();
            settingsError = s->SettingsError;
            devicesError = s->DevicesError;
            // Copied while the object lives, so these are the values after start-up. The file has
            // been through the shut-down as well by the time this function returns.
            fields.clear();
            for (auto n : kParamReads) fields[n] = FieldNamed(*s, n);
            devices = s->LogicalDevices;
        }
        Install(store);
    }
    std::string path;
    bool settingsError = false;
    bool devicesError = false;
    std::map<std::u16string, FieldValue> fields;
    std::vector<TLDRec> devices;
};

const std::string kHeader = "Windows Registry Editor Version 5.00\r\n\r\n";
const std::string kParamSection = "[HKEY_CURRENT_USER\\SOFTWARE\\Velmar\\Skalor\\Param]\r\n";
const std::string kDeviceSection = "[HKEY_CURRENT_USER\\SOFTWARE\\Velmar\\Skalor\\Logical Devices\\0]\r\n";
// The same values as WriteValidParam, in hexadecimal: 0x64 is 100, 0x384 is 900, 0xfa0 is 4000.
// CodePage and LocalPortInc are not in it.
const std::string kValidParamLines =
    "\"Baudrate\"=dword:00000005\r\n\"ComNumber\"=dword:00000007\r\n\"Timeout\"=dword:00000064\r\n"
    "\"TimeoutUDP\"=dword:00000384\r\n\"BroadcastPause\"=dword:0000001e\r\n\"RemotePort\"=dword:00000fa0\r\n"
    "\"LocalPort\"=dword:00000fa1\r\n\"RemoteHost\"=\"10.1.2.3\"\r\n\"Synchronize\"=dword:00000001\r\n"
    "\"Interface\"=dword:00000000\r\n\"Broadcast\"=dword:00000001\r\n\"CurrentDevice\"=dword:ffffffff\r\n";
// Port 2 and Baudrate 3 are neither the defaults nor the Param values, so it can be seen which of
// the three a result came from.
const std::string kValidDeviceLines =
    "\"Name\"=\"Scale\"\r\n\"ComNumber\"=dword:00000002\r\n\"Baudrate\"=dword:00000003\r\n\"Number\"=dword:00000001\r\n"
    "\"Interface\"=dword:00000001\r\n\"RemotePort\"=dword:00000457\r\n\"LocalPort\"=dword:000007d0\r\n"
    "\"Timeout\"=dword:000000fa\r\n\"TimeoutUDP\"=dword:000001f4\r\n\"TimeoutBroadcast\"=dword:00000064\r\n"
    "\"Broadcast\"=dword:00000000\r\n\"Synchronize\"=dword:00000000\r\n\"RemoteHost\"=\"192.168.0.202\"\r\n";

// The valid Param lines with one line replaced (or cut where the line is empty).
std::string ParamWith(const std::string& name, const std::string& line) {
    std::string lines = kValidParamLines;
    // The quotes and the equals sign are part of the search, so Timeout does not stop at
    // TimeoutUDP. The name must be one of the valid lines, and a replacement has to bring its own
    // CR LF.
    const size_t at = lines.find("\"" + name + "\"=");
    const size_t end = lines.find("\r\n", at) + 2;
    return lines.substr(0, at) + line + lines.substr(end);
}

struct FileCase {
    const char* what;
    std::string content;
    bool settingsError;
    bool devicesError;
    // Only the fields named in a case are checked against it; the rest are still compared with the
    // file after shut-down.
    std::vector<std::pair<std::u16string, FieldValue>> fields;  // after start-up
};

// Each content goes through two runs. The first gives the flags and repairs expected of it, a
// separate store then reads back what was saved, and the second run must start without any error.
// A repair that wrote something start-up refuses would fail there.
TEST_F(SettingsFileTest, AnyContentGivesTheRepairAndAFileThatReadsBack) {
    // A file of the header, the Param section with these lines, and then rest.
    auto file = [](const std::string& paramLines, const std::string& rest = kDeviceSection + kValidDeviceLines) {
        return kHeader + kParamSection + paramLines + rest;
    };
    // The valid Param lines up to the one that holds marker, and chars more of it.
    auto cut = [](const std::string& marker, size_t chars) {
        // cut("TimeoutUDP", 14) keeps the ten letters of the name and four characters more, so the
        // file ends in the middle of the word dword. With 0 the text ends just before the marker.
        return kValidParamLines.substr(0, kValidParamLines.find(marker) + chars);
    };
    // Lines that make no sense are skipped, so garbage without a Param section counts as a first
    // start. In this format hex(4) is a number with its low byte first and hex(1) is UTF-16 text,
    // while plain hex is binary and refused as a number. dword:00010001 is 65537 and is cut to 1.
    // Of two entries for one name the later wins, whatever the case of its letters. The garbage
    // has a zero byte inside, so its length of 27 is given explicitly.
    const FileCase cases[] = {
        {"empty file", "", false, false, {{u"Baudrate", 2}, {u"CurrentDevice", 0}}},
        {"header only", kHeader, false, false, {{u"Baudrate", 2}}},
        {"garbage", std::string("\x01\x02\x00\x7f garbage [[\r\n\"=\r\n\xC3\xA8\x7f]\r\n", 27), false, false,
         {{u"Baudrate", 2}}},
        {"valid", file(kValidParamLines), false, false,
         {{u"Baudrate", 5}, {u"Timeout", 100}, {u"RemoteHost", u"10.1.2.3"}}},
        {"text for a number", file(ParamWith("Baudrate", "\"Baudrate\"=\"text\"\r\n")), true, false,
         {{u"Baudrate", 2}, {u"ComNumber", 1}}},
        {"binary for a number", file(ParamWith("Baudrate", "\"Baudrate\"=hex:05,00,00,00\r\n")), true, false,
         {{u"Baudrate", 2}}},
        {"a number in hex form", file(ParamWith("Baudrate", "\"Baudrate\"=hex(4):04,00,00,00\r\n")), false, false,
         {{u"Baudrate", 4}}},
        {"a number of nine digits", file(ParamWith("Timeout", "\"Timeout\"=dword:123456789\r\n")), true, false,
         {{u"Timeout", 250}}},
        {"the largest number", file(ParamWith("Timeout", "\"Timeout\"=dword:ffffffff\r\n")), true, false,
         {{u"Timeout", 250}}},
        {"a number cut to its field", file(ParamWith("Timeout", "\"Timeout\"=dword:00010001\r\n")), false, false,
         {{u"Timeout", 1}}},
        {"the same value twice", file(kValidParamLines + "\"BAUDRATE\"=dword:00000003\r\n"), false, false,
         {{u"Baudrate", 3}}},
        {"text in hex form",
         file(ParamWith("RemoteHost",
                        "\"RemoteHost\"=hex(1):31,00,30,00,2e,00,30,00,2e,00,30,00,2e,00,37,00,00,00\r\n")),
         false, false, {{u"RemoteHost", u"10.0.0.7"}}},
        {"cut in the middle of a value", file(cut("TimeoutUDP", 14), ""), true, false,
         {{u"Timeout", 250}, {u"TimeoutUDP", 500}}},
        {"cut in a continued value", file(cut("\"RemoteHost\"", 0) + "\"RemoteHost\"=hex(1):31,00,\\\r\n  30,00,", ""),
         true, false, {{u"RemoteHost", u"192.168.0.202"}}},
        {"cut in a section name", file(kValidParamLines, "[HKEY_CURRENT_USER\\SOFTWARE\\Velmar\\Sk"), false, false,
         {{u"Baudrate", 5}}},
        {"broken device values",
         file(kValidParamLines, kDeviceSection + "\"Name\"=\"Scale\"\r\n\"ComNumber\"=\"x\"\r\n"
                                                 "\"Baudrate\"=dword:00000003\r\n\"Number\"=dword:00000001\r\n"
                                                 "\"Timeout\"=dword:00000100\r\n"),
         false, true, {{u"Baudrate", 5}}},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        WriteFile(P(path), c.content);
        RunObject();
        EXPECT_EQ(settingsError, c.settingsError);
        EXPECT_EQ(devicesError, c.devicesError);
        EXPECT_EQ(messages.size(), c.settingsError || c.devicesError ? 1u : 0u);
        for (auto& [name, value] : c.fields) EXPECT_EQ(fields[name], value) << ToUtf8(name);

        // A second store reads the file back: the object's settings and its devices, each of its own type.
        auto reader = platform::CreateFileSettingsStore(path);
        // Read through a new store, so the comparison is with the bytes on disk and not with
        // anything the first store may still hold in memory.
        for (auto n : kParamReads) EXPECT_EQ(Read(*reader, kParam, n), AsWritten(fields[n])) << ToUtf8(n);
        EXPECT_EQ(Dword(*reader, kParam, u"LogOn"), 0u);
        // This also covers contents with no device at all: the default device is saved as a key
        // like a loaded one.
        ASSERT_EQ(test::Subkeys(*reader, kDevices).size(), devices.size());
        for (size_t i = 0; i < devices.size(); ++i) {
            const std::u16string k = test::DeviceKeyPath(platform::FromUtf8(std::to_string(i)));
            EXPECT_EQ(Dword(*reader, k, u"Number"), static_cast<uint32_t>(devices[i].Number));
            EXPECT_EQ(Dword(*reader, k, u"ComNumber"), devices[i].ComNumber);
            EXPECT_EQ(Dword(*reader, k, u"Timeout"), devices[i].Timeout);
            EXPECT_EQ(Text(*reader, k, u"Name"), platform::FromAnsi(devices[i].Name));
        }

        // And the next object finds nothing left to repair.
        messages.clear();
        RunObject();
        EXPECT_FALSE(settingsError);
        EXPECT_FALSE(devicesError);
        EXPECT_TRUE(messages.empty());
    }
}

TEST_F(SettingsFileTest, BrokenDeviceValuesAreRepairedInTheFile) {
    WriteFile(P(path), kHeader + kParamSection + kValidParamLines + kDeviceSection +
                           "\"Name\"=\"Scale\"\r\n\"ComNumber\"=\"x\"\r\n\"Number\"=dword:00000001\r\n"
                           "\"Timeout\"=dword:00000100\r\n\"RemotePort\"=dword:00010000\r\n");
    RunObject();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].ComNumber, 1);
    EXPECT_EQ(devices[0].Timeout, 50);       // 256 cut to 0, then repaired
    EXPECT_EQ(devices[0].RemotePort, 1111);  // 65536 cut to 0, then repaired
    auto reader = platform::CreateFileSettingsStore(path);
    const std::u16string k = test::DeviceKeyPath(u"0");
    EXPECT_EQ(Dword(*reader, k, u"ComNumber"), 1u);
    EXPECT_EQ(Dword(*reader, k, u"Timeout"), 50u);
    EXPECT_EQ(Dword(*reader, k, u"RemotePort"), 1111u);
    // A device without a RemoteHost gets the default address, whereas a missing RemoteHost in
    // Param stays empty.
    EXPECT_EQ(Text(*reader, k, u"RemoteHost"), u"192.168.0.202");
}

TEST_F(SettingsFileTest, ShutDownSavesTheDevicesOnlyWhenTheyOrTheFileChanged) {
    // A value of no device field shows whether the shut-down wrote the device anew.
    const std::string extra = "\"Extra\"=dword:00000007\r\n";
    const std::string valid = kHeader + kParamSection + kValidParamLines + kDeviceSection + kValidDeviceLines + extra;
    std::string repairable = valid;
    // The search for ComNumber starts at the device section, so the one in Param is passed over.
    // 26 is the length of the entry from its opening quote to its last digit, and the replacement
    // is just as long.
    repairable.replace(repairable.find("\"ComNumber\"=dword:00000002", repairable.find(kDeviceSection)), 26,
                       "\"ComNumber\"=dword:00000000");
    struct Case {
        const char* what;
        std::string content;
        // Runs between the start and the destruction of the object. It is a plain function
        // pointer, so the lambdas can't capture anything and get the path as an argument.
        void (*meanwhile)(TSkalor& s, const std::string& path);
        bool saved;
        size_t devices;
    };
    const Case cases[] = {
        {"nothing changed", valid, [](TSkalor&, const std::string&) {}, false, 1},
        {"a device changed", valid,
         [](TSkalor& s, const std::string&) {
             test::Put(s, u"LDNumber", int32_t{1});
             EXPECT_EQ(test::Call(s, u"GetParamLD"), 0);
             // The new name is put after GetParamLD and before SetParamLD: it is SetParamLD that
             // carries it into the device list.
             test::Put(s, u"LDName", std::u16string(u"Other"));
             EXPECT_EQ(test::Call(s, u"SetParamLD"), 0);
         },
         true, 1},
        {"a device added", valid, [](TSkalor& s, const std::string&) { EXPECT_EQ(test::Call(s, u"AddLD"), 0); },
         true, 2},
        {"a device repaired at start-up", repairable, [](TSkalor&, const std::string&) {}, true, 1},
        {"another object saved its devices meanwhile", valid,
         [](TSkalor&, const std::string&) {
             // This second object ends with the lambda and saves two devices while the first is
             // still alive. The first then finds the store changed and writes its own list again,
             // which leaves one device.
             auto other = Start();
             EXPECT_EQ(test::Call(*other, u"AddLD"), 0);
         },
         true, 1},
        {"another run changed the file meanwhile", valid,
         [](TSkalor&, const std::string& file) {
             // This content has no Extra value, so here the count tells whether the object saved:
             // the file has two devices, and 1 is left only if the object replaced them with its
             // own list.
             WriteFile(P(file), kHeader + kDeviceSection + kValidDeviceLines +
                                    "[HKEY_CURRENT_USER\\SOFTWARE\\Velmar\\Skalor\\Logical Devices\\1]\r\n" +
                                    kValidDeviceLines);
         },
         true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(P(path), c.content);
        {
            auto file = platform::CreateFileSettingsStore(path);
            Install(*file);
            auto s = Start();
            c.meanwhile(*s, path);
            s.reset();
            Install(store);
        }
        auto reader = platform::CreateFileSettingsStore(path);
        // Saving deletes the device key and writes the known fields alone, so Extra survives
        // exactly when the devices were not saved.
        EXPECT_EQ(Dword(*reader, test::DeviceKeyPath(u"0"), u"Extra").has_value(), !c.saved);
        EXPECT_EQ(test::Subkeys(*reader, kDevices).size(), c.devices);
        // The repairable content has port 0, which start-up repairs to 1; in the others the port
        // stays 2.
        EXPECT_EQ(Dword(*reader, test::DeviceKeyPath(u"0"), u"ComNumber"), c.content == valid ? 2u : 1u);
    }
}

TEST_F(SettingsFileTest, AnyNameAClientPutsSurvivesTheFile) {
    // Quotes, a backslash, brackets, a line break and an equals sign all have a meaning of their
    // own in the settings file. Written without escaping, the second line of the name would be
    // taken for a line of the file.
    const std::u16string name = u"Весы \"1\" \\ [2]\r\nвторая строка =";
    {
        auto file = platform::CreateFileSettingsStore(path);
        Install(*file);
        auto s = Start();
        test::Put(*s, u"LDName", name);
        test::Put(*s, u"LDNumber", int32_t{1});
        EXPECT_EQ(test::Call(*s, u"SetParamLD"), 0);
        s.reset();
        Install(store);
    }
    auto reader = platform::CreateFileSettingsStore(path);
    EXPECT_EQ(Text(*reader, test::DeviceKeyPath(u"0"), u"Name"), ThroughAnsi(name));
    EXPECT_EQ(Dword(*reader, kParam, u"Baudrate"), 2u);  // what follows the name is intact
    // A new object has to accept the name as well: reading the value back through a store does not
    // yet show that start-up loads it without a devices error.
    RunObject();
    EXPECT_FALSE(devicesError);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(platform::FromAnsi(devices[0].Name), ThroughAnsi(name));
}

TEST_F(SettingsFileTest, UnusableSettingsFileFailsTheCreationClearly) {
    fs::create_directories(P(path));  // a folder where the file should be
    // Making the store on an unusable path succeeds; the failure comes out of Initialize, where
    // the creation of the object can report it.
    auto file = platform::CreateFileSettingsStore(path);
    Install(*file);
    auto s = std::make_unique<TSkalor>();
    EXPECT_THROW(s->Initialize(), std::runtime_error);
    // Destruction after the failure must not try to save into the folder, which the checks below
    // find still there and empty.
    s.reset();
    Install(store);
    EXPECT_TRUE(fs::is_directory(P(path)));
    EXPECT_TRUE(fs::is_empty(P(path)));
    std::error_code ec;
    fs::remove_all(P(path), ec);
}

}  // namespace
}  // namespace skalor
