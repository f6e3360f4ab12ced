// Logical devices: loading with its repairs and drops, saving, numbering by AddLD, the deletion rules, the
// members that copy between the list and the LD properties, and the puts of those properties.
#include <gtest/gtest.h>

#include <climits>
#include <variant>

#include "tests/support/driver_fixture.h"

namespace skalor {
namespace {

using platform::ToUtf8;
using test::Call;
using test::D;
using test::Dword;
using test::Get;
using test::GetLong;
using test::GetText;
using test::kMissing;
using test::Put;
using test::S;
using test::SetDword;
using test::SetString;
using test::Stored;
using test::ThroughAnsi;

// Named by itself so tests can make, delete and count subkeys of the same key the driver loads
// from and saves to.
const std::u16string kDevices = kLogicalDevicesKey;
// Compared in full with the texts collected in messages, so it has to match the driver's own text
// letter for letter.
const std::u16string kDevicesText = u"Ошибка при загруке драйвером логических устройств.";

// Text of a stored value for trace messages. The empty optional is tested first because the lines
// below dereference it; whatever is not a number is taken as text, and std::get throws if it is
// neither.
std::string Show(const Stored& v) {
    if (!v) return "(missing)";
    if (auto d = std::get_if<uint32_t>(&*v)) return std::to_string(*d);
    return "\"" + ToUtf8(std::get<std::u16string>(*v)) + "\"";
}

// A field of a record by the name of the registry value that holds it; texts as automation text.
using FieldValue = std::variant<int64_t, std::u16string>;
// Numbers are widened to int64_t, so fields of different widths compare with one table type and
// Number keeps its sign. The match is exact by case: "Baudrate" is known here, while the
// "BaudRate" of kDeviceReads would end in the throw. Loops over fields therefore use kDeviceWrites
// or kValidFields.
FieldValue FieldOf(const TLDRec& d, std::u16string_view n) {
    if (n == u"Name") return platform::FromAnsi(d.Name);
    if (n == u"ComNumber") return int64_t{d.ComNumber};
    if (n == u"Baudrate") return int64_t{d.Baudrate};
    if (n == u"Number") return int64_t{d.Number};
    if (n == u"Interface") return int64_t{d.Interface};
    if (n == u"RemotePort") return int64_t{d.RemotePort};
    if (n == u"LocalPort") return int64_t{d.LocalPort};
    if (n == u"RemoteHost") return platform::FromAnsi(d.RemoteHost);
    if (n == u"Broadcast") return int64_t{d.Broadcast};
    if (n == u"Synchronize") return int64_t{d.Synchronize};
    if (n == u"TimeoutBroadcast") return int64_t{d.TimeoutBroadcast};
    if (n == u"Timeout") return int64_t{d.Timeout};
    if (n == u"TimeoutUDP") return int64_t{d.TimeoutUDP};
    // A misspelled name in a table fails the test here instead of comparing some other field.
    throw std::logic_error("no field for " + ToUtf8(std::u16string(n)));
}

// The values of one device in the order start-up reads them.
const char16_t* const kDeviceReads[] = {u"Name",       u"ComNumber",   u"BaudRate",         u"Number",  u"Interface",
                                        u"RemotePort", u"LocalPort",   u"RemoteHost",       u"Broadcast",
                                        u"Synchronize", u"TimeoutBroadcast", u"Timeout",     u"TimeoutUDP"};
// ... and in the order saving writes them.
const char16_t* const kDeviceWrites[] = {u"Name",      u"ComNumber",  u"Baudrate",   u"Number",
                                         u"Interface", u"RemotePort", u"LocalPort",  u"Timeout",
                                         u"TimeoutUDP", u"TimeoutBroadcast", u"Broadcast", u"Synchronize",
                                         u"RemoteHost"};

// Fixture for the list of logical devices. Tests either write device subkeys into the memory store
// and then call Start, which loads them, or take a started object from WithDevices and replace its
// list directly. The first way exercises loading and repair, the second the members that work on a
// list already in memory. Destroying the object saves the list, which several tests use to look at
// the registry afterwards.
class LogicalDevicesTest : public test::DriverTest {
protected:
    // A device of valid values, none of them a default.
    void WriteValidDevice(const std::u16string& subkey, int32_t number) {
        const std::u16string k = test::DeviceKeyPath(subkey);
        SetString(store, k, u"Name", u"Весы");
        SetDword(store, k, u"ComNumber", 3);
        SetDword(store, k, u"Baudrate", 4);
        // Stored as an unsigned DWORD, so -1 goes in as 0xFFFFFFFF, the number that makes loading
        // drop the device.
        SetDword(store, k, u"Number", static_cast<uint32_t>(number));
        SetDword(store, k, u"Interface", 0);
        SetDword(store, k, u"RemotePort", 3000);
        SetDword(store, k, u"LocalPort", 3001);
        SetString(store, k, u"RemoteHost", u"10.0.0.9");
        SetDword(store, k, u"Broadcast", 1);
        SetDword(store, k, u"Synchronize", 1);
        SetDword(store, k, u"TimeoutBroadcast", 40);
        SetDword(store, k, u"Timeout", 90);
        SetDword(store, k, u"TimeoutUDP", 700);
    }
    // What WriteValidDevice(subkey, 7) loads as; change the two together. Number is fixed at 7
    // here, so the table does not fit a device written with another number.
    const std::vector<std::pair<std::u16string, FieldValue>> kValidFields = {
        {u"Name", ThroughAnsi(u"Весы")}, {u"ComNumber", 3},      {u"Baudrate", 4},        {u"Number", 7},
        {u"Interface", 0},              {u"RemotePort", 3000},  {u"LocalPort", 3001},    {u"RemoteHost", u"10.0.0.9"},
        {u"Broadcast", 1},              {u"Synchronize", 1},    {u"TimeoutBroadcast", 40}, {u"Timeout", 90},
        {u"TimeoutUDP", 700},
    };
    // Replaces one value of a device already written, or removes it when v is empty. The old value
    // is erased under its folded name, so the spelling in a test table need not match the case
    // used when it was written.
    void SetDeviceValue(const std::u16string& subkey, const std::u16string& name, const Stored& v) {
        const std::u16string k = test::DeviceKeyPath(subkey);
        store.At(k).values.erase(test::MemorySettingsStore::Fold(name));
        // The value is already erased, which is what kMissing asks for.
        if (!v) return;
        if (auto d = std::get_if<uint32_t>(&*v)) SetDword(store, k, name, *d);
        else SetString(store, k, name, std::get<std::u16string>(*v));
    }

