// Plain UDP exchanges per second: the driver's TComm.Exchange against the simulated scale on loopback,
// beside a bare request and answer of the same sizes between two sockets with no driver in between - the
// limit of this machine.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>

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
    const int device = LoopbackSocket();
    const int host = LoopbackSocket();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(PortOf(device));
    std::atomic<bool> stop{false};
    std::thread answering([&] {
        char buf[256];
        while (!stop) {
            pollfd p{device, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            sockaddr_in from{};
            socklen_t size = sizeof from;
            if (recvfrom(device, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &size) > 0) {
                sendto(device, kBeepAnswer.data(), kBeepAnswer.size(), 0, reinterpret_cast<sockaddr*>(&from), size);
            }
        }
    });
    char buf[256];
    for (auto _ : state) {
        sendto(host, kBeep.data(), kBeep.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        pollfd p{host, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0 || recv(host, buf, sizeof buf, 0) != ssize_t(kBeepAnswer.size())) {
            state.SkipWithError("no answer");
            break;
        }
    }
    stop = true;
    answering.join();
    close(host);
    close(device);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BareUdpExchange)->MinTime(1.0)->UseRealTime();
BENCHMARK(DriverUdpExchange)->MinTime(1.0)->UseRealTime();

}  // namespace
