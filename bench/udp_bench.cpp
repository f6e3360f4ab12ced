// Plain UDP exchanges per second: the driver's TComm.Exchange against the simulated scale on loopback,
// beside a bare request and answer of the same sizes between two sockets with no driver in between - the
// limit of this machine.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "bench/driver_exchange.h"
#include "bench/loopback.h"
#include "link/comm.h"
#include "sim/udp_sim.h"

namespace {

using skalor::bench::kBeep;
using skalor::bench::LoopbackSocket;
using skalor::bench::PortOf;
const std::string kBeepAnswer("\x02\x02\x13\x00", 4);

void DriverUdpExchange(benchmark::State& state) {
    skalor::sim::DeviceModel model;
    skalor::sim::UdpSim sim(model);
    sim.Start();
    const int probe = LoopbackSocket();
    const uint16_t localPort = PortOf(probe);
    close(probe);
    skalor::TComm comm;
    comm.SetDeviceInterface(1);
    comm.SetRemoteHost("127.0.0.1");
    comm.SetRemotePort(sim.Bound().port);
    comm.SetLocalPort(localPort);
    comm.SetTimeoutUDP(500);
    skalor::bench::RunDriverExchanges(state, comm);
}

void BareUdpExchange(benchmark::State& state) {
    skalor::bench::BareUdpExchange bare(kBeepAnswer);
    for (auto _ : state) {
        if (!bare.Exchange(kBeep)) {
            state.SkipWithError("no answer");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BareUdpExchange)->MinTime(1.0)->UseRealTime();
BENCHMARK(DriverUdpExchange)->MinTime(1.0)->UseRealTime();

}  // namespace
