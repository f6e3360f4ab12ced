// Connect, Disconnect and the common pattern of device members, against the scripted serial line.
#include <gtest/gtest.h>

#include "driver/member_table.h"
#include "driver/result_codes.h"
#include "link/registry_keys.h"
#include "tests/support/driver_line.h"
#include "tests/support/member_calls.h"

namespace skalor {
namespace {

using test::Bytes;
using test::WithLrc;

// Each test gets a new fixture, scripts its exchanges with Serve and then checks results, object
// state and the bytes written. A scripted request starts with 0x02 and a length, a scripted answer
// with its length. The length counts the command code and all that follows it: 06 15, four
// password digits and one data byte make 6. The closing check byte is in neither script; it shows
// up only in the Input and Output traces.
class ConnectionTest : public ::testing::Test, protected test::DriverOnLine {
protected:
    // Through the member table, as a client does.
    void Connect() {
        ServeConnect();
        ASSERT_EQ(test::Call(object, u"Connect"), 0);
        // Drops the bytes of the connecting exchanges, so a later check for empty writes speaks
        // only of the command under test.
        line.writes.clear();
    }
    // "0061", the default administrator password.
    static std::string Admin() { return "0061"; }
};

TEST_F(ConnectionTest, ConnectReadsMetricsAndStatus) {
    // The two digit characters become the high and low byte of FirmwareVersion: '3' and '1' give
    // 0x301, which reads as the text 3.1.
    ServeConnect('3', '1');
    EXPECT_EQ(test::Call(object, u"Connect"), 0);
    // The message after << is evaluated only when the check fails, so front() is never called on
    // an empty list.
    EXPECT_TRUE(line.mismatches.empty()) << line.mismatches.front();
    EXPECT_EQ(test::GetBool(object, u"Connected"), true);
    EXPECT_EQ(object.FirmwareVersion, 0x301);
    EXPECT_EQ(test::GetText(object, u"VersionSk"), u"3.1");
    EXPECT_EQ(test::GetLong(object, u"UMajorType"), 1);
    EXPECT_EQ(test::GetLong(object, u"UMinorProtocolVersion"), 4);
    EXPECT_EQ(test::GetText(object, u"UDescription"), u"SCALE");
    // Major version 1 in the high byte and minor version 4 in the low byte give 0x104.
    EXPECT_EQ(object.ProtocolVersion(), 0x104);
    // The commands of Connect leave no traces behind.
    EXPECT_EQ(test::GetText(object, u"Input"), u"");
    EXPECT_EQ(test::GetText(object, u"Output"), u"");
    EXPECT_EQ(line.baud, 9600u);
    EXPECT_EQ(line.openedCom, 3);
}

// Some status errors still count as a working connection: 165 and 168 give result 0, not the error
// itself, while 120 and 152 turn into -1 and undo the connection.
TEST_F(ConnectionTest, ConnectOutcomesByStatusAnswer) {
    struct Case {
        uint8_t statusError;
        int32_t result;
    } cases[] = {{0, 0}, {165, 0}, {168, 0}, {120, -1}, {152, -1}};
    for (const Case& c : cases) {
        // A failed Connect may leave scripted exchanges unused; they must not be matched in the
        // next round.
        line.script.clear();
        ServeConnect('2', '5', c.statusError);
        EXPECT_EQ(test::Call(object, u"Connect"), c.result) << int(c.statusError);
        EXPECT_EQ(object.ResultCode, c.result);
        EXPECT_EQ(object.Connected, c.result == 0);
        // The rounds share one object, so order matters: the 120 case runs after a successful one
        // that left 0x205, and the 0 shows that a failed Connect resets the version.
        EXPECT_EQ(object.FirmwareVersion, c.result == 0 ? 0x205 : 0) << int(c.statusError);
        EXPECT_EQ(line.open, c.result == 0) << "a failed Connect closes the port";
    }
}

TEST_F(ConnectionTest, ConnectFailsWhenTheDeviceIsSilentOrRefusesMetrics) {
    // Silence: every attempt of the link times out on the fake clock.
    EXPECT_EQ(test::Call(object, u"Connect"), -1);
    EXPECT_FALSE(object.Connected);
    EXPECT_FALSE(line.open);

    // Here the device does answer, but with error 0x78 (120) to the metrics request; the caller
    // still gets the general -1, not 120.
    Serve(Bytes({0x02, 0x01, 0xFC}), Bytes({0x02, 0xFC, 0x78}));
    EXPECT_EQ(test::Call(object, u"Connect"), -1);
    EXPECT_EQ(std::u16string(ResultCodeText(object.ResultCode)), u"Нет связи");
}

TEST_F(ConnectionTest, ConnectGivesTheOpenFailure) {
    // Unlike a failed exchange, a port that can't be opened keeps its own code: -3 when it is not
    // found, -2 when access is denied.
    line.openKind = platform::SerialOpenResult::NotFound;
    EXPECT_EQ(test::Call(object, u"Connect"), -3);
    line.openKind = platform::SerialOpenResult::AccessDenied;
    EXPECT_EQ(test::Call(object, u"Connect"), -2);
    EXPECT_TRUE(line.writes.empty());
    EXPECT_FALSE(object.Connected);
}

TEST_F(ConnectionTest, ADeviceOfAnotherTypeAnswersOnlyMetrics) {
    Serve(Bytes({0x02, 0x01, 0xFC}), Metrics(2, 1));
    EXPECT_EQ(test::Call(object, u"Connect"), 0);
    // The three writes all belong to the metrics exchange; a status request would add to them.
    EXPECT_EQ(line.writes.size(), 3u) << "no status request to a foreign device";
    line.writes.clear();
    // The type test comes before any exchange, so -18 is returned with nothing written, although
    // the object counts as connected.
    EXPECT_EQ(test::Call(object, u"GetSkStatus"), -18);
    EXPECT_EQ(test::Call(object, u"GetExchangeParam"), -18);
    EXPECT_TRUE(line.writes.empty());
    EXPECT_EQ(std::u16string(ResultCodeText(-18)), u"Неверный тип устройства");
    // Reading the metrics is exempt from the type test; otherwise the stored type could not be
    // refreshed while connected.
    Serve(Bytes({0x02, 0x01, 0xFC}), Metrics(2, 1));
    EXPECT_EQ(test::Call(object, u"GetDeviceMetrics"), 0);
}

TEST_F(ConnectionTest, AMetricsAnswerOfAnotherTypeClosesTheGate) {
    Connect();
    // The type test follows the latest metrics, not those seen by Connect, and a difference in the
    // second type number alone is enough to fail it.
    Serve(Bytes({0x02, 0x01, 0xFC}), Metrics(1, 2));
    EXPECT_EQ(test::Call(object, u"GetDeviceMetrics"), 0);
    line.writes.clear();
    EXPECT_EQ(test::Call(object, u"GetSkStatus"), -18);
    EXPECT_TRUE(line.writes.empty());
}

TEST_F(ConnectionTest, NotConnectedAnswersWithoutTouchingTheLink) {
    test::Put(object, u"BaudRate", int32_t{9});  // pending until a member passes the connection test
    for (const char16_t* name : {u"GetDeviceMetrics", u"GetSkStatus", u"GetExchangeParam", u"SetExchangeParam",
                                 u"SetPassword"}) {
        EXPECT_EQ(test::Call(object, name), -20) << std::string(name, name + 3);
    }
    EXPECT_EQ(test::GetText(object, u"ResultCodeDescription"), u"Соединение не установлено");
    EXPECT_TRUE(line.writes.empty());
    EXPECT_EQ(line.opens, 0);
    // The connection test runs before the range test, so none of the five calls has used up the
    // pending flag.
    EXPECT_TRUE(object.ParamOutOfRange);
}

TEST_F(ConnectionTest, AnOutOfRangePutIsReportedOnceByTheNextCommand) {
    Connect();
    test::Put(object, u"BaudRate", int32_t{7});
    // Index 7 is one above the highest accepted value, 6; the previous index 2, which stands for
    // 9600 baud, stays.
    EXPECT_EQ(test::GetLong(object, u"BaudRate"), 2) << "nothing stored";
    EXPECT_EQ(test::Call(object, u"GetExchangeParam"), -9);
    EXPECT_TRUE(line.writes.empty());
    EXPECT_EQ(test::GetText(object, u"ResultCodeDescription"), u"Параметр вне диапазона");
    // The refused call cleared the flag, so this one reaches the device. Its answer carries error
    // 0, speed index 2 and timeout 0xFA, which is 250.
    Serve(Bytes({0x02, 0x06, 0x15}) + Admin() + Bytes({0}), Bytes({0x04, 0x15, 0x00, 0x02, 0xFA}));
    EXPECT_EQ(test::Call(object, u"GetExchangeParam"), 0);
}

TEST_F(ConnectionTest, APendingOutOfRangePutFailsConnect) {
    test::Put(object, u"Password", int32_t{10000});
    // A valid answer is ready, so Connect would get past the metrics if the pending flag did not
    // stop it first.
    Serve(Bytes({0x02, 0x01, 0xFC}), Metrics(1, 1));
    EXPECT_EQ(test::Call(object, u"Connect"), -1);
    EXPECT_TRUE(line.writes.empty()) << "GetDeviceMetrics reports -9 without an exchange";
    // The flag is spent even though Connect itself reports -1 and not -9.
    EXPECT_FALSE(object.ParamOutOfRange);
}

// Lower limits differ between similar members: TimeOut takes 0 but TimeoutUDP starts at 1, and
// ComNumber starts at 1 while PortNumber has no refused 0 here. Password2 is text of exactly four
// characters, and RemoteHost needs four plain decimal parts of at most 255.
TEST_F(ConnectionTest, PutRanges) {
    struct Case {
        const char16_t* name;
        Value value;
        bool taken;
    } cases[] = {
        {u"BaudRate", int32_t{0}, true},     {u"BaudRate", int32_t{6}, true},     {u"BaudRate", int32_t{-1}, false},
        {u"ComNumber", int32_t{255}, true},  {u"ComNumber", int32_t{0}, false},   {u"ComNumber", int32_t{256}, false},
        {u"TimeOut", int32_t{255}, true},    {u"TimeOut", int32_t{0}, true},      {u"TimeOut", int32_t{256}, false},
        {u"PortNumber", int32_t{255}, true}, {u"PortNumber", int32_t{256}, false},
        {u"Password", int32_t{9999}, true},  {u"Password", int32_t{-1}, false},   {u"Password", int32_t{10000}, false},
        {u"NewPassword", int32_t{0}, true},  {u"NewPassword", int32_t{12345}, false},
        {u"Password2", std::u16string(u"1234"), true}, {u"Password2", std::u16string(u"123"), false},
        {u"Password2", std::u16string(u"12345"), false},
        {u"DeviceInterface", int32_t{1}, true}, {u"DeviceInterface", int32_t{2}, false},
        {u"RemoteHost", std::u16string(u"10.0.0.1"), true}, {u"RemoteHost", std::u16string(u"10.0.0"), false},
        {u"RemoteHost", std::u16string(u"10.0.0.256"), false}, {u"RemoteHost", std::u16string(u"10..0.1"), false},
        {u"RemoteHost", std::u16string(u"10.0.0.1.5"), false}, {u"RemoteHost", std::u16string(u"a.b.c.d"), false},
        {u"RemoteHost", std::u16string(u" 10.0.0.1"), false}, {u"RemoteHost", std::u16string(u"0x0A.0.0.1"), false},
        {u"RemotePort", int32_t{65535}, true}, {u"RemotePort", int32_t{65536}, false},
        {u"LocalPort", int32_t{0}, true},      {u"LocalPort", int32_t{-1}, false},
        {u"TimeoutUDP", int32_t{0}, false},    {u"TimeoutUDP", int32_t{65535}, true},
        {u"BroadcastPause", int32_t{0}, false}, {u"BroadcastPause", int32_t{1}, true},
    };
    for (const Case& c : cases) {
        // The flag stays set until a command reports it, so without this reset one refused value
        // would make all later cases look refused.
        object.ParamOutOfRange = 0;
        test::Put(object, c.name, c.value);
        // The label is the first six characters of the name, so a name added to the table needs at
        // least six.
        EXPECT_EQ(object.ParamOutOfRange == 0, c.taken) << std::string(c.name, c.name + 6);
    }
}

TEST_F(ConnectionTest, TimeOutZeroReadsZeroAndWaits256) {
    test::Put(object, u"TimeOut", int32_t{0});
    EXPECT_EQ(test::GetLong(object, u"TimeOut"), 0);
    // Zero is stored as 256 and turned back on reading, so code that uses the field directly sees
    // 256 and clients see 0.
    EXPECT_EQ(object.TimeOut, 256);
    Connect();
    EXPECT_EQ(line.timeouts.readInterval, 256u);
    // The device gets the byte 0 for it.
    Serve(Bytes({0x02, 0x08, 0x14}) + Admin() + Bytes({0, 2, 0}), Bytes({0x02, 0x14, 0x00}));
    EXPECT_EQ(test::Call(object, u"SetExchangeParam"), 0);
    EXPECT_TRUE(line.mismatches.empty()) << line.mismatches.front();
    // The successful command reopened the link, and the wait is still 256 although the byte sent
    // was 0.
    EXPECT_EQ(line.timeouts.readInterval, 256u);
}

TEST_F(ConnectionTest, ALogicalDeviceTimeoutOfZeroWaits256) {
    object.LDNumber = object.LogicalDevices.front().Number;
    // The order matters: GetParamLD loads the record chosen by LDNumber into the LD fields, the
    // Put changes one of them, SetParamLD stores the record, and SetActiveLD copies it to the link
    // settings.
    ASSERT_EQ(object.GetParamLD(), 0);
    test::Put(object, u"LDTimeout", int32_t{0});
    ASSERT_FALSE(object.ParamOutOfRange);
    ASSERT_EQ(object.SetParamLD(), 0);
    ASSERT_EQ(object.SetActiveLD(), 0);
    // Set after SetActiveLD, which brings in the logical device's own settings; the scripted line
    // is a serial one.
    object.DeviceInterface = 0;
    EXPECT_EQ(test::GetLong(object, u"TimeOut"), 0);
    Connect();
    EXPECT_EQ(line.timeouts.readInterval, 256u);
}

TEST_F(ConnectionTest, GetExchangeParamStoresWhatTheDeviceSays) {
    Connect();
    test::Put(object, u"PortNumber", int32_t{3});
    Serve(Bytes({0x02, 0x06, 0x15}) + Admin() + Bytes({3}), Bytes({0x04, 0x15, 0x00, 0x04, 0x00}));
    EXPECT_EQ(test::Call(object, u"GetExchangeParam"), 0);
    EXPECT_TRUE(line.mismatches.empty()) << line.mismatches.front();
    EXPECT_EQ(test::GetLong(object, u"BaudRate"), 4);
    EXPECT_EQ(test::GetLong(object, u"TimeOut"), 0);
    // The last byte is the XOR of everything after the leading 02: 06, 15, 30, 30, 36, 31 and 03
    // give 17. The answer's 04, 15, 00, 04 and 00 give 15.
    EXPECT_EQ(test::GetText(object, u"Input"), u"02 06 15 30 30 36 31 03 17 ");
    EXPECT_EQ(test::GetText(object, u"Output"), u"02 04 15 00 04 00 15 ");

    // An error answer changes nothing.
    Serve(Bytes({0x02, 0x06, 0x15}) + Admin() + Bytes({3}), Bytes({0x04, 0x15, 0x7C, 0x01, 0x01}));
    // The error byte 0x7C becomes the result, 124, and the 01 01 after it is not taken as speed
    // and timeout.
    EXPECT_EQ(test::Call(object, u"GetExchangeParam"), 124);
    EXPECT_EQ(object.BaudRate, 4);
}

TEST_F(ConnectionTest, ASpeedIndexAboveTheTableIsKeptButNeverUsed) {
    Connect();
    // A client's Put of 9 would be refused, but the device's answer is stored without that range
    // test, so opening the port has to check the index again.
    Serve(Bytes({0x02, 0x06, 0x15}) + Admin() + Bytes({0}), Bytes({0x04, 0x15, 0x00, 0x09, 0x32}));
    EXPECT_EQ(test::Call(object, u"GetExchangeParam"), 0);
    EXPECT_EQ(object.BaudRate, 9);
    // Reopening refuses the index instead of reading past the speed table.
    EXPECT_EQ(test::Call(object, u"Connect"), -1);
    EXPECT_FALSE(object.Connected);
}

TEST_F(ConnectionTest, SetExchangeParamReopensTheLinkAndRemembersTheSpeed) {
    Connect();
    const int opens = line.opens;
    test::Put(object, u"BaudRate", int32_t{6});
    test::Put(object, u"TimeOut", int32_t{100});
    test::Put(object, u"PortNumber", int32_t{1});
    // The data bytes are port number, speed index and timeout, in that order.
    Serve(Bytes({0x02, 0x08, 0x14}) + Admin() + Bytes({1, 6, 100}), Bytes({0x02, 0x14, 0x00}));
    EXPECT_EQ(test::Call(object, u"SetExchangeParam"), 0);
    EXPECT_TRUE(line.mismatches.empty()) << line.mismatches.front();
    // The device has accepted new settings, so the link is opened once more with them; index 6
    // gives 115200 baud.
    EXPECT_EQ(line.opens, opens + 1);
    EXPECT_EQ(line.baud, 115200u);
    EXPECT_EQ(line.timeouts.readInterval, 100u);
    EXPECT_EQ(std::get<uint32_t>(store.At(kParamKey).values.at(u"baudrate").second), 6u);

    // Refused by the device: the link stays as it is.
    test::Put(object, u"BaudRate", int32_t{0});
    Serve(Bytes({0x02, 0x08, 0x14}) + Admin() + Bytes({1, 0, 100}), Bytes({0x02, 0x14, 0x7C}));
    EXPECT_EQ(test::Call(object, u"SetExchangeParam"), 124);
    // The object was given index 0, but the open link keeps the old speed because the device,
    // still using it, answered 0x7C.
    EXPECT_EQ(line.baud, 115200u);
}

TEST_F(ConnectionTest, PasswordFieldsByCommandKind) {
    Connect();
    test::Put(object, u"Password", int32_t{7});
    test::Put(object, u"NewPassword", int32_t{42});
    // The current password goes first, then the new one, each as four digits; with the command
    // code that makes length 9.
    Serve(Bytes({0x02, 0x09, 0x16}) + "0007" + "0042", Bytes({0x02, 0x16, 0x00}));
    EXPECT_EQ(test::Call(object, u"SetPassword"), 0);
    EXPECT_EQ(object.Password, 7) << "the client changes Password itself";
    // No password for the status, the operator's for the operator commands.
    Serve(Bytes({0x02, 0x01, 0x13}), Bytes({0x02, 0x13, 0x00}));
    EXPECT_EQ(object.RunCommand(0x13), 0);
    test::Put(object, u"Password2", std::u16string(u"4321"));
    Serve(Bytes({0x02, 0x05, 0x30}) + "4321", Bytes({0x02, 0x30, 0x00}));
    EXPECT_EQ(object.RunCommand(0x30), 0);
    // Extra data follow the password unchanged: one code byte, four digits and two data bytes make
    // length 7.
    Serve(Bytes({0x02, 0x07, 0x32}) + "4321" + Bytes({0x10, 0x27}), Bytes({0x02, 0x32, 0x00}));
    EXPECT_EQ(object.RunCommand(0x32, Bytes({0x10, 0x27})), 0);
    EXPECT_TRUE(line.mismatches.empty()) << line.mismatches.front();
}

TEST_F(ConnectionTest, FormatPasswordPadsToFourDigits) {
    // Leading zeros are kept because the frame carries the password as a field of four characters.
    EXPECT_EQ(TSkalor::FormatPassword(0), "0000");
    EXPECT_EQ(TSkalor::FormatPassword(61), "0061");
    EXPECT_EQ(TSkalor::FormatPassword(9999), "9999");
}

TEST_F(ConnectionTest, DisconnectAlwaysSucceeds) {
    // Without a connection this still gives 0, whereas other commands give -20.
    EXPECT_EQ(test::Call(object, u"Disconnect"), 0);
    Connect();
    Serve(Bytes({0x02, 0x01, 0x11}), Bytes({0x02, 0x11, 0x7A}));
    EXPECT_EQ(test::Call(object, u"GetSkStatus"), 122);
    EXPECT_EQ(test::Call(object, u"Disconnect"), 0);
    // The 122 (0x7A) left by the failed command is replaced, and the traces of that exchange go
    // too.
    EXPECT_EQ(object.ResultCode, 0);
    EXPECT_EQ(test::GetText(object, u"ResultCodeDescription"), u"Ошибок нет");
    EXPECT_EQ(test::GetText(object, u"Input"), u"");
    EXPECT_FALSE(line.open);
    EXPECT_EQ(test::Call(object, u"GetSkStatus"), -20);
}

TEST_F(ConnectionTest, DescriptionWithoutTrailingZeros) {
    EXPECT_EQ(test::GetText(object, u"UDescription"), u"");
    Connect();
    // The length is given explicitly because a plain literal would end at the inner zero. That
    // zero must survive in the text; only zeros at the end are cut.
    std::string described = Metrics(1, 1, std::string("AB\0C", 4));
    Serve(Bytes({0x02, 0x01, 0xFC}), described);
    EXPECT_EQ(test::Call(object, u"GetDeviceMetrics"), 0);
    EXPECT_EQ(test::GetText(object, u"UDescription"), std::u16string(u"AB\0C", 4));
    // A short answer leaves zeros behind.
    Serve(Bytes({0x02, 0x01, 0xFC}), Bytes({0x04, 0xFC, 0x00, 0x01, 0x01}));
    EXPECT_EQ(test::Call(object, u"GetDeviceMetrics"), 0);
    EXPECT_EQ(test::GetText(object, u"UDescription"), u"");
    // The answer ends after the two type bytes, so the fields it lacks become zero instead of
    // keeping the values of the previous answer.
    EXPECT_EQ(test::GetLong(object, u"UMajorProtocolVersion"), 0);
}

TEST_F(ConnectionTest, ConnectChecksTheActiveLogicalDevice) {
    // The active device's settings as link settings, on the serial port.
    object.LDNumber = object.LogicalDevices.front().Number;
    // GetParamLD must come before the changes, as it fills the LD fields from the stored record,
    // and SetParamLD must store them before SetActiveLD copies them.
    object.GetParamLD();
    object.LDInterface = 0;
    object.LDComNumber = 3;
    object.SetParamLD();
    object.SetActiveLD();
    Connect();
    EXPECT_EQ(object.CurrentDevice, 0);

    // One link setting now differs from the active device's record, so the next Connect drops the
    // match and sets CurrentDevice to -1. RemotePort counts here even though the link is serial.
    test::Put(object, u"RemotePort", int32_t{1112});
    ServeConnect();
    EXPECT_EQ(test::Call(object, u"Connect"), 0);
    EXPECT_EQ(object.CurrentDevice, -1);
    EXPECT_EQ(object.ResultCode, 0) << "the check keeps Connect's result";
}

TEST_F(ConnectionTest, ActivatingADeviceWhileConnectedKeepsTheLink) {
    Connect();
    object.LDNumber = object.LogicalDevices.front().Number;
    object.GetParamLD();
    object.LDComNumber = 9;
    object.SetParamLD();
    EXPECT_EQ(object.SetActiveLD(), 0);
    EXPECT_TRUE(object.Connected);
    // Activation changes the settings only: ComNumber is already 9 while the open link stays on
    // port 3.
    EXPECT_EQ(line.openedCom, 3);
    EXPECT_EQ(object.ComNumber, 9);
}

TEST_F(ConnectionTest, AnAnswerForAnotherCommandOrTooShortIsNotDecoded) {
    Connect();
    const auto metrics = object.DeviceMetrics;
    // Length 1 covers the command code alone, without even an error byte, so the stored metrics
    // must stay as they were.
    Serve(Bytes({0x02, 0x01, 0xFC}), Bytes({0x01, 0xFC}));
    object.GetDeviceMetrics();
    EXPECT_EQ(object.DeviceMetrics, metrics);
}

}  // namespace
}  // namespace skalor
