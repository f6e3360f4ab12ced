// The goods-table upload of the 1C:Enterprise 8 class: a table of 10,000 rows to the simulated scale over UDP on
// loopback, beside a bare replay of the exchanges it needed (the same requests, byte for byte, from a plain
// socket to the same simulated scale, each awaiting its answers, with no driver in between) timed in the same
// run; and the heap that reading a table of 100,000 rows takes beyond the document's own text.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "addin8/goods_table.h"
#include "addin8/skalor1c21.h"
#include "driver/member_table.h"
#include "platform/codepage.h"
#include "platform/message_box.h"
#include "sim/udp_sim.h"

// Heap in use, counted while a measurement asks for it.
namespace {
std::atomic<bool> counting{false};
std::atomic<int64_t> inUse{0};
std::atomic<int64_t> peak{0};

void Count(int64_t delta) {
    if (!counting.load(std::memory_order_relaxed)) return;
    const int64_t now = inUse.fetch_add(delta) + delta;
    int64_t p = peak.load();
    while (now > p && !peak.compare_exchange_weak(p, now)) {
    }
}
}  // namespace

void* operator new(std::size_t size) {
    void* p = std::malloc(size + 16);
    if (!p) throw std::bad_alloc();
    *static_cast<std::size_t*>(p) = size;
    Count(static_cast<int64_t>(size));
    return static_cast<char*>(p) + 16;
}
void operator delete(void* p) noexcept {
    if (!p) return;
    char* block = static_cast<char*>(p) - 16;
    Count(-static_cast<int64_t>(*reinterpret_cast<std::size_t*>(block)));
    std::free(block);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using skalor::addin8::TSkalor1C21;

// A goods table as 1C:Enterprise 8 sends it: names that wrap, a price, a shelf life; no descriptions.
std::u16string Table(int rows) {
    std::u16string t = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Goods>\r\n";
    for (int i = 1; i <= rows; ++i) {
        const std::u16string n = skalor::platform::FromUtf8(std::to_string((i - 1) % 65535 + 1));
        t += u"<record plu=\"" + n + u"\" code=\"" + n + u"\" isweightgoods=\"true\" name=\"Колбаса варёная докторская " +
             n + u"\" price=\"349,90\" description=\"\" shelflife=\"15\"/>\r\n";
    }
    return t + u"</Goods>";
}

int LoopbackSocket() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("bind");
    return fd;
}

uint16_t PortOf(int fd) {
    sockaddr_in a{};
    socklen_t size = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    return ntohs(a.sin_port);
}

// One request and the number of answers that followed it.
struct Exchange {
    std::vector<uint8_t> request;
    size_t answers = 0;
};

std::vector<Exchange> ExchangesOf(const std::vector<skalor::sim::RecordedDatagram>& record) {
    std::vector<Exchange> out;
    for (const auto& d : record) {
        if (d.direction == skalor::sim::Direction::HostToDevice) {
            out.push_back({d.bytes, 0});
        } else if (!out.empty()) {
            ++out.back().answers;
        }
    }
    return out;
}

