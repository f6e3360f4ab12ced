// What the settings file costs a run of the driver object: start-up, one property read, shut-down, on a
// settings file of the driver's own default device only and beside it on one of 100 logical devices; in
// this process, and as a whole run of skalorctl, the way a script runs it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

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

// A whole run of skalorctl on each file in turn, the order swapped every round: a run of a few
// milliseconds varies with what the machine does meanwhile, which then falls on both alike.
// extra_vs_none: what the run on 100 devices takes beyond the run on the default one, as a part of the
// latter (medians of the runs); the times of both beside it.
void SkalorctlRunOnSettingsFile(benchmark::State& state) {
    std::string none = MakeSettingsFile(0, "ctl"), many = MakeSettingsFile(100, "ctl");
    std::string program = SKALOR_CTL_PATH, option = "--settings", step = "ComNumber?";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char* envp[] = {nullptr};
    auto run = [&](std::string& path) {
        char* argv[] = {program.data(), option.data(), path.data(), step.data(), nullptr};
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = -1;
        int status = 0;
        if (posix_spawn(&pid, SKALOR_CTL_PATH, &actions, nullptr, argv, envp) != 0 || ::waitpid(pid, &status, 0) != pid ||
            !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return -1.0;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    std::vector<double> noneTimes, manyTimes;
    for (auto _ : state) {
        const bool manyFirst = noneTimes.size() % 2 == 1;
        const double first = run(manyFirst ? many : none), second = run(manyFirst ? none : many);
        if (first < 0 || second < 0) {
            state.SkipWithError("skalorctl failed");
            break;
        }
        noneTimes.push_back(manyFirst ? second : first);
        manyTimes.push_back(manyFirst ? first : second);
    }
    posix_spawn_file_actions_destroy(&actions);
    auto median = [](std::vector<double>& v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    if (!noneTimes.empty()) {
        const double a = median(noneTimes), b = median(manyTimes);
        state.counters["none_us"] = a * 1e6;
        state.counters["devices_100_us"] = b * 1e6;
        state.counters["extra_vs_none"] = (b - a) / a;
    }
    state.SetItemsProcessed(2 * state.iterations());
    RemoveSettingsFile(none);
    RemoveSettingsFile(many);
}

BENCHMARK(DriverRunOnSettingsFile)->Arg(0)->Arg(100)->MinTime(1.0)->UseRealTime();
BENCHMARK(SkalorctlRunOnSettingsFile)->MinTime(3.0)->UseRealTime();

}  // namespace
