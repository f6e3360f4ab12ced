// The serial port object's exchange log: exact Windows-1251 texts, LF CR line ends, append-only, best effort.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "link/comm.h"
#include "link/registry_keys.h"
#include "platform/codepage.h"
#include "tests/support/fake_serial.h"
#include "tests/support/link_helpers.h"
#include "tests/support/memory_settings.h"

namespace skalor {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::FakeLine;
using WriteKind = platform::SerialWriteResult::Kind;

// The expected log text: written here in UTF-8 with "|" for the LF CR line end.
std::string LogText(const std::string& utf8) {
    // Conversion comes first, so the loop works on single Windows-1251 bytes; "|" is ASCII and
    // stays one byte that no Cyrillic letter shares. "a|" becomes the bytes 61 0A 0D, with LF
    // before CR. Text that needs a real "|" cannot be expressed here.
    std::string s = platform::ToCp1251(platform::FromUtf8(utf8));
    std::string out;
    for (char c : s) out += c == '|' ? std::string("\n\r") : std::string(1, c);
    return out;
}

// Runs each test with a private temporary directory as the current directory, because the log is
// looked for there as Skalor.log. The clock, the serial line and the settings store are fakes, so
// times and stored values are exact.
class ExchangeLogTest : public ::testing::Test {
protected:
    ExchangeLogTest() : line(clock), scopedClock(clock), scopedStore(store), installed(line.Install()) {
        // The test name keeps the tests' directories apart. A directory of the same name left by
        // an earlier run is deleted first, since the log is appended to and old text would break
        // the exact comparisons.
        dir = fs::temp_directory_path() / ("skalor-log-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                           "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        previous = fs::current_path();
        fs::current_path(dir);
    }
    ~ExchangeLogTest() override {
        // The port goes first, while the fakes and the directory still exist: its end writes LogOn
        // back to the store, and it may have used the log in this directory. The current directory
        // is restored before the removal, as some systems refuse to delete the one in use.
        port_.reset();
        fs::current_path(previous);
        fs::remove_all(dir);
    }
    // The map key is the name in lower case, while the entry keeps the spelling "LogOn". Set it
    // before making a port object, which takes the value over when it is constructed.
    void SetLogOn(uint32_t v) { store.At(kParamKey).values[u"logon"] = {u"LogOn", v}; }
    std::string ReadLog() {
        // Binary mode keeps the LF CR pairs as they are on disk. A log that doesn't exist reads as
        // an empty string, so a test that cares about existence has to check the file itself.
        std::ifstream in(dir / "Skalor.log", std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::unique_ptr<TComm> Open(int32_t com = 3) { return test::SerialLink(com, 2, 50); }
    // A serial port object with its settings, not yet opened; it lives until the next call or the test's end.
    TCommExchange& Port(int32_t com, int32_t baud, int32_t timeout) {
        // The old object must end before the new one is built. A plain assignment would construct
        // the new one first, and the old one's write-back of LogOn would then come after the new
        // one had read it. References from an earlier call dangle from here on.
        port_.reset();
        port_ = std::make_unique<TCommExchange>();
        port_->SetComNumber(com);
        port_->SetBaudRate(baud);
        port_->SetTimeout(timeout);
        return *port_;
    }

    // Declaration order matters: members are built from top to bottom and destroyed in reverse.
    // The clock must precede the line and the store its scope object, because each is passed to
    // the later one's constructor.
    platform::FakeClock clock;
    FakeLine line;
    platform::ScopedClock scopedClock;
    test::MemorySettingsStore store;
    test::ScopedSettingsStore scopedStore;
    std::shared_ptr<void> installed;
    fs::path dir, previous;
    std::unique_ptr<TCommExchange> port_;
};

const std::string ENQ = Bytes({0x05}), ACK = Bytes({0x06}), NAK = Bytes({0x15});

TEST_F(ExchangeLogTest, AWholeExchangeStepByStep) {
    SetLogOn(1);
    auto comm = Open();
    // The request's last byte is added by Exchange: 01 xor 13 = 12. The reply checks the same way:
    // 02 xor 13 xor 00 = 11. The reply comes 20 ms late, so only its first read has to wait and
    // logs GetOverlappedResult; the length, the two data bytes and the check byte are then read
    // separately.
    line.On(ENQ, NAK).On("", ACK).Then(Bytes({0x02, 0x02, 0x13, 0x00, 0x11}), 20).On(ACK, "");
    std::string frame = Bytes({0x02, 0x01, 0x13});
    ASSERT_EQ(comm->Exchange(frame), 0);
    comm->Close();
    // A successful write leaves its log line open after "WriteFile...", and whatever is logged
    // next continues it, here even the closing text. "Сом" in the closing text is in Cyrillic
    // letters but "Com3" in Latin ones, which gives different bytes.
    EXPECT_EQ(ReadLog(), LogText("  Открыт Com3 на скорости 2|"
                                 "  Передаем 05 |  Вызов WriteFile...  Приняли 15 |"
                                 "  Передаем 02 01 13 12 |  Вызов WriteFile...  Приняли 06 |"
                                 "  Вызов GetOverlappedResult...  завершен|  Приняли 02 |"
                                 "  Приняли 02 |  Приняли 13 00 |  Приняли 11 |"
                                 "  Передаем 06 |  Вызов WriteFile...  Закрываем Сом-порт|"));
}

TEST_F(ExchangeLogTest, OpenFailuresAndClosedPort) {
    struct Case {
        platform::SerialOpenResult::Kind kind;
        int32_t result;
        const char* text;
    } cases[] = {
        {platform::SerialOpenResult::NotFound, -3, "  Com7 отсутствует в системе|"},
        {platform::SerialOpenResult::AccessDenied, -2, "  Com7открыт другим приложением|"},
        {platform::SerialOpenResult::Other, -1, "  Неизвестная ошибка при открытии порта:|fake failure|"},
    };
    SetLogOn(1);
    for (const auto& c : cases) {
        // Each case starts with no log, so the comparison below sees the text of this case alone.
        fs::remove(dir / "Skalor.log");
        line.openKind = c.kind;
        TCommExchange& port = Port(7, 2, 50);
        EXPECT_EQ(port.OpenPort(), c.result);
        // The log stays open after a failed open: the next call reports the closed port.
        std::string bytes = "kept";
        // Reading from a port that isn't open fails without touching the caller's buffer.
        EXPECT_FALSE(port.ReadBytes(bytes, 1, 0));
        EXPECT_EQ(bytes, "kept");
        port.ClosePort();
        EXPECT_EQ(ReadLog(), LogText(std::string(c.text) + "  Сом не открыт|  Закрываем Сом-порт|"));
    }
}

TEST_F(ExchangeLogTest, BadSpeedIndexFailsTheOpen) {
    SetLogOn(1);
    TCommExchange& port = Port(1, 9, 50);
    EXPECT_EQ(port.OpenPort(), -1);
    // Index 9 is refused before the device is opened, yet the caller gets the same -1 as for an
    // unknown open error.
    EXPECT_EQ(line.opens, 0);
    port.ClosePort();
    // rfind with position 0 can match only at the start, so this is a prefix test; the error text
    // that follows is left unchecked.
    EXPECT_EQ(ReadLog().rfind(LogText("  Неизвестная ошибка при открытии порта:|"), 0), 0u);
}

TEST_F(ExchangeLogTest, ReadsOfZeroAndTimeouts) {
    SetLogOn(1);
    TCommExchange& port = Port(1, 6, 40);
    ASSERT_EQ(port.OpenPort(), 0);
    std::string bytes = "x";
    // A read of zero bytes succeeds at once and empties the buffer, logging "Приняли" with no hex
    // after it. The failed read below leaves the buffer alone instead.
    EXPECT_TRUE(port.ReadBytes(bytes, 0, 0));
    EXPECT_EQ(bytes, "");
    uint64_t t0 = clock.NowMs();
    bytes = "x";
    EXPECT_FALSE(port.ReadBytes(bytes, 1, 0));
    EXPECT_EQ(bytes, "x");
    // The fake clock makes this exact: the wait is the port's own timeout of 40, with nothing
    // added.
    EXPECT_EQ(clock.NowMs() - t0, 40u);
    port.ClosePort();
    EXPECT_EQ(ReadLog(), LogText("  Открыт Com1 на скорости 6|  Приняли |"
                                 "  Вызов GetOverlappedResult...  завершен|  Таймаут|  Закрываем Сом-порт|"));
}

// Covers a write refused at once and a write left pending whose wait then ends in each possible
// way. Only the pending write that completes counts as success.
TEST_F(ExchangeLogTest, WriteThatCannotCompleteReopensThePort) {
    struct Case {
        WriteKind kind;
        bool ok;
        const char* tail;
    } cases[] = {
        {WriteKind::Failed, false, "  завершен|  Результат:bad handle|"},
        {WriteKind::WaitDone, true, "  завершен|  Результат:pending|  Вызов WaitForSingleObject...  завершен|"},
        {WriteKind::WaitFailed, false,
         "  завершен|  Результат:pending|  Вызов WaitForSingleObject...  провален|  Результат:wait failed|"},
        {WriteKind::WaitAbandoned, false,
         "  завершен|  Результат:pending|  Вызов WaitForSingleObject...  провален|  Результат: WAIT_ABANDONED|"},
        {WriteKind::WaitTimeout, false,
         "  завершен|  Результат:pending|  Вызов WaitForSingleObject...  провален|  Результат: WAIT_TIMEOUT|"},
        {WriteKind::WaitOther, false,
         "  завершен|  Результат:pending|  Вызов WaitForSingleObject...  провален|  Результат: UNKNOWN|"},
    };
    SetLogOn(1);
    for (const auto& c : cases) {
        fs::remove(dir / "Skalor.log");
        // The fake line outlives the port objects, so its counters carry over from case to case
        // unless reset.
        line.opens = 0;
        TCommExchange& port = Port(2, 2, 50);
        ASSERT_EQ(port.OpenPort(), 0);
        line.writeFailures = {c.kind};
        line.writeWaits.clear();
        EXPECT_EQ(port.WriteBytes(Bytes({1, 2, 3, 4, 5})), c.ok);
        // The same limit is recorded in every case, the write refused at once included.
        EXPECT_EQ(line.writeWaits, std::vector<uint32_t>{700});  // 5 bytes x 100 ms + 200 ms
        // Only a pending write that failed to finish makes the port close and open again, giving
        // two opens and "отменили" in the log. A write refused at once leaves nothing pending and
        // the port stays as it was.
        bool reopened = !c.ok && c.kind != WriteKind::Failed;
        EXPECT_EQ(line.opens, reopened ? 2 : 1);
        port.ClosePort();
        std::string expected = "  Открыт Com2 на скорости 2|  Передаем 01 02 03 04 05 |  Вызов WriteFile..." +
                               std::string(c.tail);
        if (reopened) expected += "  Закрываем Сом-порт|  Открыт Com2 на скорости 2|  отменили|";
        expected += "  Закрываем Сом-порт|";
        EXPECT_EQ(ReadLog(), LogText(expected)) << int(c.kind);
    }
}

TEST_F(ExchangeLogTest, FailedReads) {
    using Kind = platform::SerialReadResult::Kind;
    struct Case {
        Kind kind;
        const char* text;
    } cases[] = {
        {Kind::FailedAtOnce, "  Ошибка приема: fake read|"},
        {Kind::PendingFailed, "  Вызов GetOverlappedResult...  завершен|  Результат:fake read|"},
    };
    SetLogOn(1);
    for (const auto& c : cases) {
        fs::remove(dir / "Skalor.log");
        TCommExchange& port = Port(1, 2, 50);
        ASSERT_EQ(port.OpenPort(), 0);
        // A byte is already due, so the read fails through the chosen error and not through a
        // timeout.
        line.toHost.push_back({clock.NowMs(), 0x15});
        line.readKinds = {c.kind};
        std::string bytes = "kept";
        EXPECT_FALSE(port.ReadBytes(bytes, 1, 0));
        EXPECT_EQ(bytes, "kept");
        port.ClosePort();
        EXPECT_EQ(ReadLog(), LogText("  Открыт Com1 на скорости 2|" + std::string(c.text) + "  Закрываем Сом-порт|"));
    }
}

// Input left over before a write is read and dropped. If that read fails at once the write still
// goes out, but if it fails after pending, WriteBytes returns false and nothing is sent. A plain
// successful drop leaves no trace in the log.
TEST_F(ExchangeLogTest, StaleInputIsThrownAwayBeforeAWrite) {
    using Kind = platform::SerialReadResult::Kind;
    struct Case {
        Kind kind;
        bool written;
        const char* text;
    } cases[] = {
        {Kind::Done, true, ""},
        {Kind::FailedAtOnce, true, "  В коме что-то оставалось  Ошибка чтения:fake read|"},
        {Kind::PendingDone, true, "  В коме что-то оставалось  Вызов GetOverlappedResult...  завершен|"},
        {Kind::PendingFailed, false,
         "  В коме что-то оставалось  Вызов GetOverlappedResult...  завершен|  Результат:fake read|"},
    };
    SetLogOn(1);
    for (const auto& c : cases) {
        fs::remove(dir / "Skalor.log");
        line.writes.clear();
        TCommExchange& port = Port(1, 2, 50);
        ASSERT_EQ(port.OpenPort(), 0);
        line.strayInput = Bytes({0x02, 0x02});
        line.readKinds = {c.kind};
        EXPECT_EQ(port.WriteBytes(ENQ), c.written);
        EXPECT_EQ(line.writes.size(), c.written ? 1u : 0u);
        if (c.kind == Kind::Done || c.kind == Kind::PendingDone) {
            EXPECT_TRUE(line.toHost.empty());  // the stale bytes were read away
        }
        port.ClosePort();
        std::string expected = "  Открыт Com1 на скорости 2|" + std::string(c.text);
        if (c.written) expected += "  Передаем 05 |  Вызов WriteFile...";
        EXPECT_EQ(ReadLog(), LogText(expected + "  Закрываем Сом-порт|")) << int(c.kind);
    }
}

TEST_F(ExchangeLogTest, LogIsAppendedNeverTruncated) {
    SetLogOn(1);
    { std::ofstream(dir / "Skalor.log", std::ios::binary) << "earlier\n"; }
    // The temporary driver object is destroyed at the end of the statement, so the second one
    // starts with LogOn written back as 1 and a log that already holds text.
    Open()->Close();
    Open(4)->Close();
    EXPECT_EQ(ReadLog(), "earlier\n" + LogText("  Открыт Com3 на скорости 2|  Закрываем Сом-порт|"
                                               "  Открыт Com4 на скорости 2|  Закрываем Сом-порт|"));
}

TEST_F(ExchangeLogTest, TwoOpensInARowCloseBetween) {
    SetLogOn(1);
    auto comm = Open();
    // Open() in the fixture returns a link that is already open, so this second open has to close
    // the port first, and the log shows it.
    comm->Open();
    comm->Close();
    EXPECT_EQ(ReadLog(), LogText("  Открыт Com3 на скорости 2|  Закрываем Сом-порт|"
                                 "  Открыт Com3 на скорости 2|  Закрываем Сом-порт|"));
}

TEST_F(ExchangeLogTest, NothingIsWrittenWithLogOff) {
    // A missing value and a stored 0 must both mean no log. The missing case runs first, as a
    // driver object creates the value when it ends.
    for (bool present : {false, true}) {
        if (present) SetLogOn(0);
        auto comm = Open();
        line.On(ENQ, NAK).On("", ACK + Bytes({0x02, 0x02, 0x13, 0x00, 0x11})).On(ACK, "");
        std::string frame = Bytes({0x02, 0x01, 0x13});
        EXPECT_EQ(comm->Exchange(frame), 0);
        comm->Close();
        EXPECT_FALSE(fs::exists(dir / "Skalor.log"));
    }
}

TEST_F(ExchangeLogTest, AnUnwritableLogNeverFailsTheExchange) {
    SetLogOn(1);
    // A directory holding the log's name makes opening the file fail on any system, whatever
    // rights the test runs with.
    fs::create_directory(dir / "Skalor.log");  // the log cannot be opened
    auto comm = Open();
    line.On(ENQ, NAK).On("", ACK + Bytes({0x02, 0x02, 0x13, 0x00, 0x11})).On(ACK, "");
    std::string frame = Bytes({0x02, 0x01, 0x13});
    EXPECT_EQ(comm->Exchange(frame), 0);
}

TEST_F(ExchangeLogTest, LogOnIsWrittenBackAsItWasRead) {
    SetLogOn(1);
    {
        // The value is read at construction and written back at destruction, so the 1 replaces the
        // 0 stored in between once this scope closes.
        TCommExchange port;
        EXPECT_TRUE(port.LogOn());
        SetLogOn(0);  // the driver object writes 0 while it lives
    }
    uint32_t v = 0;
    // The different spelling also checks that value names are matched without regard to case.
    ASSERT_EQ(store.Open(kParamKey, false)->ReadDword(u"LOGON", v), platform::ReadStatus::Ok);
    EXPECT_EQ(v, 1u);

    // A missing key means no log, and the value is created at the end.
    store.keys_.clear();
    { EXPECT_FALSE(TCommExchange().LogOn()); }
    // The temporary above has already ended, and its write-back created both the key and the
    // value.
    ASSERT_EQ(store.Open(kParamKey, false)->ReadDword(u"LogOn", v), platform::ReadStatus::Ok);
    EXPECT_EQ(v, 0u);

    // A value of the wrong type reads as off.
    store.At(kParamKey).values[u"logon"] = {u"LogOn", std::u16string(u"1")};
    EXPECT_FALSE(TCommExchange().LogOn());
}

}  // namespace
}  // namespace skalor
