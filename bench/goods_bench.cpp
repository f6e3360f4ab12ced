// Goods uploads in blocks. Over UDP: 10,000 PLU records set, added and sent by the driver object against the
// simulated scale on loopback, beside the same requests sent from a plain socket to the same simulated scale.
// Over a pseudo-terminal: 1,000 records against the simulated scale at 115200 baud, beside the line's limit,
// the time its bytes take both ways at ten bits a byte.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/loopback.h"
#include "driver/member_table.h"
#include "driver/skalor.h"
#include "platform/codepage.h"
#include "platform/message_box.h"
#include "sim/serial_sim.h"
#include "sim/udp_sim.h"

namespace {

using skalor::bench::LoopbackSocket;
using skalor::bench::PortOf;

constexpr int kUdpRecords = 10000;
constexpr int kSerialRecords = 1000;
constexpr uint32_t kLineRate = 115200;
// Blocks of six records, what every model with block commands takes.
constexpr size_t kBlockRecords = 6;
constexpr size_t kAnswerSize = 4;  // STX (or the tag), L, command, error

void Put(skalor::TSkalor& s, const skalor::Member& m, const skalor::Value& v) { skalor::PutValue(s, m, v); }
void Put(skalor::TSkalor& s, std::u16string_view name, const skalor::Value& v) { Put(s, *skalor::FindMember(name), v); }
int32_t Call(skalor::TSkalor& s, const skalor::Member& m) {
    int32_t r = -1;
    skalor::CallMethod(s, m, r);
    return r;
}
int32_t Call(skalor::TSkalor& s, std::u16string_view name) { return Call(s, *skalor::FindMember(name)); }

// A driver object as a client starts it, its settings in a file of its own.
struct Driver {
    Driver() {
        setenv("SKALOR_SETTINGS", ("/tmp/skalor-bench-" + std::to_string(getpid()) + ".reg").c_str(), 1);
        skalor::platform::SetMessageNotifier([](const std::u16string&) {});
        object.Initialize();
    }
    ~Driver() {
        object.Destroy();
        unlink(getenv("SKALOR_SETTINGS"));
    }
    skalor::TSkalor object;
};

// The client's loop: set the image, add it, and hand each full block (and the rest) to send. The members
// are looked up once, as a client of the dispatch interface asks for their ids once.
template <typename Send>
bool FillBlocks(skalor::TSkalor& s, int records, Send send) {
    static const skalor::Member& plu = *skalor::FindMember(u"PLUNumber");
    static const skalor::Member& code = *skalor::FindMember(u"ItemCode");
    static const skalor::Member& name = *skalor::FindMember(u"NameFirst");
    static const skalor::Member& shelfLife = *skalor::FindMember(u"ShelfLife");
    static const skalor::Member& add = *skalor::FindMember(u"AddPLUToBlock");
    static const skalor::Member& clear = *skalor::FindMember(u"ClearBlock");
    const std::u16string names[] = {u"Молоко 3,2%", u"Хлеб нарезной", u"Сыр Российский весовой"};
    Call(s, clear);
    for (int i = 0; i < records; ++i) {
        Put(s, plu, int32_t{i % 4000 + 1});
        Put(s, code, int32_t{100000 + i});
        Put(s, name, names[i % 3]);
        Put(s, shelfLife, int32_t{i % 30});
        if (Call(s, add) != 0) return false;
        if (s.PLUBlock.size() == kBlockRecords * 82 || i + 1 == records) {
            if (!send()) return false;
            Call(s, clear);
        }
    }
    return true;
}

bool SendBlock(skalor::TSkalor& s) {
    static const skalor::Member& send = *skalor::FindMember(u"SetPLUBlockData");
    return Call(s, send) == 0;
}

// The blocks of the whole load, built by the client's loop once.
std::vector<std::string> Blocks(skalor::TSkalor& s, int records) {
    std::vector<std::string> blocks;
    FillBlocks(s, records, [&] {
        blocks.push_back(s.PLUBlock);
        return true;
    });
    return blocks;
}

// The blocks sent one after the other; false when one failed.
bool SendBlocks(skalor::TSkalor& s, const std::vector<std::string>& blocks) {
    for (const std::string& block : blocks) {
        s.PLUBlock = block;
        if (!SendBlock(s)) return false;
    }
    return true;
}

// The driver object on UDP against the simulated scale, connected.
struct UdpDriver {
    UdpDriver() : sim(model) {
        sim.Record().SetEnabled(false);
        sim.Start();
        const int probe = LoopbackSocket();
        const uint16_t localPort = PortOf(probe);
        close(probe);
        skalor::LegacyPlatform = true;
        Put(d.object, u"DeviceInterface", int32_t{1});
        Put(d.object, u"RemoteHost", std::u16string(u"127.0.0.1"));
        Put(d.object, u"RemotePort", int32_t{sim.Bound().port});
        Put(d.object, u"LocalPort", int32_t{localPort});
        connected = Call(d.object, u"Connect") == 0;
    }
    skalor::sim::DeviceModel model;
    skalor::sim::UdpSim sim;
    Driver d;
    bool connected = false;
};

// The host on one processor and the threads that answer it on another, the same two for the driver and for
// the bare exchanges: where the scheduler puts two threads that wake each other changes the time of an
// exchange by more than the driver costs, and it would differ between the two sides from run to run. Made
// before the answering threads start, which take the answering processor from this thread; Host() then
// moves this thread to its own; the old set comes back at the end.
class TwoProcessors {
public:
    TwoProcessors() {
        sched_getaffinity(0, sizeof old_, &old_);
        for (int cpu = 0; cpu < CPU_SETSIZE && found_ < 2; ++cpu) {
            if (CPU_ISSET(cpu, &old_)) cpus_[found_++] = cpu;
        }
        if (found_ == 2) Pin(cpus_[1]);
    }
    ~TwoProcessors() { sched_setaffinity(0, sizeof old_, &old_); }
    TwoProcessors(const TwoProcessors&) = delete;
    TwoProcessors& operator=(const TwoProcessors&) = delete;
    void Host() const {
        if (found_ == 2) Pin(cpus_[0]);
    }

private:
    static void Pin(int cpu) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        sched_setaffinity(0, sizeof one, &one);
    }
    cpu_set_t old_{};
    int cpus_[2] = {0, 0};
    int found_ = 0;
};

