// What the settings file costs a run of the driver object: start-up, one property read, shut-down, on a
// settings file of the driver's own default device only and beside it on one of 100 logical devices; in
// this process, and as a whole run of skalorctl, the way a script runs it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "driver/skalor.h"
#include "platform/message_box.h"
#include "platform/settings_store.h"

namespace {

using namespace skalor;

// A settings file of the default device and devices - 1 more, made by the driver itself.
std::string MakeSettingsFile(int devices, const char* what) {
    const std::string path = "/tmp/skalor-settings-bench-" + std::to_string(::getpid()) + "-" + what + "-" +
                             std::to_string(devices) + ".reg";
    std::remove(path.c_str());
    auto file = platform::CreateFileSettingsStore(path);
    platform::SetSettingsStore(file.get());
    {
        TSkalor s;
        s.Initialize();  // a first start: the default device
        for (int n = 2; n <= devices; ++n) s.AddLD();
        s.Destroy();
    }
    platform::SetSettingsStore(nullptr);
    return path;
}

void RemoveSettingsFile(const std::string& path) {
    std::remove(path.c_str());
    std::remove((path + ".lock").c_str());
}

void DriverRunOnSettingsFile(benchmark::State& state) {
    const std::string path = MakeSettingsFile(static_cast<int>(state.range(0)), "object");
    auto file = platform::CreateFileSettingsStore(path);
    platform::SetSettingsStore(file.get());
    platform::SetMessageNotifier([](const std::u16string&) {});
    for (auto _ : state) {
        TSkalor s;
        s.Initialize();
        s.GetCountLD();
        benchmark::DoNotOptimize(s.LDCount);
        s.Destroy();
    }
    state.SetItemsProcessed(state.iterations());
    platform::SetMessageNotifier({});
    platform::SetSettingsStore(nullptr);
    RemoveSettingsFile(path);
}

void SkalorctlRunOnSettingsFile(benchmark::State& state) {
    std::string path = MakeSettingsFile(static_cast<int>(state.range(0)), "ctl");
    std::string program = SKALOR_CTL_PATH, option = "--settings", step = "ComNumber?";
    char* argv[] = {program.data(), option.data(), path.data(), step.data(), nullptr};
    char* envp[] = {nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid = -1;
        int status = 0;
        if (posix_spawn(&pid, SKALOR_CTL_PATH, &actions, nullptr, argv, envp) != 0 || ::waitpid(pid, &status, 0) != pid ||
            !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("skalorctl failed");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    state.SetItemsProcessed(state.iterations());
    RemoveSettingsFile(path);
}

BENCHMARK(DriverRunOnSettingsFile)->Arg(0)->Arg(100)->MinTime(1.0)->UseRealTime();
BENCHMARK(SkalorctlRunOnSettingsFile)->Arg(0)->Arg(100)->MinTime(1.0)->UseRealTime();

}  // namespace