    // An object whose list holds devices of these numbers, named "D<position>", with the active one given.
    std::unique_ptr<TSkalor> WithDevices(std::initializer_list<int32_t> numbers, int32_t current) {
        // Start may load or make devices of its own, so the list is emptied before the wanted ones
        // go in. Nothing is sorted here: callers give the numbers in the order the driver would
        // keep, as in {1, -5}, where the negative one belongs last.
        auto s = Start();
        s->LogicalDevices.clear();
        for (int32_t n : numbers) {
            TLDRec d;
            d.Number = n;
            // The size is read before the push, so the first device is "D0". The names stay with
            // their devices when positions shift.
            d.Name = "D" + std::to_string(s->LogicalDevices.size());
            s->LogicalDevices.push_back(d);
        }
        // A position in the list, not a device number; -1 stands for no active device.
        s->CurrentDevice = current;
        return s;
    }
    static std::vector<int32_t> Numbers(const TSkalor& s) {
        std::vector<int32_t> out;
        for (auto& d : s.LogicalDevices) out.push_back(d.Number);
        return out;
    }
    // Tells devices with equal numbers apart, which Numbers cannot do.
    static std::vector<std::string> Names(const TSkalor& s) {
        std::vector<std::string> out;
        for (auto& d : s.LogicalDevices) out.push_back(d.Name);
        return out;
    }
};

// ---------------------------------------------------------------------------------------------------------
// Loading

struct LoadCase {
    // Registry value to replace in the device under test; it must be spelled as in kValidFields,
    // or the expected value would never be swapped in.
    const char16_t* name;
    Stored stored;
    // Expected field after loading, written as plain UTF-16; the test passes texts through
    // ThroughAnsi before comparing.
    FieldValue field;
    // Whether this value alone raises DevicesError and the single load message.
    bool devicesError;
};

// Numbers are cut to the width of their field before the range check. ComNumber keeps the low
// byte: 257 becomes 1 and passes without an error, 256 becomes 0 and is repaired to 1 with one.
// Timeout 300 is 256 + 44 and loads as 44; RemotePort 0x10001 loads as 1. The two flags differ:
// any nonzero DWORD counts as 1, so Synchronize 0x100 is 1 and not its low byte 0. A missing Name
// and an empty RemoteHost are no errors, unlike the other missing values listed.
const LoadCase kLoadCases[] = {
    {u"Name", S(u"Другие"), u"Другие", false},
    {u"Name", S(u""), u"", false},
    {u"Name", kMissing, u"", false},
    {u"Name", D(5), u"Логическое устройство №1", true},  // numbered by the subkey's position from 0
    {u"ComNumber", D(255), 255, false},
    {u"ComNumber", D(0), 1, true},
    {u"ComNumber", D(256), 1, true},  // cut to 0 first
    {u"ComNumber", D(257), 1, false},
    {u"ComNumber", S(u"3"), 1, true},
    {u"ComNumber", kMissing, 1, true},
    {u"Baudrate", D(6), 6, false},
    {u"Baudrate", D(7), 2, true},
    {u"Baudrate", D(0x106), 6, false},
    {u"Baudrate", kMissing, 2, true},
    {u"Number", D(0), 0, false},
    {u"Number", D(0x80000000), INT32_MIN, false},
    {u"Interface", D(1), 1, false},
    {u"Interface", D(2), 1, true},
    {u"Interface", D(0x100), 0, false},
    {u"Interface", kMissing, 1, true},
    {u"RemotePort", D(65535), 65535, false},
    {u"RemotePort", D(0), 1111, true},
    {u"RemotePort", D(0x10000), 1111, true},
    {u"RemotePort", D(0x10001), 1, false},
    {u"RemotePort", kMissing, 1111, true},
    {u"LocalPort", D(0), 2000, true},
    {u"LocalPort", D(0x10000), 2000, true},
    {u"LocalPort", S(u"1"), 2000, true},
    {u"RemoteHost", S(u""), u"192.168.0.202", false},
    {u"RemoteHost", S(u"not an address"), u"not an address", false},  // kept as it is
    {u"RemoteHost", D(1), u"192.168.0.202", true},
    {u"RemoteHost", kMissing, u"192.168.0.202", true},
    {u"Broadcast", D(2), 1, false},
    {u"Broadcast", D(0), 0, false},
    {u"Broadcast", kMissing, 0, true},
    {u"Synchronize", S(u"1"), 0, true},
    {u"Synchronize", D(0x100), 1, false},
    {u"TimeoutBroadcast", D(65535), 65535, false},
    {u"TimeoutBroadcast", D(0), 100, true},
    {u"TimeoutBroadcast", D(0x10000), 100, true},
    {u"TimeoutBroadcast", kMissing, 100, true},
    {u"Timeout", D(255), 255, false},
    {u"Timeout", D(300), 44, false},
    {u"Timeout", D(0), 50, true},  // not the 250 of an unreadable value
    {u"Timeout", D(256), 50, true},
    {u"Timeout", kMissing, 250, true},
    {u"TimeoutUDP", D(65535), 65535, false},
    {u"TimeoutUDP", D(0), 500, true},
    {u"TimeoutUDP", D(0x10000), 500, true},
    {u"TimeoutUDP", kMissing, 500, true},
};

// Each row starts a new object on a store with two devices, of which one value of the second is
// replaced. All fields of that device are compared, so a repair that also touched a neighbouring
// field would show.
TEST_F(LogicalDevicesTest, EveryDeviceValueIsReadAtItsWidthAndRepaired) {
    for (const LoadCase& c : kLoadCases) {
        SCOPED_TRACE(ToUtf8(c.name) + " = " + Show(c.stored));
        // Keys and messages are left over from the previous row, whose object also saved its list
        // when it was destroyed.
        store.keys_.clear();
        messages.clear();
        WriteDevice(u"a", 1, u"A");  // position 0
        WriteValidDevice(u"b", 7);   // position 1, the one under test
        SetDeviceValue(u"b", c.name, c.stored);

        auto s = Start();
        EXPECT_EQ(s->DevicesError, c.devicesError);
        EXPECT_FALSE(s->SettingsError);
        // One message at most per start, and its exact text, not just its presence.
        EXPECT_EQ(messages, c.devicesError ? std::vector<std::u16string>{kDevicesText} : std::vector<std::u16string>{});
        ASSERT_EQ(s->LogicalDevices.size(), 2u);
        // Found by the name of the other device because the list is sorted by number: with Number
        // 0 the device under test comes before "A" (number 1), with 7 or 0x80000000 after it.
        const TLDRec& d = s->LogicalDevices[s->LogicalDevices[0].Name == "A" ? 1 : 0];
        for (auto& [name, value] : kValidFields) {
            // The row's own field takes the row's expectation, the others must still hold what
            // WriteValidDevice put there.
            FieldValue expected = name == c.name ? c.field : value;
            // Loaded names and hosts have been through the ANSI code page, so the expected text
            // takes the same way; characters the code page lacks would otherwise never match.
            if (auto t = std::get_if<std::u16string>(&expected)) expected = ThroughAnsi(*t);
            EXPECT_EQ(FieldOf(d, name), expected) << ToUtf8(name);
        }
    }
}

// Two ways to lose a device. An unreadable Number is an error and is reported. A Number of -1 is
// read without trouble and drops the device silently, so in the last case the error comes from
// ComNumber 0 alone, which is read before Number.
TEST_F(LogicalDevicesTest, DevicesWithoutAUsableNumberAreDropped) {
    struct Case {
        const char* what;
        Stored number;
        Stored comNumber;
        bool devicesError;
    };
    const Case cases[] = {
        {"Number missing", kMissing, D(3), true},
        {"Number of the wrong type", S(u"7"), D(3), true},
        {"Number -1", D(0xFFFFFFFF), D(3), false},
        {"Number -1 with another broken value", D(0xFFFFFFFF), D(0), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store.keys_.clear();
        messages.clear();
        WriteDevice(u"a", 1);
        WriteValidDevice(u"b", 7);
        WriteDevice(u"c", 2);
        SetDeviceValue(u"b", u"Number", c.number);
        SetDeviceValue(u"b", u"ComNumber", c.comNumber);

        auto s = Start();
        // The neighbours on both sides survive, so a drop does not end the loading of the rest.
        EXPECT_EQ(Numbers(*s), (std::vector<int32_t>{1, 2}));
        EXPECT_EQ(s->DevicesError, c.devicesError);
        EXPECT_EQ(messages.size(), c.devicesError ? 1u : 0u);
        // Gone from the registry too at the next shut-down.
        s.reset();
        // The subkeys were a, b and c; saving names them by position, so the two devices left are
        // 0 and 1.
        EXPECT_EQ(test::Subkeys(store, kDevices), (std::vector<std::u16string>{u"0", u"1"}));
    }
}

// With its one device dropped for -1 the list would be empty, so the default device takes its
// place. Timeout 250 shows it is the default and not the dropped record, which had 90. No message,
// as -1 is no error.
TEST_F(LogicalDevicesTest, EveryDeviceDroppedGivesTheDefaultDevice) {
    WriteValidDevice(u"0", -1);
    auto s = Start();
    ASSERT_EQ(s->LogicalDevices.size(), 1u);
    EXPECT_EQ(s->LogicalDevices[0].Number, 1);
    EXPECT_EQ(s->LogicalDevices[0].Timeout, 250);
    EXPECT_TRUE(messages.empty());
}

// Both devices are written in full and then a loses its Number. Reading b shows the complete
// order, reading a shows where it breaks off.
TEST_F(LogicalDevicesTest, DeviceValuesAreReadInTheirOrderAndStopAtAMissingNumber) {
    WriteValidDevice(u"a", 1);
    WriteValidDevice(u"b", 2);
    SetDeviceValue(u"a", u"Number", kMissing);
    // Switched on after the store is filled, so the log holds the reads of start-up and not the
    // writes of the set-up.
    Record();
    auto s = Start();
    std::vector<std::string> all;
    for (auto n : kDeviceReads) all.push_back(ToUtf8(n));
    EXPECT_EQ(recorder.Lines("read Logical Devices\\b:"), all);
    // Name, ComNumber, BaudRate and Number: the attempt to read the missing Number is itself
    // logged, so it is the fourth and last line.
    const std::vector<std::string> cut(all.begin(), all.begin() + 4);  // up to Number
    EXPECT_EQ(recorder.Lines("read Logical Devices\\a:"), cut);
}

// A subkey that does not open differs from one with a bad value: its device is left out with
// neither DevicesError nor a message, and the subkeys after it are still loaded.
TEST_F(LogicalDevicesTest, DeviceSubkeyThatCannotBeOpenedIsSkippedSilently) {
    WriteDevice(u"a", 1);
    WriteDevice(u"b", 2);
    WriteDevice(u"c", 3);
    recorder.failOpen = "Logical Devices\\b";
    Record();
    auto s = Start();
    EXPECT_EQ(Numbers(*s), (std::vector<int32_t>{1, 3}));
    EXPECT_FALSE(s->DevicesError);
    EXPECT_TRUE(messages.empty());
}

// As unsigned, -2 is 0xFFFFFFFE and so the largest, which puts it after 5. A signed sort would put
// it first.
TEST_F(LogicalDevicesTest, LoadedDevicesAreSortedByNumberAsUnsigned) {
    WriteDevice(u"0", 5);
    WriteDevice(u"1", -2);
    WriteDevice(u"2", 0);
    WriteDevice(u"3", 3);
    auto s = Start();
    EXPECT_EQ(Numbers(*s), (std::vector<int32_t>{0, 3, 5, -2}));
}

// Sorted in place along the cycles of the order: every arrangement of a few numbers, equal ones among them,
// ends as the stable sort puts it, each record whole.
TEST(SortLogicalDevicesTest, EndsAsTheStableSort) {
    const std::vector<std::vector<int32_t>> cases = {
        {}, {7}, {1, 2, 3}, {3, 2, 1}, {2, 1, 4, 3}, {5, 1, 4, 2, 3}, {2, 2, 1, 1}, {1, -1, 0, -1, 1, 0}, {4, 3, 2, 1, 0, 9, 8},
    };
    for (const auto& numbers : cases) {
        std::vector<TLDRec> devices;
        for (size_t i = 0; i < numbers.size(); ++i) {
            TLDRec d;
            d.Number = numbers[i];
            d.Name = "device " + std::to_string(i);
            d.RemoteHost = "10.0.0." + std::to_string(i);
            devices.push_back(d);
        }
        std::vector<TLDRec> want = devices;
        std::stable_sort(want.begin(), want.end(),
                         [](const TLDRec& a, const TLDRec& b) { return CompareLogicalDevices(a, b) < 0; });
        SortLogicalDevices(devices);
        EXPECT_EQ(devices, want) << ::testing::PrintToString(numbers);
    }
}

// In memory both cases end with the same default device, number 1, and without an error. They
// differ in what is left in the registry.
TEST_F(LogicalDevicesTest, MissingKeyAndKeyWithoutSubkeysLoadNothing) {
    for (bool emptyKey : {false, true}) {
        SCOPED_TRACE(emptyKey ? "key without subkeys" : "no key");
        store.keys_.clear();
        // Asking for the key is enough to make it, and it stays without subkeys.
        if (emptyKey) store.At(kDevices);
        auto s = Start();
        ASSERT_EQ(s->LogicalDevices.size(), 1u);
        EXPECT_EQ(s->LogicalDevices[0].Number, 1);
        EXPECT_FALSE(s->DevicesError);
        // Only a missing key gets the registry's default device.
        EXPECT_EQ(test::Subkeys(store, kDevices).size(), emptyKey ? 0u : 1u);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Saving

TEST_F(LogicalDevicesTest, SavingReplacesEverySubkeyByPositionInTheWriteOrder) {
    // Subkey names and numbers run in opposite order on purpose: "3" holds number 2 and "7" number
    // 1. After the sort number 1 is at position 0, so it has to be saved as "0" whatever subkey it
    // came from.
    WriteDevice(u"3", 2, u"Вторые");
    WriteDevice(u"7", 1, u"Первые");
    // A subkey below a device, which the driver does not write itself. It has to go as well, so
    // the old key must be deleted with everything under it.
    SetDword(store, test::DeviceKeyPath(u"7\\stray"), u"x", 1);
    auto s = Start();
    // Started after loading, so that the first line of the log belongs to the save.
    Record();
    s->SaveLogicalDevices();
    EXPECT_EQ(test::Subkeys(store, kDevices), (std::vector<std::u16string>{u"0", u"1"}));
    EXPECT_FALSE(store.Open(test::DeviceKeyPath(u"7\\stray"), false));
    EXPECT_EQ(Dword(store, test::DeviceKeyPath(u"0"), u"Number"), 1u);
    EXPECT_EQ(test::Text(store, test::DeviceKeyPath(u"0"), u"Name"), ThroughAnsi(u"Первые"));
    EXPECT_EQ(Dword(store, test::DeviceKeyPath(u"1"), u"Number"), 2u);

    std::vector<std::string> order;
    for (auto n : kDeviceWrites) order.push_back(ToUtf8(n));
    std::vector<std::string> written;
    // A logged write reads name=value; cutting at the equals sign leaves the names to compare with
    // the write order.
    for (auto& l : recorder.Lines("write Logical Devices\\1:")) written.push_back(l.substr(0, l.find('=')));
    EXPECT_EQ(written, order);
    // The whole key is deleted and made again before a device is written; otherwise subkeys of an
    // earlier, longer list would remain and be loaded next time.
    EXPECT_EQ(recorder.log.front(), "delete Logical Devices");
    EXPECT_EQ(recorder.log[1], "create Logical Devices");
}

// The position of the failed device stays empty: device 3 is still written as "2" and does not
// move up to "1". The save goes on and does not throw.
TEST_F(LogicalDevicesTest, SubkeyThatCannotBeCreatedIsSkippedWhenSaving) {
    auto s = WithDevices({1, 2, 3}, 0);
    recorder.failOpen = "Logical Devices\\1";
    Record();
    EXPECT_NO_THROW(s->SaveLogicalDevices());
    EXPECT_EQ(test::Subkeys(store, kDevices), (std::vector<std::u16string>{u"0", u"2"}));
    EXPECT_EQ(Dword(store, test::DeviceKeyPath(u"2"), u"Number"), 3u);
}

// Takes values at the edges of the ranges through the registry and back: 255 for the byte fields,
// 65535 and 1 for the ports. The start that follows must not repair any of them, hence the check
// for no messages.
TEST_F(LogicalDevicesTest, SavedListLoadsBackUnchanged) {
    auto s = WithDevices({1, 2}, 0);
    Put(*s, u"LDName", std::u16string(u"Весы №2"));
    Put(*s, u"LDComNumber", int32_t{255});
    Put(*s, u"LDBaudRate", int32_t{6});
    Put(*s, u"LDInterface", int32_t{0});
    Put(*s, u"LDRemotePort", int32_t{65535});
    Put(*s, u"LDLocalPort", int32_t{1});
    Put(*s, u"LDRemoteHost", std::u16string(u"10.20.30.40"));
    Put(*s, u"LDBroadcast", true);
    Put(*s, u"LDSynchronize", true);
    Put(*s, u"LDTimeout", int32_t{255});
    Put(*s, u"LDTimeoutUDP", int32_t{65535});
    Put(*s, u"LDBroadcastPause", int32_t{1});
    // Chooses the device SetParamLD writes to; the number itself is not one of the fields copied.
    Put(*s, u"LDNumber", int32_t{2});
    EXPECT_EQ(Call(*s, u"SetParamLD"), 0);
    // A copy, because the object is destroyed on the next line, which is also what saves the list.
    const TLDRec saved = s->LogicalDevices[1];
    s.reset();

    auto t = Start();
    EXPECT_TRUE(messages.empty());
    ASSERT_EQ(t->LogicalDevices.size(), 2u);
    const TLDRec& d = t->LogicalDevices[1];
    for (auto n : kDeviceWrites) EXPECT_EQ(FieldOf(d, n), FieldOf(saved, n)) << ToUtf8(n);
    // Compared with the original text too, as the loop above only shows that saved and loaded
    // agree with each other.
    EXPECT_EQ(platform::FromAnsi(d.Name), ThroughAnsi(u"Весы №2"));
}

// The puts take 0 for these three properties, but loading does not. The zero therefore lives in
// the list and in the registry until the next start, which replaces it and reports an error.
TEST_F(LogicalDevicesTest, ZeroesThePutsTakeAreRepairedByTheNextStart) {
    struct Case {
        const char16_t* property;
        const char16_t* value;
        int64_t repaired;
    };
    const Case cases[] = {{u"LDTimeout", u"Timeout", 50}, {u"LDRemotePort", u"RemotePort", 1111},
                          {u"LDLocalPort", u"LocalPort", 2000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.property));
        store.keys_.clear();
        messages.clear();
        auto s = WithDevices({1, 2}, 0);
        Put(*s, c.property, int32_t{0});
        EXPECT_EQ(s->ParamOutOfRange, 0);
        s->LDNumber = 2;
        EXPECT_EQ(Call(*s, u"SetParamLD"), 0);
        s.reset();
        // Shows that saving wrote the zero as it was, so the repaired value below comes from
        // loading.
        EXPECT_EQ(Dword(store, test::DeviceKeyPath(u"1"), c.value), 0u);

        auto t = Start();
        EXPECT_EQ(messages, std::vector<std::u16string>{kDevicesText});
        // Timeout becomes 50 and not 250, because a stored zero is repaired differently from a
        // value that cannot be read.
        EXPECT_EQ(FieldOf(t->LogicalDevices[1], c.value), FieldValue{c.repaired});
    }
}

// ---------------------------------------------------------------------------------------------------------
// AddLD

TEST_F(LogicalDevicesTest, AddLDTakesTheSmallestFreeNumberAndKeepsTheActiveDevice) {
    struct Case {
        std::initializer_list<int32_t> numbers;
        int32_t current;
        // Number the new device must get and LDNumber must show after the call.
        int32_t added;
        std::vector<int32_t> after;
        // Position of the same active device after the insertion; it moves up by one when the new
        // device lands before it.
        int32_t currentAfter;
    };
    // The search for a free number starts at 1: {1, 2, 4} leaves 3, {2, 3} leaves 1, {1, 2, 3} has
    // no gap and gives 4. The device goes to its sorted place, so with {2, 3} and position 0
    // active, number 1 goes in front and the active position becomes 1.
    const Case cases[] = {
        {{1, 2, 4}, -1, 3, {1, 2, 3, 4}, -1},
        {{2, 3}, 0, 1, {1, 2, 3}, 1},
        {{1, 2, 3}, 2, 4, {1, 2, 3, 4}, 2},
        {{0, 1}, 1, 2, {0, 1, 2}, 1},    // 0 is not a number AddLD gives
        {{1, -5}, 1, 2, {1, 2, -5}, 2},  // nor is a negative one; it sorts last
        {{0}, 0, 1, {0, 1}, 0},
        {{100}, 0, 1, {1, 100}, 1},
        {{3, 3}, 1, 1, {1, 3, 3}, 2},  // equal numbers keep their order
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::vector<int32_t>(c.numbers)) + " active " +
                     std::to_string(c.current));
        auto s = WithDevices(c.numbers, c.current);
        // Remembered by name, since neither the position nor, with {3, 3}, the number identifies
        // the device after the insertion.
        const std::string active = c.current >= 0 ? s->LogicalDevices[static_cast<size_t>(c.current)].Name : "";
        // Odd values for LDIndex and ResultCode, to show below that AddLD changes neither.
        s->LDIndex = 12;
        s->ResultCode = 77;
        Put(*s, u"LDNumber", int32_t{55});  // not used: the number is chosen
        recorder.log.clear();
        Record();
        EXPECT_EQ(Call(*s, u"AddLD"), 0);
        Install(store);
        EXPECT_EQ(Numbers(*s), c.after);
        EXPECT_EQ(GetLong(*s, u"LDNumber"), c.added);
        EXPECT_EQ(s->CurrentDevice, c.currentAfter);
        // With no active device the position is -1, which cast to size_t would index far outside
        // the list.
        if (c.current >= 0) {
            EXPECT_EQ(s->LogicalDevices[static_cast<size_t>(s->CurrentDevice)].Name, active);
        }
        EXPECT_EQ(s->LDIndex, 12);
        EXPECT_EQ(s->ResultCode, 77);
        EXPECT_TRUE(recorder.log.empty());  // the registry is not touched
    }
}

// LDTimeout 0 reaches the new record unchanged: AddLD copies the properties and repairs nothing.
TEST_F(LogicalDevicesTest, AddLDMakesTheDeviceFromTheLDProperties) {
    auto s = WithDevices({1}, 0);
    Put(*s, u"LDName", std::u16string(u"Новые"));
    Put(*s, u"LDComNumber", int32_t{9});
    Put(*s, u"LDTimeout", int32_t{0});
    Put(*s, u"LDRemoteHost", std::u16string(u"10.0.0.1"));
    Put(*s, u"LDBroadcastPause", int32_t{33});
    EXPECT_EQ(Call(*s, u"AddLD"), 0);
    ASSERT_EQ(s->LogicalDevices.size(), 2u);
    const TLDRec& d = s->LogicalDevices[1];
    // The first free number after 1, which also puts the new device last, at position 1.
    EXPECT_EQ(d.Number, 2);
    EXPECT_EQ(platform::FromAnsi(d.Name), ThroughAnsi(u"Новые"));
    EXPECT_EQ(d.ComNumber, 9);
    EXPECT_EQ(d.Timeout, 0);
    EXPECT_EQ(d.RemoteHost, "10.0.0.1");
    EXPECT_EQ(d.TimeoutBroadcast, 33);
}

// ---------------------------------------------------------------------------------------------------------
// DeleteLD, GetActiveLD, GetCountLD

TEST_F(LogicalDevicesTest, DeleteLDKeepsOneDeviceAndTheActiveOne) {
    struct Case {
        std::initializer_list<int32_t> numbers;
        int32_t current;
        // Number put into LDNumber, by which DeleteLD finds the device.
        int32_t number;
        // 0 for a deletion, -14 for the active device or the last one left, -10 when no device has
        // the number.
        int32_t result;
        std::vector<std::string> after;  // names
        int32_t currentAfter;
    };
    // The device is looked up first and judged afterwards. With {2, 2, 3}, deleting 2 finds
    // position 0: if position 1 is active, "D0" goes and the active position drops to 0; if
    // position 0 is active, the call is refused with -14, although a second device has the number
    // 2.
    const Case cases[] = {
        {{1, 2, 3}, 2, 1, 0, {"D1", "D2"}, 1},        // before the active one: it follows
        {{1, 2, 3}, 0, 3, 0, {"D0", "D1"}, 0},        // after it
        {{1, 2, 3}, -1, 2, 0, {"D0", "D2"}, -1},
        {{1, 2, 3}, 1, 2, -14, {"D0", "D1", "D2"}, 1},  // the active one
        {{1}, -1, 1, -14, {"D0"}, -1},                  // the last one
        {{1, 2}, -1, 5, -10, {"D0", "D1"}, -1},
        {{2, 2, 3}, 1, 2, 0, {"D1", "D2"}, 0},          // the first of equal numbers goes
        {{2, 2, 3}, 0, 2, -14, {"D0", "D1", "D2"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::vector<int32_t>(c.numbers)) + " active " +
                     std::to_string(c.current) + " delete " + std::to_string(c.number));
        auto s = WithDevices(c.numbers, c.current);
        // A value no case expects, so the result code read below must come from this call.
        s->ResultCode = 77;
        Put(*s, u"LDNumber", c.number);
        EXPECT_EQ(Call(*s, u"DeleteLD"), c.result);
        EXPECT_EQ(GetLong(*s, u"ResultCode"), c.result);
        EXPECT_EQ(Names(*s), c.after);
        EXPECT_EQ(s->CurrentDevice, c.currentAfter);
    }
}

// Without an active device the call fails with -16 and leaves LDIndex and LDNumber as they were,
// so both are first set to values that fit neither device.
TEST_F(LogicalDevicesTest, GetActiveLDTellsTheActiveDevice) {
    auto s = WithDevices({4, 9}, -1);
    s->LDIndex = 5;
    s->LDNumber = 6;
    EXPECT_EQ(Call(*s, u"GetActiveLD"), -16);
    EXPECT_EQ(s->ResultCode, -16);
    EXPECT_EQ(s->LDIndex, 5);
    EXPECT_EQ(s->LDNumber, 6);

    s->CurrentDevice = 1;
    EXPECT_EQ(Call(*s, u"GetActiveLD"), 0);
    EXPECT_EQ(s->ResultCode, 0);
    EXPECT_EQ(GetLong(*s, u"LDIndex"), 1);
    EXPECT_EQ(GetLong(*s, u"LDNumber"), 9);
}

// The logical-device members run without a connection and neither report nor clear a pending
// out-of-range put. ResultCode starts at -9 to show that success overwrites it.
TEST_F(LogicalDevicesTest, GetCountLDIgnoresConnectionAndPendingOutOfRange) {
    auto s = WithDevices({1, 2, 3}, 0);
    s->ResultCode = -9;
    s->ParamOutOfRange = 1;  // left for the next device command
    EXPECT_EQ(Call(*s, u"GetCountLD"), 0);
    EXPECT_EQ(GetLong(*s, u"LDCount"), 3);
    EXPECT_EQ(s->ResultCode, 0);
    EXPECT_EQ(s->ParamOutOfRange, 1);
    EXPECT_EQ(Call(*s, u"EnumLD"), 0);
    EXPECT_EQ(Call(*s, u"AddLD"), 0);
    EXPECT_EQ(s->ParamOutOfRange, 1);
}

// ---------------------------------------------------------------------------------------------------------
// Copies between the list and the LD properties

class LDWindowTest : public LogicalDevicesTest {
protected:
    // Every LD property put to a value that is no default.
    static void PutWindow(TSkalor& s) {
        // LDNumber and LDIndex are not put here: they select a device, and each test sets them
        // itself. The values are repeated in Expected, so change both together.
        Put(s, u"LDName", std::u16string(u"Окно"));
        Put(s, u"LDComNumber", int32_t{8});
        Put(s, u"LDBaudRate", int32_t{5});
        Put(s, u"LDInterface", int32_t{0});
        Put(s, u"LDRemotePort", int32_t{5000});
        Put(s, u"LDLocalPort", int32_t{5001});
        Put(s, u"LDRemoteHost", std::u16string(u"10.9.8.7"));
        Put(s, u"LDBroadcast", true);
        Put(s, u"LDSynchronize", true);
        Put(s, u"LDTimeout", int32_t{60});
        Put(s, u"LDTimeoutUDP", int32_t{800});
        Put(s, u"LDBroadcastPause", int32_t{20});
    }
    // The LD properties that are copied to and from a device, gathered so that one comparison
    // covers them all. The selectors LDNumber and LDIndex are left out.
    struct Window {
        std::u16string name, host;
        int32_t com, baud, iface, remote, local, timeout, udp, pause;
        bool broadcast, sync;
        friend bool operator==(const Window&, const Window&) = default;
        // GoogleTest finds this by argument-dependent lookup and prints the values of a failed
        // comparison instead of raw bytes.
        friend void PrintTo(const Window& w, std::ostream* os) {
            *os << "{\"" << ToUtf8(w.name) << "\", " << ToUtf8(w.host) << ", com " << w.com << ", baud " << w.baud
                << ", iface " << w.iface << ", ports " << w.remote << "/" << w.local << ", timeouts " << w.timeout
                << "/" << w.udp << "/" << w.pause << ", broadcast " << w.broadcast << ", sync " << w.sync << "}";
        }
    };
    static Window Read(TSkalor& s) {
        // Filled by position, so the order must follow the members of Window. Most of them are
        // int32_t, and two swapped lines would still compile.
        return {GetText(s, u"LDName"),         GetText(s, u"LDRemoteHost"),  GetLong(s, u"LDComNumber"),
                GetLong(s, u"LDBaudRate"),      GetLong(s, u"LDInterface"),   GetLong(s, u"LDRemotePort"),
                GetLong(s, u"LDLocalPort"),     GetLong(s, u"LDTimeout"),     GetLong(s, u"LDTimeoutUDP"),
                GetLong(s, u"LDBroadcastPause"), std::get<bool>(Get(s, u"LDBroadcast")),
                std::get<bool>(Get(s, u"LDSynchronize"))};
    }
    // The window PutWindow leaves after a trip through the list. The name is in its ANSI form
    // because a record holds it as a narrow string.
    static const Window& Expected() {
        static const Window w{ThroughAnsi(u"Окно"), u"10.9.8.7", 8, 5, 0, 5000, 5001, 60, 800, 20, true, true};
        return w;
    }
};

TEST_F(LDWindowTest, SetParamLDAndGetParamLDCopyEveryFieldButTheNumber) {
    auto s = WithDevices({3, 5}, 0);
    PutWindow(*s);
    Put(*s, u"LDNumber", int32_t{5});
    Record();
    EXPECT_EQ(Call(*s, u"SetParamLD"), 0);
    // SetParamLD changes the list in memory only; the registry gets it with the next save.
    EXPECT_TRUE(recorder.log.empty());
    Install(store);
    const TLDRec& d = s->LogicalDevices[1];
    EXPECT_EQ(d.Number, 5);
    EXPECT_EQ(d.ComNumber, 8);
    EXPECT_EQ(d.TimeoutBroadcast, 20);
    EXPECT_EQ(d.Broadcast, 1);

    // Back into the window from the list.
    s->SetDefaults();
    // Set after SetDefaults, so that the number asked for is the one GetParamLD looks up.
    s->LDNumber = 5;
    EXPECT_EQ(Call(*s, u"GetParamLD"), 0);
    EXPECT_EQ(Read(*s), Expected());
    EXPECT_EQ(s->LDNumber, 5);

    // SetParamLD re-sorts nothing, whatever it copies.
    s->LDNumber = 3;
    // The window still holds the values read from device 5. They go into device 3 without its
    // number, so the order by number stays valid without a sort.
    EXPECT_EQ(Call(*s, u"SetParamLD"), 0);
    EXPECT_EQ(Numbers(*s), (std::vector<int32_t>{3, 5}));
}

// Unlike GetParamLD, EnumLD looks up by position and reports the number it finds: position 1 of
// {3, 5} gives LDNumber 5. It needs no active device.
TEST_F(LDWindowTest, EnumLDCopiesByPositionAndSetsTheNumber) {
    auto s = WithDevices({3, 5}, -1);
    PutWindow(*s);
    s->LDNumber = 5;
    EXPECT_EQ(Call(*s, u"SetParamLD"), 0);
    s->SetDefaults();
    Put(*s, u"LDIndex", int32_t{1});
    EXPECT_EQ(Call(*s, u"EnumLD"), 0);
    EXPECT_EQ(Read(*s), Expected());
    EXPECT_EQ(GetLong(*s, u"LDNumber"), 5);
    EXPECT_EQ(s->ResultCode, 0);
}

TEST_F(LDWindowTest, UnknownNumberOrPositionChangesNothing) {
    auto s = WithDevices({3, 5}, -1);
    PutWindow(*s);
    // Taken after the puts; a failed call that reset or partly filled the window would no longer
    // match it.
    const Window put = Read(*s);
    const std::vector<TLDRec> before = s->LogicalDevices;
    struct Case {
        const char16_t* method;
        const char16_t* selector;
        int32_t value;
    };
    // Numbers that are not in the list, and positions just outside it: -1 below the first, 2
    // behind the last of two devices. INT32_MIN checks that a negative position is refused and not
    // used as a large unsigned index.
    const Case cases[] = {
        {u"GetParamLD", u"LDNumber", 4},  {u"SetParamLD", u"LDNumber", 4}, {u"SetActiveLD", u"LDNumber", 0},
        {u"DeleteLD", u"LDNumber", -1},   {u"EnumLD", u"LDIndex", -1},     {u"EnumLD", u"LDIndex", 2},
        {u"EnumLD", u"LDIndex", INT32_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.method) + " " + ToUtf8(c.selector) + " " + std::to_string(c.value));
        // The selector is not part of Window, so putting it does not disturb the comparison with
        // the snapshot.
        Put(*s, c.selector, c.value);
        s->ResultCode = 0;
        EXPECT_EQ(Call(*s, c.method), -10);
        EXPECT_EQ(s->ResultCode, -10);
        EXPECT_EQ(Read(*s), put);
        EXPECT_EQ(Numbers(*s), (std::vector<int32_t>{3, 5}));
        // The window holds ComNumber 8, so a SetParamLD that wrote to the first device in spite of
        // the error would show here.
        EXPECT_EQ(s->LogicalDevices[0].ComNumber, before[0].ComNumber);
        EXPECT_EQ(s->CurrentDevice, -1);
    }
}

// ---------------------------------------------------------------------------------------------------------
// SetActiveLD

TEST_F(LDWindowTest, SetActiveLDGivesTheLinkTheDevicesSettings) {
    auto s = WithDevices({3, 5}, -1);
    PutWindow(*s);
    s->LDNumber = 5;
    EXPECT_EQ(Call(*s, u"SetParamLD"), 0);
    s->Connected = 1;  // an open connection keeps its settings until the next Connect
    s->ResultCode = 77;
    EXPECT_EQ(Call(*s, u"SetActiveLD"), 0);
    EXPECT_EQ(s->ResultCode, 0);
    EXPECT_EQ(s->CurrentDevice, 1);
    // SetActiveLD also moves LDIndex to the device it found: number 5 is at position 1.
    EXPECT_EQ(s->LDIndex, 1);
    EXPECT_EQ(s->Connected, 1);
    // From here on the properties and fields of the link itself, not the LD ones, must hold the
    // values of the device.
    EXPECT_EQ(GetLong(*s, u"ComNumber"), 8);
    EXPECT_EQ(GetLong(*s, u"BaudRate"), 5);
    EXPECT_EQ(s->DeviceInterface, 0);
    EXPECT_EQ(s->RemotePort, 5000);
    EXPECT_EQ(s->LocalPort, 5001);
    EXPECT_EQ(s->RemoteHost, u"10.9.8.7");
    EXPECT_EQ(s->Broadcast, 1);
    EXPECT_EQ(s->Synchronize, 1);
    EXPECT_EQ(GetLong(*s, u"TimeOut"), 60);
    EXPECT_EQ(s->TimeoutUDP, 800);
    EXPECT_EQ(s->BroadcastPause, 20);
}

// Zero passes through the put, the list and the activation unchanged; only loading from the
// registry replaces it.
TEST_F(LDWindowTest, TimeoutZeroOfADeviceIsTakenAndReadsAsZero) {
    auto s = WithDevices({1}, -1);
    Put(*s, u"LDTimeout", int32_t{0});
    EXPECT_EQ(s->ParamOutOfRange, 0);
    EXPECT_EQ(GetLong(*s, u"LDTimeout"), 0);
    s->LDNumber = 1;
    EXPECT_EQ(Call(*s, u"SetParamLD"), 0);
    EXPECT_EQ(s->LogicalDevices[0].Timeout, 0);
    EXPECT_EQ(Call(*s, u"SetActiveLD"), 0);
    EXPECT_EQ(GetLong(*s, u"TimeOut"), 0);
}

// ---------------------------------------------------------------------------------------------------------
// Puts of the LD properties

struct PutCase {
    const char16_t* name;
    Value value;
    // True if the put must store the value; false if the old one must stay and ParamOutOfRange be
    // set.
    bool taken;
};

// Mostly the values on both sides of each limit. Zero is taken by LDTimeout and the two ports, but
// refused by LDComNumber, LDTimeoutUDP and LDBroadcastPause. LDIndex and LDNumber take any
// int32_t, since a wrong one is found out by the call that uses it. A host needs exactly four
// decimal parts of 0 to 255; 4294967296 is 2^32 and would wrap to 0 in 32-bit arithmetic, so it
// checks that overflow is not taken for a valid part.
const PutCase kPutCases[] = {
    {u"LDComNumber", int32_t{0}, false},
    {u"LDComNumber", int32_t{1}, true},
    {u"LDComNumber", int32_t{255}, true},
    {u"LDComNumber", int32_t{256}, false},
    {u"LDComNumber", int32_t{-1}, false},
    {u"LDBaudRate", int32_t{0}, true},
    {u"LDBaudRate", int32_t{6}, true},
    {u"LDBaudRate", int32_t{7}, false},
    {u"LDBaudRate", int32_t{INT32_MIN}, false},
    {u"LDInterface", int32_t{0}, true},
    {u"LDInterface", int32_t{1}, true},
    {u"LDInterface", int32_t{2}, false},
    {u"LDRemotePort", int32_t{0}, true},
    {u"LDRemotePort", int32_t{65535}, true},
    {u"LDRemotePort", int32_t{65536}, false},
    {u"LDRemotePort", int32_t{-1}, false},
    {u"LDLocalPort", int32_t{0}, true},
    {u"LDLocalPort", int32_t{65536}, false},
    {u"LDLocalPort", int32_t{INT32_MAX}, false},
    {u"LDTimeout", int32_t{0}, true},
    {u"LDTimeout", int32_t{255}, true},
    {u"LDTimeout", int32_t{256}, false},
    {u"LDTimeout", int32_t{-1}, false},
    {u"LDTimeoutUDP", int32_t{0}, false},
    {u"LDTimeoutUDP", int32_t{1}, true},
    {u"LDTimeoutUDP", int32_t{65535}, true},
    {u"LDTimeoutUDP", int32_t{65536}, false},
    {u"LDBroadcastPause", int32_t{0}, false},
    {u"LDBroadcastPause", int32_t{1}, true},
    {u"LDBroadcastPause", int32_t{65535}, true},
    {u"LDBroadcastPause", int32_t{65536}, false},
    {u"LDIndex", int32_t{INT32_MIN}, true},
    {u"LDIndex", int32_t{INT32_MAX}, true},
    {u"LDNumber", int32_t{-1}, true},
    {u"LDNumber", int32_t{INT32_MIN}, true},
    {u"LDName", std::u16string(u""), true},
    {u"LDName", std::u16string(u"Весы \"1\" / 2\r\n"), true},
    {u"LDRemoteHost", std::u16string(u"10.0.0.1"), true},
    {u"LDRemoteHost", std::u16string(u"255.255.255.255"), true},
    {u"LDRemoteHost", std::u16string(u"0.0.0.0"), true},
    {u"LDRemoteHost", std::u16string(u"192.168.1.300"), false},
    {u"LDRemoteHost", std::u16string(u"10.0.0"), false},
    {u"LDRemoteHost", std::u16string(u"a.b.c.d"), false},
    {u"LDRemoteHost", std::u16string(u"1.2.3.4.5"), false},
    {u"LDRemoteHost", std::u16string(u"1..3.4"), false},
    {u"LDRemoteHost", std::u16string(u"1.2.3."), false},
    {u"LDRemoteHost", std::u16string(u""), false},
    {u"LDRemoteHost", std::u16string(u"4294967296.0.0.1"), false},
    {u"LDRemoteHost", std::u16string(u"１.2.3.4"), false},  // a digit of another script
    {u"LDBroadcast", true, true},
    {u"LDBroadcast", false, true},
    {u"LDSynchronize", true, true},
    {u"LDSynchronize", false, true},
};

// Overload for property values; get_if gives a null pointer for another type, so an alternative
// not listed prints as "?" instead of throwing.
std::string Show(const Value& v) {
    if (auto i = std::get_if<int32_t>(&v)) return std::to_string(*i);
    if (auto b = std::get_if<bool>(&v)) return *b ? "true" : "false";
    if (auto t = std::get_if<std::u16string>(&v)) return "\"" + ToUtf8(*t) + "\"";
    return "?";
}

// One object serves the whole table, so a refused put must leave the last value an earlier row
// stored, not necessarily the default.
TEST_F(LogicalDevicesTest, LDPropertyPutsTakeTheirRangeAndArmOutOfRangeOtherwise) {
    auto s = Start();
    for (const PutCase& c : kPutCases) {
        SCOPED_TRACE(ToUtf8(c.name) + " := " + Show(c.value));
        // The flag stays set until something clears it; without this a refused row would make the
        // next accepted one fail.
        s->ParamOutOfRange = 0;
        // Read before the put, as it is what a refused put has to leave in place.
        const Value before = Get(*s, c.name);
        Put(*s, c.name, c.value);
        EXPECT_EQ(s->ParamOutOfRange, c.taken ? 0 : 1);
        // Variants compare by type as well as by value. A taken text must come back exactly as
        // put, quotes and line break included, without the ANSI conversion that a copy into the
        // list brings.
        EXPECT_EQ(Get(*s, c.name), c.taken ? c.value : before);
    }
    // LDCount cannot be put.
    EXPECT_EQ(PutValue(*s, test::MemberNamed(u"LDCount"), Value{int32_t{1}}), CallStatus::NoEntry);
}

TEST_F(LogicalDevicesTest, RefusedPutIsReportedByTheNextDeviceCommandOnly) {
    auto s = Start();
    Put(*s, u"LDRemoteHost", std::u16string(u"10.0.0"));
    // The refused address has three parts; the default stays, and the put itself raises no error.
    EXPECT_EQ(GetText(*s, u"LDRemoteHost"), u"192.168.0.202");
    EXPECT_EQ(Call(*s, u"GetCountLD"), 0);  // logical-device members do not report it
    s->Connected = 1;                        // the out-of-range gate comes before any exchange
    // The waiting out-of-range flag turns into the result -9 here, and reporting it clears the
    // flag.
    EXPECT_EQ(Call(*s, u"GetDeviceMetrics"), -9);
    EXPECT_EQ(s->ParamOutOfRange, 0);
    // The flag was set by hand with no link behind it, so it is taken back before the object is
    // destroyed.
    s->Connected = 0;
}

}  // namespace
}  // namespace skalor