// The blocks of 10,000 records, filled beforehand, sent by SetPLUBlockData against the simulated scale, beside
// the same requests, byte for byte, sent from a plain socket to the same simulated scale, each awaiting its
// answer: what the driver adds to the exchanges, the scale's own work on both sides. In one run, on the same
// two processors, the two taking turns a few dozen exchanges at a time, so that a busy or quiet moment of the
// machine falls on both alike; the rates are of the whole runs, and rate_vs_bare compares the median turns,
// which a burst of another program's work on a few turns does not move.
void UdpBlockLoadVsBare(benchmark::State& state) {
    constexpr size_t kTurn = 32;
    const TwoProcessors processors;
    UdpDriver u;
    processors.Host();
    if (!u.connected) return state.SkipWithError("connect failed");
    u.sim.Device().SetHolderTimeMs(0);  // the plain socket is another client
    const std::vector<std::string> blocks = Blocks(u.d.object, kUdpRecords);
    // The driver's requests, recorded as the scale takes them in a first load.
    u.sim.Record().SetEnabled(true);
    if (!SendBlocks(u.d.object, blocks)) return state.SkipWithError("a block failed");
    u.sim.Record().SetEnabled(false);
    std::vector<std::string> requests;
    for (const skalor::sim::RecordedDatagram& d : u.sim.Record().Datagrams()) {
        if (d.direction == skalor::sim::Direction::HostToDevice) requests.emplace_back(d.bytes.begin(), d.bytes.end());
    }
    u.sim.Record().Clear();
    if (requests.size() != blocks.size()) return state.SkipWithError("a block took more than one request");
    skalor::bench::BareUdpHost bare(u.sim.Bound().port);

    using Clock = std::chrono::steady_clock;
    std::vector<double> driverTurns, bareTurns;  // seconds an exchange, turn by turn
    double driverSeconds = 0, bareSeconds = 0;
    for (auto _ : state) {
        for (size_t first = 0; first < blocks.size(); first += kTurn) {
            const size_t end = std::min(first + kTurn, blocks.size());
            auto start = Clock::now();
            for (size_t i = first; i < end; ++i) {
                u.d.object.PLUBlock = blocks[i];
                if (!SendBlock(u.d.object)) return state.SkipWithError("a block failed");
            }
            const double driver = std::chrono::duration<double>(Clock::now() - start).count();
            start = Clock::now();
            for (size_t i = first; i < end; ++i) {
                if (bare.Exchange(requests[i]) != ssize_t(kAnswerSize)) return state.SkipWithError("no bare answer");
            }
            const double bareTurn = std::chrono::duration<double>(Clock::now() - start).count();
            driverSeconds += driver;
            bareSeconds += bareTurn;
            driverTurns.push_back(driver / static_cast<double>(end - first));
            bareTurns.push_back(bareTurn / static_cast<double>(end - first));
        }
    }
    auto median = [](std::vector<double>& v) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    const double records = static_cast<double>(state.iterations()) * kUdpRecords;
    state.counters["records_per_s"] = records / driverSeconds;
    state.counters["bare_records_per_s"] = records / bareSeconds;
    state.counters["rate_vs_bare"] = median(bareTurns) / median(driverTurns);
}

