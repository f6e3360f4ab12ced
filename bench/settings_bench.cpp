// What the settings file costs a run of the driver object: start-up, one property read, shut-down, on a
// settings file of the driver's own default device only and beside it on one of 100 logical devices.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "driver/member_table.h"
#include "driver/skalor.h"
#include "platform/message_box.h"
#include "platform/settings_store.h"

namespace {

using namespace skalor;

void DriverRunOnSettingsFile(benchmark::State& state) {
    const int devices = static_cast<int>(state.range(0));
    const std::string path =
        "/tmp/skalor-settings-bench-" + std::to_string(::getpid()) + "-" + std::to_string(devices) + ".reg";
    std::remove(path.c_str());
    auto file = platform::CreateFileSettingsStore(path);
    platform::SetSettingsStore(file.get());
    platform::SetMessageNotifier([](const std::u16string&) {});
    {
        TSkalor s;
        s.Initialize();  // a first start: the default device
        for (int n = 2; n <= devices; ++n) s.AddLD();
        s.Destroy();
    }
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
    std::remove(path.c_str());
    std::remove((path + ".lock").c_str());
}

BENCHMARK(DriverRunOnSettingsFile)->Arg(0)->Arg(100)->MinTime(1.0)->UseRealTime();

}  // namespace
