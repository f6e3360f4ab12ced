// skalorctl end to end: the built program as a child process, against the simulated scale on a
// pseudo-terminal, with its settings in a file of the test's own.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "driver/member_table.h"
#include "driver/result_codes.h"
#include "link/registry_keys.h"
#include "platform/codepage.h"
#include "platform/settings_store.h"
#include "sim/hex.h"
#include "sim/serial_sim.h"
#include "tests/support/ctl_run.h"
#include "tests/support/test_env.h"

namespace skalor {
namespace {

using test::CtlRun;
using test::RunCtl;

// Runs skalorctl as a child process and checks its exit status, its two output streams, the
// settings file it leaves and the state of the simulated scale. A test prepares the model, passes
// a list of steps to Ctl and compares the output line by line: a method prints its result code, a
// step ending in ? prints a property, and an accepted assignment prints nothing. Refusals by the
// scale or the driver are result codes under exit status 0. Status 1 stands for a failed start, 2
// for wrong arguments or steps and 3 for a method that is not built. Steps of one run share one
// driver object; a later run keeps only what the settings file or the scale holds.
constexpr int kCom = 5;
const std::string kPort = std::to_string(kCom);

// The child prints UTF-8 while the driver's own texts are UTF-16, so expected output built from
// ResultCodeText or a member name passes through here.
std::string Utf8(std::u16string_view text) { return platform::ToUtf8(std::u16string(text)); }

// The first method whose behaviour is not built yet: Beep while nothing binds it, else another one.
const Member* UnbuiltMethod() {
    const Member* beep = FindMember(u"Beep");
    if (beep && beep->binding == nullptr) return beep;
    for (const Member& m : Members()) {
        if (m.isMethod && m.binding == nullptr) return &m;
    }
    // Null means that every method has a binding; the test using this then skips itself.
    return nullptr;
}

// The members are initialised in the order of their declaration, not of the constructor's list.
// sim has to stay ahead of port, which takes the path of the simulator's pseudo-terminal for
// SKALOR_COM5.
class SkalorctlEndToEnd : public ::testing::Test {
protected:
    SkalorctlEndToEnd()
        : settings(test::TempPath("skalorctl-settings") + ".reg"),
          port("SKALOR_COM" + kPort, sim.SlavePath()),
          // Should a run miss --settings, it still never touches the user's own store.
          fallback("SKALOR_SETTINGS", test::TempPath("skalorctl-default") + ".reg") {
        sim.Start();
    }
    // The error_code overloads keep the destructor from throwing, for instance when a run created
    // neither the settings file nor its lock file.
    ~SkalorctlEndToEnd() override {
        std::error_code ec;
        std::filesystem::remove(settings, ec);
        std::filesystem::remove(settings + ".lock", ec);
    }

    // Puts the test's own settings file in front of the steps. The list is taken by value because
    // it is changed here. Tests about the options themselves call RunCtl directly, since a second
    // --settings would get in their way.
    CtlRun Ctl(std::vector<std::string> steps) {
        steps.insert(steps.begin(), {"--settings", settings});
        return RunCtl(steps);
    }

    // A value the run left in the Param key of the settings file.
    std::optional<uint32_t> ParamDword(const std::u16string& name) {
        auto key = platform::CreateFileSettingsStore(settings)->Open(kParamKey, false);
        uint32_t v = 0;
        // An absent key or value gives nullopt and not 0, so a test expecting 0, as for Interface,
        // passes only if the run really stored a zero.
        if (!key || key->ReadDword(name, v) != platform::ReadStatus::Ok) return std::nullopt;
        return v;
    }

    // A run that gets as far as a driver object writes its settings at shut-down, so the file's
    // existence tells whether one was created.
    bool SettingsWritten() const { return std::filesystem::exists(settings); }

