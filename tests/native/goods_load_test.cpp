// A load of a few thousand PLU records in blocks while the simulated scale injects faults at random, over the
// pseudo-terminal and over UDP loopback. Every block either lands on the scale exactly as sent or is reported
// failed with its result code and sent again; no exchange outlasts the link's own waits. The faults come from
// a seeded generator: SKALOR_LOAD_SEED repeats a run, and every failure names the seed.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

#include "driver/skalor.h"
#include "platform/codepage.h"
#include "sim/serial_sim.h"
#include "sim/udp_sim.h"
#include "tests/support/loopback_port.h"
#include "tests/support/member_calls.h"
#include "tests/support/started_driver.h"
#include "tests/support/test_env.h"

namespace skalor {
namespace {

using test::FreePort;

constexpr int kCom = 8;
constexpr int kRecords = 2400;
constexpr int kTries = 30;  // sends of one block before the test gives up on it

uint32_t Seed() {
    if (const auto text = test::GetEnv("SKALOR_LOAD_SEED")) return static_cast<uint32_t>(std::stoul(*text));
    return std::random_device{}();
}

// One fault, armed before a send and disarmed after it.
struct Fault {
    const char* name;
    std::function<void(std::mt19937&)> arm;
    std::function<void()> disarm;
    int weight = 4;  // the faults that cost whole seconds of waiting come less often
};
constexpr int kCleanWeight = 100;

class GoodsLoad : public ::testing::Test, protected test::StartedDriver {
protected:
    GoodsLoad() : seed(Seed()), random(seed) {}

    // The image of record i: every field differs from its neighbours'.
    void SetImage(int i) {
        test::Put(object, u"PLUNumber", int32_t{i + 1});
        test::Put(object, u"ItemCode", int32_t{200000 + i});
        test::Put(object, u"NameFirst", u"Товар №" + platform::FromUtf8(std::to_string(i)));
        test::Put(object, u"NameSecond", i % 3 == 0 ? u"" : u"фасованный");
        object.Price = static_cast<uint32_t>(i * 7 + 1);
        test::Put(object, u"ShelfLife", int32_t{i % 90});
        test::Put(object, u"GroupCode", int32_t{i % 40});
        test::Put(object, u"MessageNumber", int32_t{i % 5});
        test::Put(object, u"PictureNumber", int32_t{i % 4});
    }

    // The records of one block in the scale's database exactly as they left the driver, up to count.
    void ExpectOnTheScale(const std::string& block, size_t count) {
        model->WithGoods([&](sim::GoodsStore& g) {
            for (size_t r = 0; r < count; ++r) {
                const auto* p = reinterpret_cast<const uint8_t*>(block.data()) + r * 82;
                const uint16_t number = static_cast<uint16_t>(p[0] | p[1] << 8);
                const auto it = g.plus.find(number);
                ASSERT_NE(it, g.plus.end()) << "PLU " << number;
                EXPECT_EQ(it->second, sim::Bytes(p + 2, p + 82)) << "PLU " << number;
            }
        });
    }

    // Loads every record in blocks; each failed block is sent again until it lands.
    void Load(const std::vector<Fault>& faults, std::chrono::milliseconds longestExchange) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " (SKALOR_LOAD_SEED repeats it)");
        ASSERT_EQ(test::Call(object, u"Connect"), 0);
        std::vector<int> weights{kCleanWeight};
        for (const Fault& f : faults) weights.push_back(f.weight);
        std::discrete_distribution<size_t> pick(weights.begin(), weights.end());
        int failures = 0;
        std::string history;
        for (int first = 0; first < kRecords;) {
            test::Call(object, u"ClearBlock");
            int i = first;
            while (i < kRecords) {
                SetImage(i);
                if (test::Call(object, u"AddPLUToBlock") != 0) break;
                ++i;
            }
            const std::string block = object.PLUBlock;
            const size_t count = block.size() / 82;
            int32_t r = -1;
            for (int attempt = 0; attempt < kTries && r != 0; ++attempt) {
                const size_t f = pick(random);
                const Fault* fault = f > 0 ? &faults[f - 1] : nullptr;
                // A record the scale refuses in the middle of the block.
                const bool refuse = !fault && random() % 10 == 0;
                const uint16_t refused = static_cast<uint16_t>(first + 1 + random() % count);
                history = history.substr(history.size() > 120 ? history.size() - 120 : 0) + " | " +
                          (fault ? fault->name : refuse ? "refused record" : "clean");
                SCOPED_TRACE("sends so far:" + history);
                if (fault) fault->arm(random);
                if (refuse) model->WithGoods([&](sim::GoodsStore& g) { g.refusedPlu = {{refused, 131}}; });
                const auto start = std::chrono::steady_clock::now();
                r = test::Call(object, u"SetPLUBlockData");
                const auto took = std::chrono::steady_clock::now() - start;
                if (fault) fault->disarm();
                if (refuse) model->WithGoods([](sim::GoodsStore& g) { g.refusedPlu.reset(); });
                EXPECT_LT(took, longestExchange) << (fault ? fault->name : "no fault");
                EXPECT_EQ(object.PLUBlock, block) << "the block stays as it was";
                if (r == 0) {
                    ExpectOnTheScale(block, count);
                } else {
                    ++failures;
                    EXPECT_TRUE(r == -1 || r == 131) << r << " after " << (fault ? fault->name : "no fault");
                    if (r == 131) {
                        EXPECT_EQ(test::GetLong(object, u"PLUNumber"), refused);
                        ExpectOnTheScale(block, refused - first - 1);
                    }
                }
                if (HasFatalFailure()) return;
            }
            ASSERT_EQ(r, 0) << "block at record " << first << " never landed";
            first = i;
        }
        EXPECT_EQ(model->WithGoods([](sim::GoodsStore& g) { return g.plus.size(); }), size_t{kRecords});
        EXPECT_GT(failures, 0) << "no fault reached the driver";
        test::Call(object, u"Disconnect");
    }

