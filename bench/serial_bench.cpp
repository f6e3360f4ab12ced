// Serial exchanges per second: the driver's TComm.Exchange against the simulated scale over a
// pseudo-terminal, beside a bare host that speaks the same bytes with the same turn-arounds
// (ENQ, NAK, frame, ACK, answer, ACK) straight on the terminal - the limit of this machine.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "bench/driver_exchange.h"
#include "link/comm.h"
#include "sim/serial_sim.h"

namespace {

using skalor::bench::kBeep;

void DriverSerialExchange(benchmark::State& state) {
    skalor::sim::SerialSim sim;
    sim.Start();
    setenv("SKALOR_COM5", sim.SlavePath().c_str(), 1);
    setenv("SKALOR_SETTINGS", "/dev/null/none", 1);  // no settings are read or written here
    skalor::TComm comm;
    comm.SetDeviceInterface(0);
    comm.SetComNumber(5);
    comm.SetBaudRate(6);
    comm.SetTimeout(50);
    skalor::bench::RunDriverExchanges(state, comm);
}

// Reads exactly n bytes or throws.
std::string ReadExactly(int fd, size_t n) {
    std::string out;
    while (out.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) throw std::runtime_error("timeout");
        char buf[256];
        ssize_t got = read(fd, buf, n - out.size());
        if (got <= 0) throw std::runtime_error("read");
        out.append(buf, size_t(got));
    }
    return out;
}

void BareSerialExchange(benchmark::State& state) {
    skalor::sim::SerialSim sim;
    sim.Start();
    int fd = open(sim.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    std::string frame = kBeep;
    skalor::TComm::AppendLrc(frame);
    try {
        for (auto _ : state) {
            if (write(fd, "\x05", 1) != 1) throw std::runtime_error("write");
            if (ReadExactly(fd, 1)[0] != 0x15) throw std::runtime_error("no NAK");
            if (write(fd, frame.data(), frame.size()) != ssize_t(frame.size())) throw std::runtime_error("write");
            if (ReadExactly(fd, 1)[0] != 0x06) throw std::runtime_error("no ACK");
            std::string head = ReadExactly(fd, 2);
            ReadExactly(fd, size_t(uint8_t(head[1])) + 1);
            if (write(fd, "\x06", 1) != 1) throw std::runtime_error("write");
            tcdrain(fd);
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
    close(fd);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BareSerialExchange)->MinTime(1.0)->UseRealTime();
BENCHMARK(DriverSerialExchange)->MinTime(1.0)->UseRealTime();

}  // namespace