// The whole client's loop, every record set and added through the members before its block goes: for the
// record, beside the exchanges alone.
void DriverUdpClientLoad(benchmark::State& state) {
    UdpDriver u;
    if (!u.connected) return state.SkipWithError("connect failed");
    for (auto _ : state) {
        if (!FillBlocks(u.d.object, kUdpRecords, [&] { return SendBlock(u.d.object); })) {
            return state.SkipWithError("a block failed");
        }
    }
    state.SetItemsProcessed(state.iterations() * kUdpRecords);
}

void DriverSerialBlockLoad(benchmark::State& state) {
    skalor::sim::SerialSim sim;
    sim.SetLineRate(kLineRate);
    sim.Start();
    setenv("SKALOR_COM9", sim.SlavePath().c_str(), 1);
    Driver d;
    Put(d.object, u"DeviceInterface", int32_t{0});
    Put(d.object, u"ComNumber", int32_t{9});
    Put(d.object, u"BaudRate", int32_t{6});
    if (Call(d.object, u"Connect") != 0) return state.SkipWithError("connect failed");
    const std::vector<std::string> blocks = Blocks(d.object, kSerialRecords);
    for (auto _ : state) {
        if (!SendBlocks(d.object, blocks)) return state.SkipWithError("a block failed");
    }
    state.SetItemsProcessed(state.iterations() * kSerialRecords);
}

// The line's limit for the same load: every byte of every exchange (ENQ, NAK, the frame, ACK, the answer
// frame, ACK) at ten bits a byte; the protocol prescribes no pause between them.
void SerialLineLimit(benchmark::State& state) {
    const int blocks = (kSerialRecords + kBlockRecords - 1) / kBlockRecords;
    const size_t lastRecords = kSerialRecords - (blocks - 1) * kBlockRecords;
    auto exchangeBytes = [](size_t records) { return 1 + 1 + (8 + records * 82 + 1) + 1 + (kAnswerSize + 1) + 1; };
    const size_t bytes = (blocks - 1) * exchangeBytes(kBlockRecords) + exchangeBytes(lastRecords);
    const double seconds = static_cast<double>(bytes) * 10 / kLineRate;
    for (auto _ : state) state.SetIterationTime(seconds);
    state.SetItemsProcessed(state.iterations() * kSerialRecords);
}

BENCHMARK(UdpBlockLoadVsBare)->MinTime(2.0)->UseRealTime();
BENCHMARK(DriverUdpClientLoad)->MinTime(1.0)->UseRealTime();
BENCHMARK(SerialLineLimit)->Iterations(1)->UseManualTime();
BENCHMARK(DriverSerialBlockLoad)->Iterations(1)->UseRealTime();

}  // namespace