// The same requests from a plain socket to the scale, each awaiting its answers; seconds taken.
double BareReplay(const std::vector<Exchange>& exchanges, uint16_t port) {
    const int host = LoopbackSocket();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    std::vector<char> buf(2048);
    const auto start = std::chrono::steady_clock::now();
    bool ok = true;
    for (const Exchange& e : exchanges) {
        sendto(host, e.request.data(), e.request.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        for (size_t i = 0; i < e.answers && ok; ++i) {
            pollfd p{host, POLLIN, 0};
            ok = poll(&p, 1, 1000) > 0 && recv(host, buf.data(), buf.size(), 0) >= 0;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    close(host);
    if (!ok) throw std::runtime_error("the bare replay lost an answer");
    return seconds;
}

void UploadGoodsTable(benchmark::State& state) {
    for (const char16_t* m : {u"SetPLUBlockData", u"AddPLUToBlock", u"Price", u"SetLoadMode", u"Mode"}) {
        const skalor::Member* member = skalor::FindMember(m);
        if (!member || !member->binding) {
            state.SkipWithError("the goods members are not built yet");
            return;
        }
    }
    // Settings of the benchmark's own, in a file that goes with it.
    const std::string settings = "/tmp/skalor-upload-bench-" + std::to_string(getpid()) + ".reg";
    setenv("SKALOR_SETTINGS", settings.c_str(), 1);
    skalor::platform::SetMessageNotifier([](const std::u16string&) {});
    skalor::LegacyPlatform = true;
    skalor::sim::DeviceModel model;
    skalor::sim::UdpSim sim(model);
    sim.Device().SetHolderTimeMs(0);  // the replay's socket is another client
    sim.Start();
    const int probe = LoopbackSocket();
    const uint16_t localPort = PortOf(probe);
    close(probe);
    const std::u16string table = Table(10000);
    double uploadSeconds = 0, bareSeconds = 0;
    size_t exchanges = 0;
    {
        TSkalor1C21 driver;
        driver.Initialize();
        driver.SetParameter(u"DeviceInterface", int32_t{1});
        driver.SetParameter(u"RemoteHost", std::u16string(u"127.0.0.1"));
        driver.SetParameter(u"RemotePort", int32_t{sim.Bound().port});
        driver.SetParameter(u"LocalPort", int32_t{localPort});
        driver.SetParameter(u"TimeoutUDP", int32_t{500});
        driver.SetParameter(u"QuickLoad", true);
        // A database structure with room for the table: 13,700 goods.
        std::u16string id;
        if (!driver.DoAdditionalAction(u"SetDBStruct2") || !driver.Open(id)) {
            state.SkipWithError("open failed");
            return;
        }
        for (auto _ : state) {
            sim.Record().Clear();
            const auto start = std::chrono::steady_clock::now();
            const bool ok = driver.UploadGoods(id, table, u"last");
            const double upload = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (!ok) {
                state.SkipWithError(("the upload failed: " + std::to_string(driver.LastResult) + " " +
                                     skalor::platform::ToUtf8(driver.LastErrorText))
                                        .c_str());
                break;
            }
            const auto replay = ExchangesOf(sim.Record().Datagrams());
            const double bare = BareReplay(replay, sim.Bound().port);
            state.SetIterationTime(upload);
            uploadSeconds += upload;
            bareSeconds += bare;
            exchanges = replay.size();
        }
    }
    skalor::platform::SetMessageNotifier({});
    std::remove(settings.c_str());
    state.counters["exchanges"] = static_cast<double>(exchanges);
    state.counters["rows_per_s"] = benchmark::Counter(10000.0 * state.iterations() / uploadSeconds);
    state.counters["bare_rows_per_s"] = benchmark::Counter(10000.0 * state.iterations() / bareSeconds);
    state.counters["rate_vs_bare"] = bareSeconds / uploadSeconds;
}

// Reading a table as UploadGoods does: the text to the ANSI page piece by piece, into the rows.
void ReadGoodsTable100k(benchmark::State& state) {
    const std::u16string table = Table(100000);
    const double textBytes = static_cast<double>(table.size() * sizeof(char16_t));
    double worst = 0;
    size_t rows = 0;
    for (auto _ : state) {
        peak = 0;
        inUse = 0;
        counting = true;
        {
            skalor::addin8::GoodsList goods;
            skalor::addin8::ReadGoodsTable(std::u16string_view(table), goods);
            rows = goods.size();
            benchmark::DoNotOptimize(goods.back());
        }
        counting = false;
        worst = std::max(worst, static_cast<double>(peak.load()));
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["text_bytes"] = textBytes;
    state.counters["peak_heap_bytes"] = worst;
    state.counters["peak_vs_text"] = worst / textBytes;
}

BENCHMARK(UploadGoodsTable)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadGoodsTable100k)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
