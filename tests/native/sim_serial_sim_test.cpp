// The simulated scale over a real pseudo-terminal, with the host side spoken by hand.
#include "sim/serial_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <system_error>
#include <thread>

#include "sim/hex.h"

namespace skalor::sim {
namespace {

constexpr int kArrivalTimeoutMs = 1000;  // only reached when something is wrong
// How long no byte must come before the line counts as quiet. A passing Silent call waits this
// long in full, and a reply later than that would go unseen.
constexpr int kSilenceMs = 30;

// Raw mode matters here: in a terminal's usual mode input waits for a line end, echo sends bytes
// back, and control bytes such as 0x11, 0x13 and 0x15 act as flow control or line editing instead
// of arriving as data. O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling
// terminal. A failed open returns a negative descriptor for the caller to check.
int OpenHost(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return fd;
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
    return fd;
}

// A failed assertion returns from Send alone; the calling test goes on and meets the missing reply
// in its next check.
void Send(int fd, std::string_view hex) {
    const Bytes bytes = ParseHex(hex).value();
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Up to count bytes; stops early when nothing more comes within timeoutMs.
Bytes Receive(int fd, size_t count, int timeoutMs = kArrivalTimeoutMs) {
    Bytes got;
    while (got.size() < count) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) break;
        uint8_t buf[512];
        // Reading no more than is still wanted leaves later bytes in the terminal for the next
        // Receive. The timeout starts anew on each poll, so it bounds the gap between reads and
        // not the whole wait.
        const ssize_t n = read(fd, buf, std::min(sizeof buf, count - got.size()));
        if (n <= 0) break;
        got.insert(got.end(), buf, buf + n);
    }
    return got;
}

std::string ReceiveHex(int fd, size_t count) { return ToHex(Receive(fd, count)); }

bool Silent(int fd) { return Receive(fd, 1, kSilenceMs).empty(); }

bool Eventually(const std::function<bool()>& condition) {
    for (int waited = 0; waited < kArrivalTimeoutMs; ++waited) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

class SerialSimOverPty : public ::testing::Test {
protected:
    // A failed assertion here skips the test body but still runs TearDown, hence the check for a
    // negative descriptor there. The host end is closed before sim_ is destroyed.
    void SetUp() override {
        sim_.Start();
        host_ = OpenHost(sim_.SlavePath());
        ASSERT_GE(host_, 0) << sim_.SlavePath();
    }
    void TearDown() override {
        if (host_ >= 0) close(host_);
    }

    SerialSim sim_;
    int host_ = -1;
};

TEST_F(SerialSimOverPty, StatusDialogue) {
    sim_.Model().SetWeight(1234);
    Send(host_, "05");
    EXPECT_EQ(ReceiveHex(host_, 1), "15");
    Send(host_, "02 01 11 10");
    EXPECT_EQ(ReceiveHex(host_, 1), "06");
    const Bytes answer = Receive(host_, 5 + kStatusSize);
    ASSERT_EQ(answer.size(), 5u + kStatusSize);
    EXPECT_EQ(ToHex(std::span(answer).first(6)), "02 4A 11 00 33 31");
    // 1234 is 0x04D2, low byte first; the 4 skips STX, length, command and error.
    EXPECT_EQ(answer[4 + status::kWeight], 0xD2);
    EXPECT_EQ(answer[4 + status::kWeight + 1], 0x04);
    EXPECT_EQ(Lrc(std::span(answer).subspan(1, answer.size() - 2)), answer.back());
    Send(host_, "06");
    EXPECT_TRUE(Silent(host_));
    Send(host_, "05");
    EXPECT_EQ(ReceiveHex(host_, 1), "15");

    EXPECT_EQ(ToHex(sim_.Record().Bytes(Direction::HostToDevice)), "05 02 01 11 10 06 05");
    // The sim notes a byte right after it went out, so the host may hold the last one a moment earlier.
    Bytes fromDevice;
    // The first look comes without a pause, then up to 99 more follow at 10 ms each. The three
    // bytes besides the answer are the first NAK, the ACK before the answer and the last NAK.
    for (int i = 0; i < 100 && fromDevice.size() < 3u + answer.size(); ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        fromDevice = sim_.Record().Bytes(Direction::DeviceToHost);
    }
    ASSERT_EQ(fromDevice.size(), 3u + answer.size());
    EXPECT_EQ(fromDevice.front(), kNak);
    EXPECT_EQ(fromDevice[1], kAck);
    EXPECT_TRUE(std::equal(answer.begin(), answer.end(), fromDevice.begin() + 2));
    EXPECT_EQ(fromDevice.back(), kNak);
}

TEST_F(SerialSimOverPty, HeldAnswerComesBackAfterEnqUntilAcked) {
    Send(host_, "02 01 13 12");
    EXPECT_EQ(ReceiveHex(host_, 6), "06 02 02 13 00 11");
    Send(host_, "05");  // as if the answer never arrived
    EXPECT_EQ(ReceiveHex(host_, 6), "06 02 02 13 00 11");
    Send(host_, "06");
    Send(host_, "05");
    EXPECT_EQ(ReceiveHex(host_, 1), "15");
    // The second answer was a resend: the command ran once.
    EXPECT_EQ(sim_.Model().BeepCount(), 1u);
}

TEST_F(SerialSimOverPty, KnobsChangeWhileRunning) {
    sim_.Device().SetOlderAnswer({0x05, 0x51, 0x00, 0x01, 0x02, 0x03});
    Send(host_, "05");
    // ACK, STX, the six bytes given above, and their xor, 0x54.
    EXPECT_EQ(ReceiveHex(host_, 9), "06 02 05 51 00 01 02 03 54");
    Send(host_, "06");
    // The ACK must be heard before the device goes deaf.
    ASSERT_TRUE(Eventually([&] { return !sim_.Device().HeldAnswer(); }));

    sim_.Device().SetSilent(true);
    Send(host_, "05");
    EXPECT_TRUE(Silent(host_));
    sim_.Device().SetSilent(false);
    Send(host_, "05");
    EXPECT_EQ(ReceiveHex(host_, 1), "15");
}

TEST_F(SerialSimOverPty, HostClosesAndReopensThePort) {
    Send(host_, "05");
    EXPECT_EQ(ReceiveHex(host_, 1), "15");
    ASSERT_EQ(close(host_), 0);
    host_ = OpenHost(sim_.SlavePath());
    ASSERT_GE(host_, 0);
    Send(host_, "05");
    EXPECT_EQ(ReceiveHex(host_, 1), "15");
    Send(host_, "02 01 FC FD");
    // The five here are ACK, STX, length, command and error, so the check byte stays unread.
    // Length 0x30 counts command, error and the metrics.
    const Bytes answer = Receive(host_, 5 + DeviceMetrics::kSize);
    ASSERT_EQ(answer.size(), 5u + DeviceMetrics::kSize);
    EXPECT_EQ(ToHex(std::span(answer).first(7)), "06 02 30 FC 00 01 01");
}

TEST(SerialSim, StopsWithoutHostAndRestarts) {
    SerialSim sim;
    sim.Start();
    sim.Stop();
    EXPECT_FALSE(sim.Running());
    sim.Start();
    const int host = OpenHost(sim.SlavePath());
    ASSERT_GE(host, 0);
    Send(host, "05");
    EXPECT_EQ(ReceiveHex(host, 1), "15");
    close(host);
}

class TempDir {
public:
    TempDir() {
        // mkdtemp writes the chosen name over the X's, so it needs a writable array. On failure
        // the path stays empty, which the tests assert against.
        char name[] = "/tmp/skalor-sim-test-XXXXXX";
        if (mkdtemp(name) != nullptr) path_ = name;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

TEST(SerialSimLink, ReplacesAnOldLinkAndRemovesItsOwn) {
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::filesystem::path link = dir.Path() / "com1";
    std::filesystem::create_symlink("/nonexistent/old", link);
    {
        SerialSim sim(link.string());
        EXPECT_EQ(sim.LinkPath(), link.string());
        EXPECT_EQ(std::filesystem::read_symlink(link), sim.SlavePath());
        sim.Start();
        const int host = OpenHost(link.string());
        ASSERT_GE(host, 0);
        Send(host, "05");
        EXPECT_EQ(ReceiveHex(host, 1), "15");
        close(host);
    }
    // symlink_status looks at the link itself and not at its target. The sim went out of scope
    // with the block above, so its destructor must have taken the link away.
    EXPECT_FALSE(std::filesystem::is_symlink(std::filesystem::symlink_status(link)));
}

TEST(SerialSimLink, RefusesToReplaceAFile) {
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    const std::filesystem::path file = dir.Path() / "com1";
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_THROW(SerialSim sim(file.string()), std::system_error);
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
}

}  // namespace
}  // namespace skalor::sim
