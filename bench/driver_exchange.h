// The driver's side of every pair: beeps through TComm.Exchange on a link the benchmark has set up.
#pragma once
#include <benchmark/benchmark.h>

#include <string>

#include "link/comm.h"

namespace skalor::bench {

inline const std::string kBeep("\x02\x01\x13", 3);

inline void RunDriverExchanges(benchmark::State& state, TComm& comm) {
    comm.SetDeviceTypeAccepted(true);
    if (comm.Open() != 0) {
        state.SkipWithError("open failed");
        return;
    }
    for (auto _ : state) {
        std::string frame = kBeep;
        if (comm.Exchange(frame) != 0) {
            state.SkipWithError("exchange failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace skalor::bench
