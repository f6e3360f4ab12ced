// skalorctl end to end: the built program as a child process, against the simulated scale on a
// pseudo-terminal, with its settings in a file of the test's own.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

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
#include "tests/support/test_env.h"

extern char** environ;

namespace skalor {
namespace {

constexpr int kCom = 5;
const std::string kPort = std::to_string(kCom);

struct CtlRun {
    int status = -1;  // the exit status; -1 when the program did not exit by itself
    std::string out;
    std::string err;
};

// Runs skalorctl with the arguments and the test's environment; kills it after 30 s.
CtlRun RunCtl(const std::vector<std::string>& args) {
    int outPipe[2];
    int errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    std::vector<std::string> all{SKALOR_CTL_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, SKALOR_CTL_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(outPipe[1]);
    close(errPipe[1]);
    CtlRun run;
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << SKALOR_CTL_PATH;
        close(outPipe[0]);
        close(errPipe[0]);
        return run;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    pollfd fds[] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[] = {&run.out, &run.err};
    int open = 2;
    while (open > 0) {
        using std::chrono::milliseconds;
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ADD_FAILURE() << "skalorctl did not finish in time";
            kill(pid, SIGKILL);
            break;
        }
        if (poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (const pollfd& f : fds) {
        if (f.fd >= 0) close(f.fd);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
    return run;
}

std::string Utf8(std::u16string_view text) { return platform::ToUtf8(std::u16string(text)); }

// The first method whose behaviour is not built yet: Beep while nothing binds it, else another one.
const Member* UnbuiltMethod() {
    const Member* beep = FindMember(u"Beep");
    if (beep && beep->binding == nullptr) return beep;
    for (const Member& m : Members()) {
        if (m.isMethod && m.binding == nullptr) return &m;
    }
    return nullptr;
}

class SkalorctlEndToEnd : public ::testing::Test {
protected:
    SkalorctlEndToEnd()
        : settings(test::TempPath("skalorctl-settings") + ".reg"),
          port("SKALOR_COM" + kPort, sim.SlavePath()),
          // Should a run miss --settings, it still never touches the user's own store.
          fallback("SKALOR_SETTINGS", test::TempPath("skalorctl-default") + ".reg") {
        sim.Start();
    }
    ~SkalorctlEndToEnd() override {
        std::error_code ec;
        std::filesystem::remove(settings, ec);
        std::filesystem::remove(settings + ".lock", ec);
    }

    CtlRun Ctl(std::vector<std::string> steps) {
        steps.insert(steps.begin(), {"--settings", settings});
        return RunCtl(steps);
    }

    // A value the run left in the Param key of the settings file.
    std::optional<uint32_t> ParamDword(const std::u16string& name) {
        auto key = platform::CreateFileSettingsStore(settings)->Open(kParamKey, false);
        uint32_t v = 0;
        if (!key || key->ReadDword(name, v) != platform::ReadStatus::Ok) return std::nullopt;
        return v;
    }

    bool SettingsWritten() const { return std::filesystem::exists(settings); }

    sim::SerialSim sim;
    std::string settings;
    test::ScopedEnv port;
    test::ScopedEnv fallback;
};

TEST_F(SkalorctlEndToEnd, ConnectReadsMetricsAndStatusOverTheSerialLink) {
    sim.Model().SetDescription(platform::ToCp1251(u"Весы ВР-15"));
    const auto run = Ctl({"DeviceInterface=0", "ComNumber=" + kPort, "connect", "GetDeviceMetrics", "udescription?",
                          "UMajorType?", "GetSkStatus", "VersionSk?", "ResultCode?", "ResultCodeDescription?",
                          "Input?", "Output?", "Disconnect"});

    // The status answer as the receive trace shows it: STX, L, command, error, the record, the check byte.
    const sim::StatusRecord status = sim.Model().Status();
    sim::Bytes answer{0x02, static_cast<uint8_t>(2 + status.size()), 0x11, 0x00};
    answer.insert(answer.end(), status.begin(), status.end());
    uint8_t lrc = 0;
    for (size_t i = 1; i < answer.size(); ++i) lrc ^= answer[i];
    answer.push_back(lrc);

    EXPECT_EQ(run.status, 0) << run.err;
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
    sim.Model().SetExchangeParams(1, {4, 100});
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
    EXPECT_EQ(sim.Model().GetExchangeParams(2), (sim::ExchangeParams{5, 120}));
    EXPECT_EQ(sim.Model().GetExchangeParams(1), (sim::ExchangeParams{4, 100}));
    EXPECT_EQ(ParamDword(u"Baudrate"), 5u);
    EXPECT_EQ(ParamDword(u"Timeout"), 120u);
}

TEST_F(SkalorctlEndToEnd, ARefusedSetExchangeParamIsAResultCode) {
    sim.Model().SetForcedError(0x14, 124);
    const auto run = Ctl({"DeviceInterface=0", "ComNumber=" + kPort, "Connect", "BaudRate=6", "SetExchangeParam",
                          "ResultCodeDescription?"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Connect: 0\nSetExchangeParam: 124\nResultCodeDescription: " + Utf8(ResultCodeText(124)) +
                           "\n");
    EXPECT_EQ(sim.Model().GetExchangeParams(0), (sim::ExchangeParams{2, 250}));
}

TEST_F(SkalorctlEndToEnd, NewPasswordIsInForceAtOnce) {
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
    const auto run = Ctl({"DeviceInterface=0", "ComNumber=" + kPort, "TimeOut=50", "Connect", "ResultCode?",
                          "ResultCodeDescription?", "Connected?"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Connect: -1\nResultCode: -1\nResultCodeDescription: " + Utf8(ResultCodeText(-1)) +
                           "\nConnected: false\n");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST_F(SkalorctlEndToEnd, AWrongStepStopsEverythingBeforeItRuns) {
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
        EXPECT_FALSE(SettingsWritten()) << "the driver object was created";
    }
}

TEST_F(SkalorctlEndToEnd, AMemberNotBuiltStopsTheRunWithStatus3) {
    const Member* unbuilt = UnbuiltMethod();
    if (!unbuilt) GTEST_SKIP() << "every method is built";
    ASSERT_EQ(unbuilt->binding, nullptr);
    const std::string name = Utf8(unbuilt->name);
    const auto run = Ctl({"DeviceInterface=0", "ComNumber=" + kPort, "Connect", name, "Disconnect"});
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.out, "Connect: 0\n");
    EXPECT_NE(run.err.find(name + " is declared but not built yet"), std::string::npos) << run.err;
    // The object was still released, and its shut-down wrote the settings.
    EXPECT_EQ(ParamDword(u"ComNumber"), static_cast<uint32_t>(kCom));
    EXPECT_EQ(ParamDword(u"Interface"), 0u);
}

TEST_F(SkalorctlEndToEnd, TheSettingsFileHoldsWhatShutDownWrote) {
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
    EXPECT_EQ(ParamDword(u"CurrentDevice"), 0xFFFFFFFFu);
    run = Ctl({"ComNumber?", "DeviceInterface?", "TimeOut?", "RemoteHost?"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "ComNumber: " + kPort + "\nDeviceInterface: 0\nTimeOut: 40\nRemoteHost: 192.168.0.202\n");
}

TEST_F(SkalorctlEndToEnd, ARefusedPutIsToldOnStderrAndTheRunGoesOn) {
    const auto run = Ctl({"ComNumber=300", "ComNumber?", "LDBaudRate=9", "BaudRate=3", "BaudRate?"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "ComNumber: 1\nBaudRate: 3\n");
    EXPECT_NE(run.err.find("step 'ComNumber=300': ComNumber refused the value"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("step 'LDBaudRate=9': LDBaudRate refused the value"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("BaudRate=3"), std::string::npos) << run.err;
    // The driver's rule stands: the next command answers -9 (Connect's metrics here, so Connect fails).
    const auto next = Ctl({"DeviceInterface=0", "ComNumber=" + kPort, "ComNumber=300", "Connect", "ResultCode?"});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(next.out, "Connect: -1\nResultCode: -1\n") << next.err;
    EXPECT_EQ(sim.Model().RequestCount(0xFC), 0u);
}

TEST_F(SkalorctlEndToEnd, AnUnusableSettingsStoreIsAFault) {
    // The store cannot create its file below a regular file: the object's start-up throws.
    const std::string blocker = test::TempPath("skalorctl-blocker");
    std::ofstream(blocker) << "not a folder";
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
    run = RunCtl({});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("no steps given"), std::string::npos);
    run = RunCtl({"--settings"});
    EXPECT_EQ(run.status, 2);
    run = RunCtl({"--verbose", "Connect"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("unknown option --verbose"), std::string::npos);
}

}  // namespace
}  // namespace skalor
