// The Windows serial path under wine, against the native simulated scale on the COM port that
// SKALOR_TEST_COM names. The scenario (fault knobs) is chosen when the scale is started; the test suite's
// name says which scenario it expects.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "link/comm.h"
#include "link/registry_keys.h"
#include "platform/codepage.h"
#include "tests/support/link_helpers.h"
#include "tests/support/memory_settings.h"

namespace skalor {
namespace {

using test::Bytes;
const std::string kBeep = Bytes({0x02, 0x01, 0x13});

int TestCom() {
    const char* v = std::getenv("SKALOR_TEST_COM");
    return v ? std::atoi(v) : 0;
}

class WineSerial : public ::testing::Test {
protected:
    WineSerial() : scoped(store) {}
    std::unique_ptr<TComm> Open(int32_t timeout = 50, int com = TestCom()) {
        return test::SerialLink(com, 6, timeout, &result);
    }
    // One beep on a freshly opened link: its result, the answer in frame.
    int32_t Beep(std::unique_ptr<TComm>& comm, int32_t timeout = 50) {
        comm = Open(timeout);
        EXPECT_EQ(result, 0);
        frame = kBeep;
        return comm->Exchange(frame);
    }
    test::MemorySettingsStore store;
    test::ScopedSettingsStore scoped;
    int32_t result = 0;
    std::string frame;
};

using Normal = WineSerial;

TEST_F(Normal, BeepStatusAndMetrics) {
    std::unique_ptr<TComm> comm;
    EXPECT_EQ(Beep(comm), 0);
    EXPECT_EQ(frame, Bytes({0x02, 0x13, 0x00}));
    EXPECT_EQ(comm->Input(), "02 01 13 12 ");
    EXPECT_EQ(comm->Output(), "02 02 13 00 11 ");

    frame = Bytes({0x02, 0x01, 0x11});
    EXPECT_EQ(comm->Exchange(frame), 0);
    ASSERT_EQ(frame.size(), 75u);  // L 74, command, error, 72 status bytes
    EXPECT_EQ(uint8_t(frame[0]), 74);

    frame = Bytes({0x02, 0x01, 0xFC});
    EXPECT_EQ(comm->Exchange(frame), 0);
    ASSERT_EQ(frame.size(), 49u);
    EXPECT_EQ(frame[3], 1);  // type 1
    EXPECT_EQ(frame[4], 1);  // subtype 1
}

TEST_F(Normal, ManyExchangesInARowAllArrive) {
    // The final ACK of one exchange must reach the device before the next ENQ: nothing is purged on the way out.
    auto comm = Open();
    ASSERT_EQ(result, 0);
    for (int i = 0; i < 50; ++i) {
        std::string frame = kBeep;
        ASSERT_EQ(comm->Exchange(frame), 0) << "exchange " << i << " output " << comm->Output();
    }
}

TEST_F(Normal, ExchangeLogOfAnOpenAndABeep) {
    store.At(kParamKey).values[u"logon"] = {u"LogOn", 1u};
    std::remove("Skalor.log");
    {
        auto comm = Open();
        ASSERT_EQ(result, 0);
        std::string frame = kBeep;
        EXPECT_EQ(comm->Exchange(frame), 0);
        comm->Close();
    }
    std::ifstream in("Skalor.log", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string log = ss.str();
    auto text = [](const char* utf8) { return platform::ToCp1251(platform::FromUtf8(utf8)); };
    std::string opened = text("  Открыт Com") + std::to_string(TestCom()) + text(" на скорости 6") + "\n\r";
    EXPECT_EQ(log.rfind(opened, 0), 0u) << log;
    EXPECT_NE(log.find(text("  Передаем 05 \n\r  Вызов WriteFile...")), std::string::npos) << log;
    EXPECT_NE(log.find(text("  Приняли 13 00 \n\r")), std::string::npos) << log;
    EXPECT_NE(log.find(text("  Закрываем Сом-порт\n\r")), std::string::npos) << log;
}

using OlderAnswer = WineSerial;

TEST_F(OlderAnswer, IsCollectedThenTheRequestIsSent) {
    std::unique_ptr<TComm> comm;
    EXPECT_EQ(Beep(comm), 0);
    EXPECT_EQ(frame, Bytes({0x02, 0x13, 0x00}));
    EXPECT_TRUE(comm->IsPreviousAnswer());
    std::string late;
    EXPECT_EQ(comm->TakePreviousAnswer(late), 0);
    EXPECT_EQ(late, Bytes({0x03, 0x51, 0x00, 0x0A}));
}

using BadCheckByte = WineSerial;

TEST_F(BadCheckByte, RefusedAnswerIsSentAgain) {
    std::unique_ptr<TComm> comm;
    EXPECT_EQ(Beep(comm), 0);
    EXPECT_EQ(comm->Output(), "02 02 13 00 11 ");
}

using Silent = WineSerial;

TEST_F(Silent, FiveAttemptsThenNoLink) {
    std::unique_ptr<TComm> comm;
    EXPECT_EQ(Beep(comm, 20), -1);
    EXPECT_TRUE(frame.empty());
    EXPECT_EQ(comm->Output(), "");
}

using Garbage = WineSerial;

TEST_F(Garbage, AnswerComesInTheFifthAttempt) {
    std::unique_ptr<TComm> comm;
    EXPECT_EQ(Beep(comm), 0);
}

using NoPort = WineSerial;

TEST_F(NoPort, MissingPortIsReported) {
    auto comm = Open(50, 40);
    EXPECT_EQ(result, -3);
}

}  // namespace
}  // namespace skalor