    sim::SerialSim sim;
    std::string settings;
    test::ScopedEnv port;
    test::ScopedEnv fallback;
};

TEST_F(SkalorctlEndToEnd, ConnectReadsMetricsAndStatusOverTheSerialLink) {
    // The scale holds its description in Windows-1251 and the run must print it as UTF-8, so this
    // covers the conversion through the whole chain.
    sim.Model().SetDescription(platform::ToCp1251(u"Весы ВР-15"));
    // Two names are in lower case on purpose: the lookup ignores case, and the output shows the
    // declared spelling, Connect and UDescription.
    const auto run = Ctl({"DeviceInterface=0", "ComNumber=" + kPort, "connect", "GetDeviceMetrics", "udescription?",
                          "UMajorType?", "GetSkStatus", "VersionSk?", "ResultCode?", "ResultCodeDescription?",
                          "Input?", "Output?", "Disconnect"});

    // The status answer as the receive trace shows it: STX, L, command, error, the record, the check byte.
    const sim::StatusRecord status = sim.Model().Status();
    // L counts the command, the error byte and the record, hence 2 plus the record's size. STX, L
    // itself and the check byte are not part of it.
    sim::Bytes answer{0x02, static_cast<uint8_t>(2 + status.size()), 0x11, 0x00};
    answer.insert(answer.end(), status.begin(), status.end());
    uint8_t lrc = 0;
    // The check byte is the XOR of everything after STX, so the loop starts at 1. In the request
    // 02 01 11 10 it is 01 xor 11, which is 10.
    for (size_t i = 1; i < answer.size(); ++i) lrc ^= answer[i];
    answer.push_back(lrc);

    EXPECT_EQ(run.status, 0) << run.err;
    // Input holds the bytes sent to the scale and Output the bytes received from it. Both end in a
    // space, which belongs to the expected text.
    EXPECT_EQ(run.out, "Connect: 0\n"
                       "GetDeviceMetrics: 0\n"
                       "UDescription: Весы ВР-15\n"
                       "UMajorType: 1\n"
                       "GetSkStatus: 0\n"
                       "VersionSk: 3.1\n"
                       "ResultCode: 0\n"
                       "ResultCodeDescription: Ошибок нет\n"
                       "Input: 02 01 11 10 \n"
                       "Output: " + sim::ToHex(answer) + " \n"
                       "Disconnect: 0\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(sim.Model().RequestCount(0xFC), 2u);  // Connect's own and the step's
}

TEST_F(SkalorctlEndToEnd, ExchangeParametersThroughTheScale) {
    // Port 1 gets values that differ from those written to port 2 later, so a read or write of the
    // wrong port shows up in the output or in the model.
    sim.Model().SetExchangeParams(1, {4, 100});
    // The first GetExchangeParam overwrites BaudRate and TimeOut in the object, so the values for
    // port 2 have to be assigned after it. The second one reads port 2 back from the scale.
    const auto run = Ctl({"DeviceInterface=0", "ComNumber=" + kPort, "Connect", "PortNumber=1", "GetExchangeParam",
                          "BaudRate?", "TimeOut?", "PortNumber=2", "BaudRate=5", "TimeOut=120", "SetExchangeParam",
                          "ResultCodeDescription?", "GetExchangeParam", "BaudRate?", "TimeOut?", "Disconnect"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Connect: 0\n"
                       "GetExchangeParam: 0\n"
                       "BaudRate: 4\n"
                       "TimeOut: 100\n"
                       "SetExchangeParam: 0\n"
                       "ResultCodeDescription: Ошибок нет\n"
                       "GetExchangeParam: 0\n"  // the link follows the new speed; the scale serves at any
                       "BaudRate: 5\n"
                       "TimeOut: 120\n"
                       "Disconnect: 0\n");
    // Both ports are checked in the model: port 2 took the new pair and port 1 kept its own.
    EXPECT_EQ(sim.Model().GetExchangeParams(2), (sim::ExchangeParams{5, 120}));
    EXPECT_EQ(sim.Model().GetExchangeParams(1), (sim::ExchangeParams{4, 100}));
    // The new speed and timeout also became the link's settings, and shut-down stored them in the
    // Param key.
    EXPECT_EQ(ParamDword(u"Baudrate"), 5u);
    EXPECT_EQ(ParamDword(u"Timeout"), 120u);
}

TEST_F(SkalorctlEndToEnd, ARefusedSetExchangeParamIsAResultCode) {
    // The model answers command 0x14 with error 124. Connect does not use that command and still
    // succeeds.
    sim.Model().SetForcedError(0x14, 124);
    const auto run = Ctl({"DeviceInterface=0", "ComNumber=" + kPort, "Connect", "BaudRate=6", "SetExchangeParam",
                          "ResultCodeDescription?"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Connect: 0\nSetExchangeParam: 124\nResultCodeDescription: " + Utf8(ResultCodeText(124)) +
                           "\n");
    // The refused write left port 0 with the pair the model started with. The run names no
    // PortNumber, so port 0 is the one addressed.
    EXPECT_EQ(sim.Model().GetExchangeParams(0), (sim::ExchangeParams{2, 250}));
}

TEST_F(SkalorctlEndToEnd, NewPasswordIsInForceAtOnce) {
    // SetPassword sends NewPassword but leaves the object's Password as it was. The next command
    // therefore goes out with the old one and gets 122, until the step Password=1234 brings the
    // two sides together.
    const auto run = Ctl({"DeviceInterface=0", "ComNumber=" + kPort, "Connect", "NewPassword=1234", "SetPassword",
                          "GetExchangeParam", "ResultCode?", "ResultCodeDescription?", "Password=1234",
                          "GetExchangeParam", "ResultCodeDescription?", "Disconnect"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Connect: 0\n"
                       "SetPassword: 0\n"
                       "GetExchangeParam: 122\n"
                       "ResultCode: 122\n"
                       "ResultCodeDescription: Неверный пароль\n"
                       "GetExchangeParam: 0\n"
                       "ResultCodeDescription: Ошибок нет\n"
                       "Disconnect: 0\n");
    EXPECT_EQ(sim.Model().AdminPassword(), "1234");
}

TEST_F(SkalorctlEndToEnd, ACommandWithoutConnectIsRefusedByTheDriver) {
    // No link settings are given because none are needed: the driver answers -20 itself, and the
    // request count below shows that the scale heard nothing.
    const auto run = Ctl({"GetDeviceMetrics", "ResultCode?", "ResultCodeDescription?", "Connected?"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "GetDeviceMetrics: -20\n"
                       "ResultCode: -20\n"
                       "ResultCodeDescription: Соединение не установлено\n"
                       "Connected: false\n");
    EXPECT_EQ(sim.Model().RequestCount(0xFC), 0u);
}

TEST_F(SkalorctlEndToEnd, ASilentScaleIsAResultCodeNotAnExitStatus) {
    sim.Device().SetSilent(true);
    const auto started = std::chrono::steady_clock::now();
    // TimeOut=50 keeps the wait for the silent scale short. Connect fails with -1, and the steps
    // after it still run and report the state.
    const auto run = Ctl({"DeviceInterface=0", "ComNumber=" + kPort, "TimeOut=50", "Connect", "ResultCode?",
                          "ResultCodeDescription?", "Connected?"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Connect: -1\nResultCode: -1\nResultCodeDescription: " + Utf8(ResultCodeText(-1)) +
                           "\nConnected: false\n");
    // A loose upper bound: it catches a run that hangs and leaves a slow machine plenty of room.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST_F(SkalorctlEndToEnd, AWrongStepStopsEverythingBeforeItRuns) {
    // Each case begins with a valid step and ends with the wrong one. If steps were carried out
    // while being checked, the valid one would already have created the driver object.
    const struct {
        std::vector<std::string> steps;
        const char* message;
    } cases[] = {
        {{"ComNumber=3", "NoSuchMember"}, "no member named 'NoSuchMember'"},
        {{"ComNumber=3", "ComNumber=abc"}, "ComNumber takes a long integer"},
        {{"ComNumber=3", "Connect?"}, "Connect is a method and cannot be read"},
        {{"ComNumber=3", "UDescription=x"}, "UDescription is a read-only property"},
        {{"ComNumber=3", "NewPassword?"}, "NewPassword is a put-only property"},
        {{"ComNumber=3", "Price=1.23456"}, "more than 4 decimal places"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps.back());
        const auto run = Ctl(c.steps);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // The cases share one settings path and nothing is removed between them, so a case that
        // creates the file also fails the cases after it.
        EXPECT_FALSE(SettingsWritten()) << "the driver object was created";
    }
}

TEST_F(SkalorctlEndToEnd, AMemberNotBuiltStopsTheRunWithStatus3) {
    const Member* unbuilt = UnbuiltMethod();
    // Which method is unbuilt depends on the member table. With none left there is nothing to run,
    // and that is a skip and not a failure.
    if (!unbuilt) GTEST_SKIP() << "every method is built";
    ASSERT_EQ(unbuilt->binding, nullptr);
    const std::string name = Utf8(unbuilt->name);
    const auto run = Ctl({"DeviceInterface=0", "ComNumber=" + kPort, "Connect", name, "Disconnect"});
    EXPECT_EQ(run.status, 3);
    // Disconnect stands after the unbuilt method and prints no line, so the run really stopped
    // there.
    EXPECT_EQ(run.out, "Connect: 0\n");
    EXPECT_NE(run.err.find(name + " is declared but not built yet"), std::string::npos) << run.err;
    // The object was still released, and its shut-down wrote the settings.
    EXPECT_EQ(ParamDword(u"ComNumber"), static_cast<uint32_t>(kCom));
    EXPECT_EQ(ParamDword(u"Interface"), 0u);
}

TEST_F(SkalorctlEndToEnd, TheSettingsFileHoldsWhatShutDownWrote) {
    // Four assignments and no method: there is no output and no link is opened, yet the object
    // exists and stores its settings when it is released.
    auto run = Ctl({"ComNumber=42", "DeviceInterface=0", "RemoteHost=10.0.0.7", "BaudRate=3"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ParamDword(u"ComNumber"), 42u);
    EXPECT_EQ(ParamDword(u"Interface"), 0u);
    EXPECT_EQ(ParamDword(u"Baudrate"), 3u);

    // The run left logical device 0 active (a first start does), so the next start takes that device's
    // settings; a Connect with settings of its own leaves none active, and the run after it starts from them.
    EXPECT_EQ(ParamDword(u"CurrentDevice"), 0u);
    run = Ctl({"DeviceInterface=0", "ComNumber=" + kPort, "TimeOut=40", "Connect", "Disconnect"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Connect: 0\nDisconnect: 0\n");
    // All bits set is -1 as a signed value and means that no logical device is active.
    EXPECT_EQ(ParamDword(u"CurrentDevice"), 0xFFFFFFFFu);
    run = Ctl({"ComNumber?", "DeviceInterface?", "TimeOut?", "RemoteHost?"});
    EXPECT_EQ(run.status, 0) << run.err;
    // ComNumber and TimeOut come from the second run. The RemoteHost put in the first run is gone,
    // because the second run started from logical device 0 and then stored what it held.
    EXPECT_EQ(run.out, "ComNumber: " + kPort + "\nDeviceInterface: 0\nTimeOut: 40\nRemoteHost: 192.168.0.202\n");
}

TEST_F(SkalorctlEndToEnd, ARefusedPutIsToldOnStderrAndTheRunGoesOn) {
    // 300 and 9 are out of range. The refused puts leave the properties alone, so ComNumber still
    // reads 1, and the steps after them are carried out.
    const auto run = Ctl({"ComNumber=300", "ComNumber?", "LDBaudRate=9", "BaudRate=3", "BaudRate?"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "ComNumber: 1\nBaudRate: 3\n");
    EXPECT_NE(run.err.find("step 'ComNumber=300': ComNumber refused the value"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("step 'LDBaudRate=9': LDBaudRate refused the value"), std::string::npos) << run.err;
    // This search cannot hit the message about LDBaudRate=9: that text contains BaudRate=9, not
    // BaudRate=3.
    EXPECT_EQ(run.err.find("BaudRate=3"), std::string::npos) << run.err;
    // The driver's rule stands: the next command answers -9 (Connect's metrics here, so Connect fails).
    const auto next = Ctl({"DeviceInterface=0", "ComNumber=" + kPort, "ComNumber=300", "Connect", "ResultCode?"});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(next.out, "Connect: -1\nResultCode: -1\n") << next.err;
    // The metrics request is command 0xFC. It was held back in the driver, so the scale counted
    // none.
    EXPECT_EQ(sim.Model().RequestCount(0xFC), 0u);
}

TEST_F(SkalorctlEndToEnd, AnUnusableSettingsStoreIsAFault) {
    // The store cannot create its file below a regular file: the object's start-up throws.
    const std::string blocker = test::TempPath("skalorctl-blocker");
    // The temporary stream closes at the end of this statement, so the file is on disk before the
    // child starts.
    std::ofstream(blocker) << "not a folder";
    // The path treats a regular file as a folder, which fails whatever rights the user has.
    // ComNumber? is there because a run needs at least one step.
    const auto run = RunCtl({"--settings", blocker + "/settings.reg", "ComNumber?"});
    std::filesystem::remove(blocker);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("failed to start"), std::string::npos) << run.err;
}

TEST_F(SkalorctlEndToEnd, UsageAndHelp) {
    auto run = RunCtl({"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("usage: skalorctl [--settings FILE] STEP..."), std::string::npos);
    // An empty step list, --settings without its value and an unknown option all end with status
    // 2, the same as a wrong step.
    run = RunCtl({});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("no steps given"), std::string::npos);
    run = RunCtl({"--settings"});
    EXPECT_EQ(run.status, 2);
    run = RunCtl({"--verbose", "Connect"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("unknown option --verbose"), std::string::npos);
}

// The sale at the scale: price and weight give the cost, the summator adds, cancels and prints the total,
// each sale goes into the transaction log, and the device's refusals come back as result codes.
TEST_F(SkalorctlEndToEnd, ASaleThroughTheSummatorIntoTheTransactionLog) {
    // The model counts grams: 1500 is shown as a Weight of 1.5, and with the price 12.5 the cost
    // is 1.5 x 12.5 = 18.75.
    sim.Model().SetWeight(1500);
    sim.Model().SetSerialNumber(4242);
    // The order carries the test. The first sale is cancelled, and a second cancel finds nothing
    // to undo. The next sale is made under PLU 77, and printing the total empties the summator, so
    // printing again is refused with 146.
    const auto run = Ctl({"DeviceInterface=0", "ComNumber=" + kPort, "Connect", "Weight?", "Price=12.5", "SetPrice",
                          "GetDisplayData", "Cost?", "AddSummator", "GetSummator", "sSum?", "sWeight?",
                          "sSalesCount?", "CancelAddingSummator", "CancelAddingSummator", "ResultCodeDescription?",
                          "CurPLU=77", "SetCurPLU", "AddSummator", "PrintTotalLabel", "GetSummator", "sSalesCount?",
                          "PrintTotalLabel", "ResultCodeDescription?", "GetTransactionsCount", "TransactionsCount?",
                          "TransactionNumber=2", "GetTransaction", "TransPLUNumber?", "TransNetto?", "TransBrutto?",
                          "TransAmount?", "TransDate?", "TransTime?", "TransactionNumber=3", "GetTransaction",
                          "ResultCodeDescription?", "ClearTransactions", "GetTransactionsCount",
                          "TransactionsCount?", "TransPLUNumber?", "GetSerialNumber", "SerialNumberProp?",
                          "Disconnect"});
    EXPECT_EQ(run.status, 0) << run.err;
    // Units differ between members: Weight is in kilograms, while sWeight and TransNetto are in
    // grams and TransAmount is 1875 hundredths. Cancelling leaves the log alone, so the count is 2
    // and sale 77 has number 2. TransPLUNumber still reads 77 after the log is cleared, because
    // the object keeps the last transaction it read. TransTime carries 1899-12-30, day zero of an
    // automation date.
    EXPECT_EQ(run.out, "Connect: 0\n"
                       "Weight: 1.5\n"
                       "SetPrice: 0\n"
                       "GetDisplayData: 0\n"
                       "Cost: 18.75\n"
                       "AddSummator: 0\n"
                       "GetSummator: 0\n"
                       "sSum: 18.75\n"
                       "sWeight: 1500\n"
                       "sSalesCount: 1\n"
                       "CancelAddingSummator: 0\n"
                       "CancelAddingSummator: 148\n"
                       "ResultCodeDescription: Отмена последнего добавления в сумматор невозможна\n"
                       "SetCurPLU: 0\n"
                       "AddSummator: 0\n"
                       "PrintTotalLabel: 0\n"
                       "GetSummator: 0\n"
                       "sSalesCount: 0\n"
                       "PrintTotalLabel: 146\n"
                       "ResultCodeDescription: Сумматор пуст\n"
                       "GetTransactionsCount: 0\n"
                       "TransactionsCount: 2\n"
                       "GetTransaction: 0\n"
                       "TransPLUNumber: 77\n"
                       "TransNetto: 1500\n"
                       "TransBrutto: 1500\n"
                       "TransAmount: 1875\n"
                       "TransDate: 2020-01-01\n"
                       "TransTime: 1899-12-30 12:00:00\n"
                       "GetTransaction: 98\n"
                       "ResultCodeDescription: Ошибка при чтении транзакции\n"
                       "ClearTransactions: 0\n"
                       "GetTransactionsCount: 0\n"
                       "TransactionsCount: 0\n"
                       "TransPLUNumber: 77\n"
                       "GetSerialNumber: 0\n"
                       "SerialNumberProp: 4242\n"
                       "Disconnect: 0\n");
    // Looks at the scale's own log, since a count of 0 in the output could also come from the
    // driver alone.
    EXPECT_TRUE(sim.Model().Transactions().empty());
}

TEST_F(SkalorctlEndToEnd, TheCurrentGoodsTareAndKeysAtTheScale) {
    // 800 grams lie on the scale. SetTare takes them as the tare, so Tare reads 0.8 and the net
    // weight 0, and a second SetTare is refused with 151.
    sim.Model().SetWeight(800);
    // After the refused Tare=-0.1 the object still holds that value. GetSkStatus fetches the real
    // one, 0.25, from the scale before Tare is read.
    const auto run = Ctl({"DeviceInterface=0", "ComNumber=" + kPort, "Connect", "SetTare", "GetWeightDeviceStatus",
                          "Tare?", "Weight?", "SetTare", "ResultCodeDescription?", "Tare=0.25", "SetTareValue",
                          "Tare=-0.1", "SetTareValue", "ResultCodeDescription?", "GetSkStatus", "Tare?",
                          "Price=2", "SetPrice", "GoodsType=1", "SetGoodsType", "Quantity=3", "SetQuantity",
                          "GetDisplayData", "Quantity?", "Cost?", "GoodsType?", "CurrEquivOn=true",
                          "SetCurrEquivMode", "Key=65", "KeyEmulation", "LockKeyboardON=true", "LockKeyboard",
                          "GetSkStatus", "KeyboardMode?", "LockKeyboardON?", "CurrEquivOn?", "GoodsType=0",
                          "SetGoodsType", "SetQuantity", "ResultCodeDescription?", "SetZero", "GetWeight",
                          "Weight?", "Disconnect"});
    EXPECT_EQ(run.status, 0) << run.err;
    // With GoodsType 1 the cost follows the quantity and not the weight: 2 x 3 = 6. Back at
    // GoodsType 0 the same SetQuantity is refused with 123.
    EXPECT_EQ(run.out, "Connect: 0\n"
                       "SetTare: 0\n"
                       "GetWeightDeviceStatus: 0\n"
                       "Tare: 0.8\n"
                       "Weight: 0\n"
                       "SetTare: 151\n"
                       "ResultCodeDescription: Ошибка при установке тары\n"
                       "SetTareValue: 0\n"
                       "SetTareValue: 17\n"
                       "ResultCodeDescription: Ошибка в значении тары\n"
                       "GetSkStatus: 0\n"
                       "Tare: 0.25\n"
                       "SetPrice: 0\n"
                       "SetGoodsType: 0\n"
                       "SetQuantity: 0\n"
                       "GetDisplayData: 0\n"
                       "Quantity: 3\n"
                       "Cost: 6\n"
                       "GoodsType: 1\n"
                       "SetCurrEquivMode: 0\n"
                       "KeyEmulation: 0\n"
                       "LockKeyboard: 0\n"
                       "GetSkStatus: 0\n"
                       "KeyboardMode: 8\n"
                       "LockKeyboardON: true\n"
                       "CurrEquivOn: true\n"
                       "SetGoodsType: 0\n"
                       "SetQuantity: 123\n"
                       "ResultCodeDescription: Команда не реализуется в данном режиме\n"
                       "SetZero: 0\n"
                       "GetWeight: 0\n"
                       "Weight: 0\n"
                       "Disconnect: 0\n");
    EXPECT_EQ(sim.Model().LastKey(), 65);
    // Byte 20 of the status record is where KeyboardMode comes from, so the 8 printed above is the
    // scale's own byte.
    EXPECT_EQ(sim.Model().Status()[20], 0x08);
}

// Every byte of the record as the scale holds it, through the properties over it.
TEST_F(SkalorctlEndToEnd, TheWholeStatusRecordAsTheScaleHoldsIt) {
    // Pairs of an offset in the record and the bytes placed there, low byte first. At 2, 34 12 is
    // 0x1234, printed as 4660; at 15, 10 27 is 10000; at 62, A0 86 01 00 is 100000. The date at 4
    // is stored as day, month, year, so 15, 3, 21 reads 2021-03-15.
    const std::vector<std::pair<size_t, sim::Bytes>> bytes = {
        {2, {0x34, 0x12}}, {4, {15, 3, 21}}, {12, {3, 4}},   {15, {0x10, 0x27}}, {17, {0x02, 0x01, 0x06}},
        {30, {1, 1}},      {34, {0xDC, 0x05}}, {36, {7, 8}}, {38, {0x30, 0xF8}}, {40, {0xF4, 0x01}},
        {42, {0x7B, 0, 0, 0}}, {46, {0x10, 0, 0, 0}}, {50, {0x39, 0x30}}, {53, {1}}, {58, {0x64, 0, 0, 0}},
        {62, {0xA0, 0x86, 1, 0}}, {66, {0x88, 0x13, 9}}, {71, {2}},
    };
    // Each call replaces the named bytes alone. The rest keeps the model's values, as BuildSk
    // shows by reading 0.
    for (const auto& [at, b] : bytes) sim.Model().SetStatusBytes(at, b);
    // The properties are read straight after Connect, with no GetSkStatus step in between.
    const auto run = Ctl({"DeviceInterface=0", "ComNumber=" + kPort, "Connect", "BuildSk?", "Embodiment?", "DateSk?",
                          "WeightLimit?", "Discreteness?", "LabelNumber?", "Mode?", "AdvancedMode?",
                          "DriverPointPosition?", "PackagingON?", "AutoprintWeight?", "PrinterMode?",
                          "WeightDeviceMode?", "Weight?", "Tare?", "Price?", "Cost?", "CurPLU?", "CurrEquivOn?",
                          "CurrEquiv?", "sSum?", "sWeight?", "sSalesCount?", "DisplayType?", "GetMode",
                          "GetPrinterStatus", "EnterSystemMenuMode", "ResultCodeDescription?", "Disconnect"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The byte at 30 sets the point position to 1, so money has one decimal: 123 prints as 12.3,
    // 16 as 1.6 and 100000 as 10000. Weights stay in thousandths and the net weight is signed: 30
    // F8 is 0xF830, which is -2000 and prints as -2.
    EXPECT_EQ(run.out, "Connect: 0\n"
                       "BuildSk: 0\n"
                       "Embodiment: 4660\n"
                       "DateSk: 2021-03-15\n"
                       "WeightLimit: 3\n"
                       "Discreteness: 4\n"
                       "LabelNumber: 10000\n"
                       "Mode: 258\n"
                       "AdvancedMode: 6\n"
                       "DriverPointPosition: 1\n"
                       "PackagingON: true\n"
                       "AutoprintWeight: 1.5\n"
                       "PrinterMode: 7\n"
                       "WeightDeviceMode: 8\n"
                       "Weight: -2\n"
                       "Tare: 0.5\n"
                       "Price: 12.3\n"
                       "Cost: 1.6\n"
                       "CurPLU: 12345\n"
                       "CurrEquivOn: true\n"
                       "CurrEquiv: 10\n"
                       "sSum: 10000\n"
                       "sWeight: 5000\n"
                       "sSalesCount: 9\n"
                       "DisplayType: 2\n"
                       "GetMode: 0\n"
                       "GetPrinterStatus: 0\n"
                       "EnterSystemMenuMode: -15\n"
                       "ResultCodeDescription: Команда не реализуется в данной версии\n"
                       "Disconnect: 0\n");
}

TEST_F(SkalorctlEndToEnd, TheSaleGatesAndASettlingWeight) {
    // An unstable weight makes the scale refuse what needs a settled one: GetDisplayData and
    // AddSummator with 152, SetZero with 150.
    sim.Model().SetWeightUnstable(true);
    sim.Model().SetWeight(1000);
    // The first AddSummator stands before Connect and gets -20. The refused Weight=40 shows up at
    // the next command, so GetWeight answers -9 although a weight was there to read.
    const auto run = Ctl({"AddSummator", "ResultCodeDescription?", "DeviceInterface=0", "ComNumber=" + kPort,
                          "Connect", "Weight=40", "Weight?", "GetWeight", "ResultCodeDescription?", "Price=-1",
                          "SetPrice", "Price=1", "SetPrice", "GetDisplayData", "ResultCodeDescription?", "Cost?",
                          "SetZero", "AddSummator", "ResultCodeDescription?", "Disconnect"});
    EXPECT_EQ(run.status, 0) << run.err;
    // GetDisplayData returns 152 and Cost reads 1 all the same: 1000 grams at the price of 1.
    EXPECT_EQ(run.out, "AddSummator: -20\n"
                       "ResultCodeDescription: Соединение не установлено\n"
                       "Connect: 0\n"
                       "Weight: 1\n"  // the refused put stored nothing
                       "GetWeight: -9\n"
                       "ResultCodeDescription: Параметр вне диапазона\n"
                       "SetPrice: -9\n"
                       "SetPrice: 0\n"
                       "GetDisplayData: 152\n"
                       "ResultCodeDescription: Вес не фиксирован\n"
                       "Cost: 1\n"
                       "SetZero: 150\n"
                       "AddSummator: 152\n"
                       "ResultCodeDescription: Вес не фиксирован\n"
                       "Disconnect: 0\n");
    // These counters show what reached the scale. A step that the driver refuses by itself leaves
    // no trace in them.
    EXPECT_EQ(sim.Model().RequestCount(0x38), 0u);
    EXPECT_EQ(sim.Model().RequestCount(0x33), 1u);
}

TEST_F(SkalorctlEndToEnd, PrintingAndLabelTextsThroughTheScale) {
    sim.Model().SetCost(1234);
    sim.Model().SetWeight(750);
    // LabelTitle is emptied between SetLabelTitle and GetLabelTitle, so the title printed
    // afterwards can only have come back from the scale.
    const auto run = Ctl({"DeviceInterface=0", "ComNumber=" + kPort, "TimeOut=50", "Connect", "PrintMode=3",
                          "SetPrintMode", "LabelTitle=Весовой товар", "SetLabelTitle", "LabelTitle=", "GetLabelTitle",
                          "LabelTitle?", "ShopName=Магазин", "SetShopName", "TurnPrintON=true", "SetTurnPrint",
                          "GetTurnPrint", "TurnPrintON?", "PrintOffset=2", "SetPrintOffset", "GetPrintOffset",
                          "PrintOffset?", "UnderwinderMode=3", "SetUnderwinderMode", "UnderwinderMode?",
                          "UnderwinderMode=2", "SetUnderwinderMode", "ReportType=258", "PrintCashReport", "PrintLabel",
                          "PrintCopy", "PrintTestLabel", "FeedDocument", "GetSkStatus", "PrintMode?"});
    EXPECT_EQ(run.status, 0) << run.err;
    // Mode 3 of the underwinder is out of range: the command answers -9 and the property stays 0.
    // Mode 2 is then accepted.
    EXPECT_EQ(run.out, "Connect: 0\n"
                       "SetPrintMode: 0\n"
                       "SetLabelTitle: 0\n"
                       "GetLabelTitle: 0\n"
                       "LabelTitle: Весовой товар\n"
                       "SetShopName: 0\n"
                       "SetTurnPrint: 0\n"
                       "GetTurnPrint: 0\n"
                       "TurnPrintON: true\n"
                       "SetPrintOffset: 0\n"
                       "GetPrintOffset: 0\n"
                       "PrintOffset: 2\n"
                       "SetUnderwinderMode: -9\n"
                       "UnderwinderMode: 0\n"
                       "SetUnderwinderMode: 0\n"
                       "PrintCashReport: 0\n"
                       "PrintLabel: 0\n"
                       "PrintCopy: 0\n"
                       "PrintTestLabel: 0\n"
                       "FeedDocument: 0\n"
                       "GetSkStatus: 0\n"
                       "PrintMode: 3\n");
    const sim::PrintState p = sim.Model().Printing();
    // The driver converts in both directions: the 2 from the steps is stored as 6, and
    // GetPrintOffset turned it into 2 again in the output above.
    EXPECT_EQ(p.printOffset, 6) << "a newer scale counts the offset the other way";
    EXPECT_EQ(p.underwinder, 2);
    // 258 is 0x0102 and does not fit one byte, so this also checks that both bytes of the report
    // type arrive.
    EXPECT_EQ(p.lastReport, 258);
    EXPECT_EQ(p.labels, 1u);
    EXPECT_EQ(p.copies, 1u);
    EXPECT_EQ(p.testLabels, 1u);
    EXPECT_EQ(p.feeds, 1u);
    // The scale keeps a shop name in 28 bytes. The seven letters take one byte each in
    // Windows-1251, and the other 21 must be zero.
    sim::Bytes shop(28, 0);
    const std::string shopBytes = platform::ToCp1251(u"Магазин");
    std::copy(shopBytes.begin(), shopBytes.end(), shop.begin());
    EXPECT_EQ(p.shopNames.at(0), shop);
}

TEST_F(SkalorctlEndToEnd, ClockSettingsAndSwitchesThroughTheScale) {
    // Date and Time are both given a full moment. SetDate uses the day and SetTime the time of
    // day, so the 14:20 put with the date must not turn up again.
    const auto run = Ctl({"DeviceInterface=0", "ComNumber=" + kPort, "TimeOut=50", "Connect",
                          "Date=2024-03-15 14:20:00", "SetDate", "Time=2024-03-15 13:45:30", "SetTime",
                          "ScalesNumber=17", "SetScalesNumber", "Language=2", "SetLanguage", "DateFormat=1",
                          "SetDateFormat", "TimeFormat=1", "SetTimeFormat", "PointPosition=1", "SetPointPosition",
                          "SoundON=false", "SetSoundMode", "CurrencyCourse=1.5", "SetCurrencyCourse",
                          "CurrencyCourse=1e39", "SetCurrencyCourse", "Date=1999-01-01", "GetSkStatus", "Date?",
                          "Time?", "ScalesNumber?", "Language?", "DateFormat?", "TimeFormat?", "PointPosition?",
                          "SoundON?", "CurrencyCourse?", "FreePriceON=false", "SetFreePriceMode", "FreePriceON=true",
                          "GetFreePriceMode", "FreePriceON?", "ReclameString=Свежий хлеб", "SetReclameMessage",
                          "ShowMessage1", "ReclameString=", "GetReclameMessage", "ReclameString?", "Beep",
                          "RestoreParam", "GetSkStatus", "ScalesNumber?", "Date?"});
    EXPECT_EQ(run.status, 0) << run.err;
    // Values assigned without being sent are overwritten by the next read: Date=1999-01-01 by
    // GetSkStatus and FreePriceON=true by GetFreePriceMode. 1e39 is beyond the range of a single,
    // about 3.4e38. RestoreParam takes ScalesNumber from 17 back to 1 and leaves the date alone.
    EXPECT_EQ(run.out, "Connect: 0\n"
                       "SetDate: 0\n"
                       "SetTime: 0\n"
                       "SetScalesNumber: 0\n"
                       "SetLanguage: 0\n"
                       "SetDateFormat: 0\n"
                       "SetTimeFormat: 0\n"
                       "SetPointPosition: 0\n"
                       "SetSoundMode: 0\n"
                       "SetCurrencyCourse: 0\n"
                       "SetCurrencyCourse: -9\n"  // an infinity as a single: refused, nothing sent
                       "GetSkStatus: 0\n"         // overwrites the date put but not sent
                       "Date: 2024-03-15\n"
                       "Time: 1899-12-30 13:45:30\n"
                       "ScalesNumber: 17\n"
                       "Language: 2\n"
                       "DateFormat: 1\n"
                       "TimeFormat: 1\n"
                       "PointPosition: 1\n"
                       "SoundON: false\n"
                       "CurrencyCourse: 1.5\n"
                       "SetFreePriceMode: 0\n"
                       "GetFreePriceMode: 0\n"
                       "FreePriceON: false\n"
                       "SetReclameMessage: 0\n"
                       "ShowMessage1: 0\n"
                       "GetReclameMessage: 0\n"
                       "ReclameString: Свежий хлеб\n"
                       "Beep: 0\n"
                       "RestoreParam: 0\n"
                       "GetSkStatus: 0\n"
                       "ScalesNumber: 1\n"
                       "Date: 2024-03-15\n");
    EXPECT_EQ(sim.Model().Printing().freePrice, 1) << "the scale keeps the switch inverted";
    EXPECT_EQ(sim.Model().Printing().urgentMessages, 1u);
    EXPECT_EQ(sim.Model().BeepCount(), 1u);
    EXPECT_EQ(sim.Model().Printing().restores, 1u);
}

TEST_F(SkalorctlEndToEnd, PicturesSymbolsAndImagesThroughTheScale) {
    // SymbolSize=3 with six characters of data sends the first three, as the model shows below.
    // Image and line data are plain text here, because the test compares bytes and not drawings.
    std::vector<std::string> steps = {"DeviceInterface=0", "ComNumber=" + kPort, "TimeOut=50", "Connect",
                                      "SymbolNumber=2", "SymbolSize=3", "SymbolData=abcdef", "LoadDisplaySymbol",
                                      "LoadPrintSymbol", "SymbolSize=249", "SymbolData=x", "LoadPrintSymbol",
                                      "Image=Рис", "PrintImage", "SetImageParams", "LineNumber=4", "LineData=line",
                                      "LoadLineData"};
    std::string expected = "Connect: 0\n"
                           "LoadDisplaySymbol: 0\n"
                           "LoadPrintSymbol: 0\n"
                           "LoadPrintSymbol: -9\n"  // 249 bytes do not fit one frame
                           "PrintImage: 0\n"
                           "SetImageParams: 0\n";
    // The picture number is a member of the goods group.
    const Member* picture = FindMember(u"PictureNumber");
    // A member can be declared without being bound, or be bound without a put. The steps that
    // assign PictureNumber are added only if the assignment can work.
    const bool pictures = picture && picture->binding && picture->binding->put;
    if (pictures) {
        steps.insert(steps.end(), {"PictureNumber=2", "LoadLineData", "SetPictureCoords", "GetPictureSize"});
        // LoadLineData appears twice: once from the common steps, refused while the picture number
        // is still 0, and once after PictureNumber=2, when it succeeds.
        expected += "LoadLineData: -9\nLoadLineData: 0\nSetPictureCoords: 0\nGetPictureSize: 0\n";
    } else {
        expected += "LoadLineData: -9\n";  // no picture 0 to load
    }
    const auto run = Ctl(steps);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, expected);
    const sim::PrintState p = sim.Model().Printing();
    // Still abc after the refused load of size 249, which used the same symbol number, so the
    // refusal changed nothing in the scale.
    EXPECT_EQ(p.displaySymbols.at(2), (sim::Bytes{'a', 'b', 'c'}));
    EXPECT_EQ(p.printSymbols.at(2), (sim::Bytes{'a', 'b', 'c'})) << "sent with the size byte of the moment";
    const std::string image = platform::ToAnsi(u"Рис");
    sim::Bytes imageBytes(image.begin(), image.end());
    // PrintImage sends the name at its own length, three bytes here. This comparison has to come
    // before the resize below, because SetImageParams sends the same name padded with zeros to 201
    // bytes.
    EXPECT_EQ(p.image, imageBytes);
    imageBytes.resize(201, 0);
    EXPECT_EQ(p.imageParams, imageBytes);
    if (pictures) {
        sim::Bytes line(100, 0);
        std::copy_n("line", 4, line.begin());
        // Picture numbers start at 1 and the model's array at 0, so picture 2 is at index 1. The
        // line keeps its number 4 as the key, and its text is padded with zeros to 100 bytes.
        EXPECT_EQ(p.pictures[1].lines.at(4), line);
    }
}

TEST_F(SkalorctlEndToEnd, PrintCommandsAndRestoreParamWaitForALateScale) {
    // Later than any other command may answer, well within the waits of these.
    sim.Model().SetPrintDelayMs(1400);
    // TimeOut=50 is far below the delay of 1400 ms, so success here shows that these commands wait
    // by their own limit. Beep comes last to show that the link still works after the late
    // answers.
    const auto run = Ctl({"DeviceInterface=0", "ComNumber=" + kPort, "TimeOut=50", "Connect", "PrintLabel",
                          "RestoreParam", "Beep"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Connect: 0\nPrintLabel: 0\nRestoreParam: 0\nBeep: 0\n");
}

// A layout read, changed field by field and written back reads again as changed; the other formats keep theirs.
TEST_F(SkalorctlEndToEnd, LabelLayoutAndFontsRoundTripThroughTheScale) {
    // Taken before the run, so expectations are built from the model's own starting layout and not
    // from copied numbers.
    const sim::LayoutState before = sim.Model().Layout();
    // Each block is read before it is written, so the fields not assigned go back as they were.
    // The last SetLabelParams asks for a barcode from row 200 with height 57, which ends at 200 +
    // 57 - 1 = 256, one more than a byte can hold.
    const auto run = Ctl({"DeviceInterface=0", "ComNumber=" + kPort, "Connect", "LabelFormat=2", "GetLabelParams",
                          "GoodsNameXPos?", "BCYPos?", "BCHeight?", "GoodsNameXPos=77", "SumCountYPos=201",
                          "BCHeight=30", "SetLabelParams", "GetLabelParams", "GoodsNameXPos?", "SumCountYPos?",
                          "BCHeight?", "GetLabelParamsEx", "StaticText5YPos=66", "BCTestLine=true",
                          "SetLabelParamsEx", "GetLabelParamsEx", "StaticText5YPos?", "BCTestLine?", "GetFonts",
                          "FontGoodsName?", "FontPrice=9", "SetFonts", "GetFonts", "FontPrice?", "BCYPos=200",
                          "BCHeight=57", "SetLabelParams", "ResultCodeDescription?", "Disconnect"});
    EXPECT_EQ(run.status, 0) << run.err;
    const sim::LabelLayout& old = before.formats[2];
    // The scale stores the first and last row of the barcode, both included, so the height is
    // their difference plus 1. Rows 100 to 129, for example, make a height of 30.
    EXPECT_EQ(run.out, "Connect: 0\n"
                       "GetLabelParams: 0\n"
                       "GoodsNameXPos: " + std::to_string(old.params[1]) + "\n"
                       "BCYPos: " + std::to_string(old.params[28]) + "\n"
                       "BCHeight: " + std::to_string(old.params[29] - old.params[28] + 1) + "\n"
                       "SetLabelParams: 0\n"
                       "GetLabelParams: 0\n"
                       "GoodsNameXPos: 77\n"
                       "SumCountYPos: 201\n"
                       "BCHeight: 30\n"
                       "GetLabelParamsEx: 0\n"
                       "SetLabelParamsEx: 0\n"
                       "GetLabelParamsEx: 0\n"
                       "StaticText5YPos: 66\n"
                       "BCTestLine: true\n"
                       "GetFonts: 0\n"
                       "FontGoodsName: " + std::to_string(old.fonts[0]) + "\n"
                       "SetFonts: 0\n"
                       "GetFonts: 0\n"
                       "FontPrice: 9\n"
                       "SetLabelParams: -17\n"
                       "ResultCodeDescription: Неверная высота штрих-кода\n"
                       "Disconnect: 0\n");
    // Starts as a copy of the old layout and changes just the six assigned fields, so the
    // comparison below also fails if the round trip disturbs another byte of the format.
    sim::LabelLayout expected = old;
    expected.params[1] = 77;
    expected.params[53] = 201;
    // BCHeight has no byte of its own: a new height moves the last row and leaves the first. From
    // row 100, a height of 30 would give 129.
    expected.params[29] = static_cast<uint8_t>(old.params[28] + 30 - 1);
    expected.paramsEx[29] = 66;
    expected.paramsEx[30] = 1;
    expected.fonts[7] = 9;
    const sim::LayoutState after = sim.Model().Layout();
    EXPECT_EQ(after.formats[2], expected);
    // LabelFormat=2 selected one format; a write that reached a neighbour would show here.
    for (size_t f : {0u, 1u, 3u}) EXPECT_EQ(after.formats[f], before.formats[f]) << "format " << f;
    EXPECT_EQ(sim.Model().RequestCount(0xA1), 1u) << "the barcode too tall is refused by the driver";
}

TEST_F(SkalorctlEndToEnd, AnOlderScaleTakesTheShortLayout) {
    sim.Model().SetVersion('2', '5');
    sim::LayoutState layout = sim.Model().Layout();
    // A marker beyond the block that a 2.5 scale takes. It survives the write only if the driver
    // sends the short form.
    layout.formats[0].params[50] = 0x55;
    sim.Model().SetLayout(layout);
    // PLUNumberXPos is set before the read and still 9 after it: the shorter answer does not carry
    // that field, so the object keeps its value.
    const auto run = Ctl({"DeviceInterface=0", "ComNumber=" + kPort, "Connect", "PLUNumberXPos=9", "GetLabelParams",
                          "PLUNumberXPos?", "LabelLength=90", "SetLabelParams", "Input?", "Disconnect"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The length 0x36 is 54. Taking off the command, the four bytes after it and the 00 leaves 48
    // bytes of layout, beginning with 5A, the label length 90. They fill params 0 to 47, and the
    // marker at 50 lies outside.
    EXPECT_NE(run.out.find("GetLabelParams: 0\nPLUNumberXPos: 9\nSetLabelParams: 0\nInput: 02 36 A1 30 30 36 31 00 5A "),
              std::string::npos)
        << run.out;
    const sim::LabelLayout stored = sim.Model().Layout().formats[0];
    EXPECT_EQ(stored.params[0], 90);
    EXPECT_EQ(stored.params[50], 0x55) << "nothing past the short block is sent";
}

TEST_F(SkalorctlEndToEnd, StaticTextsInTheDevicesCodePage) {
    auto run = Ctl({"DeviceInterface=0", "ComNumber=" + kPort, "Connect", "StaticTextProp=Сыр", "SetStaticText",
                    "StaticTextProp=", "GetStaticText", "StaticTextProp?", "Disconnect"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Connect: 0\nSetStaticText: 0\nGetStaticText: 0\nStaticTextProp: Сыр\nDisconnect: 0\n");
    // The array is zero beyond the three letters, so comparing it whole also checks the padding.
    std::array<uint8_t, sim::kStaticTextSize> text{0xD1, 0xFB, 0xF0};
    EXPECT_EQ(sim.Model().Layout().staticTexts[0], text) << "Windows-1251 on the wire";

    // A national page by the CodePage setting.
    platform::CreateFileSettingsStore(settings)->Open(kParamKey, true)->WriteDword(u"CodePage", 13);
    // The link settings are not repeated, since the first run stored them in the same file. The
    // new CodePage takes effect because this run creates a new driver object.
    run = Ctl({"Connect", "StaticTextProp=ΑΒΓ", "SetStaticText", "StaticTextProp=", "GetStaticText",
               "StaticTextProp?", "Disconnect"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Connect: 0\nSetStaticText: 0\nGetStaticText: 0\nStaticTextProp: ΑΒΓ\nDisconnect: 0\n");
    // The Greek letters as single bytes. Assigning the list resets the rest of the array to zero,
    // so nothing is left of the first text.
    text = {0xC1, 0xC2, 0xC3};
    EXPECT_EQ(sim.Model().Layout().staticTexts[0], text);
}

TEST_F(SkalorctlEndToEnd, LabelFormatBarcodesAndSwitchesThroughTheScale) {
    // Each property is assigned before the command that sends it, and values differ from step to
    // step, so a command writing to the wrong field would show in the model.
    const auto run = Ctl({"DeviceInterface=0", "ComNumber=" + kPort, "Connect", "GetLabelFormat", "LabelFormat?",
                          "LabelFormat=4", "SetLabelFormat", "GetPrefixBC", "PrefixBCPieceGoods?",
                          "PrefixBCTotalLabel=29", "SetTotalPrefixBC", "BCFormat=3", "SetBCFormat",
                          "PrefixBCType=2", "SetPrefixBCType", "GS1PlantNumber=-1", "SetGS1Number",
                          "GS1BCPrefix=4660", "SetGS1Prefix", "ControlLabelProp=7", "SetControlLabelMode",
                          "PrintPPlusON=true", "SetPrintPPlusMode", "PrintContinuousRibbonON=true",
                          "SetPrintContinuousRibbonMode", "PrintableFields=165", "SetPrintableFields",
                          "UseEAN5Prop=1", "SetUseEAN5", "Disconnect"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Connect: 0\nGetLabelFormat: 0\nLabelFormat: 1\nSetLabelFormat: 0\nGetPrefixBC: 0\n"
                       "PrefixBCPieceGoods: 21\nSetTotalPrefixBC: 0\nSetBCFormat: 0\nSetPrefixBCType: 0\n"
                       "SetGS1Number: 0\nSetGS1Prefix: 0\nSetControlLabelMode: 0\nSetPrintPPlusMode: 0\n"
                       "SetPrintContinuousRibbonMode: 0\nSetPrintableFields: 0\nSetUseEAN5: 0\nDisconnect: 0\n");
    const sim::LayoutState s = sim.Model().Layout();
    EXPECT_EQ(s.labelFormat, 4);
    // SetTotalPrefixBC changes the third prefix and leaves the other two; the 21 in the middle is
    // the one printed as PrefixBCPieceGoods.
    EXPECT_EQ(s.prefixes, (std::array<uint8_t, 3>{20, 21, 29}));
    EXPECT_EQ(s.bcFormat, 3);
    EXPECT_EQ(s.prefixBCType, 2);
    // The property is a signed long and the scale holds 32 bits without a sign, so -1 is stored as
    // 0xFFFFFFFF and comes back as -1 in the second run.
    EXPECT_EQ(s.gs1PlantNumber, 0xFFFFFFFFu);
    EXPECT_EQ(s.gs1Prefix, 0x1234);
    EXPECT_EQ(s.controlLabel, 7);
    EXPECT_EQ(s.printPPlus, 1);
    EXPECT_EQ(s.continuousRibbon, 1);
    EXPECT_EQ(s.printableFields, 165);
    EXPECT_EQ(s.useEan5, 1);

    // Read back in a new object: what the device holds, flags as the device keeps them.
    const auto back = Ctl({"Connect", "GetLabelFormat", "LabelFormat?", "GetGS1Number", "GS1PlantNumber?",
                           "GetGS1Prefix", "GS1BCPrefix?", "GetControlLabelMode", "ControlLabelON?",
                           "ControlLabelProp?", "GetPrintPPlusMode", "PrintPPlusON?", "GetUseEAN5", "UseEAN5Prop?",
                           "Disconnect"});
    EXPECT_EQ(back.status, 0) << back.err;
    // ControlLabelON was not assigned in either run. It reads true because the device's value, 7,
    // is not zero.
    EXPECT_EQ(back.out, "Connect: 0\nGetLabelFormat: 0\nLabelFormat: 4\nGetGS1Number: 0\nGS1PlantNumber: -1\n"
                        "GetGS1Prefix: 0\nGS1BCPrefix: 4660\nGetControlLabelMode: 0\nControlLabelON: true\n"
                        "ControlLabelProp: 7\nGetPrintPPlusMode: 0\nPrintPPlusON: true\nGetUseEAN5: 0\n"
                        "UseEAN5Prop: 1\nDisconnect: 0\n");
}

TEST_F(SkalorctlEndToEnd, ARefusedLayoutCommandKeepsWhatTheObjectHeld) {
    // The model answers command 0xA4 with error 130, which makes GetFonts fail.
    sim.Model().SetForcedError(0xA4, 130);
    const auto run = Ctl({"DeviceInterface=0", "ComNumber=" + kPort, "Connect", "FontDate=12", "GetFonts",
                          "ResultCodeDescription?", "FontDate?", "SetStaticText", "Disconnect"});
    EXPECT_EQ(run.status, 0) << run.err;
    // FontDate keeps the 12 assigned before the failed read, and SetStaticText succeeds, so one
    // refusal does not spoil the commands after it.
    EXPECT_EQ(run.out, "Connect: 0\nGetFonts: 130\nResultCodeDescription: " + Utf8(ResultCodeText(130)) +
                           "\nFontDate: 12\nSetStaticText: 0\nDisconnect: 0\n");
}

}  // namespace
}  // namespace skalor