    uint32_t seed;
    std::mt19937 random;
    sim::DeviceModel* model = nullptr;
};

TEST_F(GoodsLoad, OverThePseudoTerminal) {
    sim::SerialSim sim;
    test::ScopedEnv port("SKALOR_COM" + std::to_string(kCom), sim.SlavePath());
    sim.Start();
    model = &sim.Model();
    sim::SerialDeviceSide& d = sim.Device();
    test::Put(object, u"DeviceInterface", int32_t{0});
    test::Put(object, u"ComNumber", int32_t{kCom});
    test::Put(object, u"BaudRate", int32_t{6});
    test::Put(object, u"TimeOut", int32_t{20});
    auto upTo = [](std::mt19937& r, uint32_t n) { return 1 + static_cast<uint32_t>(r() % n); };
    const std::vector<Fault> faults = {
        {"bad check bytes", [&](std::mt19937& r) { d.SetBadLrcCount(upTo(r, 6)); }, [&] { d.SetBadLrcCount(0); }},
        {"garbage", [&](std::mt19937& r) { d.SetGarbageCount(upTo(r, 6), static_cast<uint8_t>(r())); },
         [&] { d.SetGarbageCount(0); }},
        {"refused frames", [&](std::mt19937& r) { d.SetRefuseCount(upTo(r, 6)); }, [&] { d.SetRefuseCount(0); }},
        {"silence", [&](std::mt19937&) { d.SetSilent(true); }, [&] { d.SetSilent(false); }},
        {"slow answer", [&](std::mt19937& r) { d.SetAnswerDelayMs(upTo(r, 150)); }, [&] { d.SetAnswerDelayMs(0); }},
        {"late answer", [&](std::mt19937& r) { d.SetAnswerDelayMs(1000 + upTo(r, 300)); },
         [&] { d.SetAnswerDelayMs(0); }, 1},
        {"older answer", [&](std::mt19937&) { d.SetOlderAnswer({0x02, 0x55, 0x00}); }, [] {}},
    };
    // Five attempts, each at most the answer wait of 1000 ms beside a few byte timeouts.
    Load(faults, std::chrono::milliseconds(5 * (1000 + 6 * 20) + 2000));
}

TEST_F(GoodsLoad, OverUdpLoopback) {
    sim::DeviceModel udpModel;
    sim::UdpSim sim(udpModel);
    sim.Start();
    model = &udpModel;
    sim::UdpDeviceSide& d = sim.Device();
    test::UseUdpDevice(object, u"127.0.0.1", sim.Bound().port, FreePort());
    // The wait leaves a wide margin over the slowest answer below, so that a loaded machine does not make an
    // answer late: a late plain answer carries nothing that tells it from the answer of a later request.
    test::Put(object, u"TimeoutUDP", int32_t{50});
    auto upTo = [](std::mt19937& r, uint32_t n) { return 1 + static_cast<uint32_t>(r() % n); };
    const std::vector<Fault> faults = {
        {"bad length byte", [&](std::mt19937&) { d.SetMalformed(true); }, [&] { d.SetMalformed(false); }},
        {"garbage datagram", [&](std::mt19937&) { d.SetOversize(true); }, [&] { d.SetOversize(false); }},
        {"answers twice", [&](std::mt19937&) { d.SetDuplicate(true); }, [&] { d.SetDuplicate(false); }},
        {"silence", [&](std::mt19937&) { d.SetSilent(true); }, [&] { d.SetSilent(false); }},
        // Slow, yet within one wait: a plain answer that comes after the driver gave up carries nothing that
        // tells it from the answer of a later request of the same command.
        {"slow answer", [&](std::mt19937& r) { d.SetDelayMs(upTo(r, 10)); }, [&] { d.SetDelayMs(0); }},
        {"busy, answer collected late", [&](std::mt19937&) { d.SetBusyRequests(1); }, [&] { d.SetBusyRequests(0); }},
        {"busy for a while", [&](std::mt19937& r) { d.SetBusyMs(upTo(r, 1500)); }, [&] { d.SetBusyMs(0); }, 1},
        {"older answer", [&](std::mt19937&) { d.SetLateAnswer({0x02, 0x55, 0x00}); }, [] {}},
    };
    // Ten attempts of one datagram wait, or the busy poll's ten cycles with their pauses.
    Load(faults, std::chrono::milliseconds(10 * 50 + 10 * (50 + 1050) + 2000));
}

}  // namespace
}  // namespace skalor
