// The system serial device against a pseudo-terminal: open and exclusivity, line settings, reads with
// their timeouts, the purge before a write, and writes that find the line's buffer full.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "platform/serial_device.h"
#include "tests/support/pty_peer.h"
#include "tests/support/test_env.h"

namespace skalor::platform {
namespace {

using test::PtyPeer;
using test::ScopedEnv;
using Ms = std::chrono::milliseconds;
using namespace std::string_literals;

constexpr int kCom = 7;
constexpr uint32_t kT = 20;  // the per-byte timeout of most tests
const std::string kPending = "Overlapped I/O operation is in progress";

int64_t MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - start).count();
}

// Bytes the peer sends reach the driver's side a moment later.
bool WaitQueued(SerialDevice& port, size_t count) {
    for (int i = 0; i < 200; ++i) {
        if (port.QueuedInput() >= count) return true;
        std::this_thread::sleep_for(Ms(1));
    }
    return false;
}

class SerialDeviceTest : public ::testing::Test {
protected:
    explicit SerialDeviceTest(bool raw = true) : peer(raw), env("SKALOR_COM" + std::to_string(kCom), peer.SlavePath()) {
        SetSerialFactory({});
        port = CreateSerialDevice();
    }

    void OpenAndConfigure(SerialTimeouts timeouts = {kT, kT, 0, kT, 0}) {
        ASSERT_EQ(port->Open(kCom).kind, SerialOpenResult::Ok);
        std::string error;
        ASSERT_TRUE(port->Configure(9600, timeouts, &error)) << error;
    }

    PtyPeer peer;
    ScopedEnv env;
    std::unique_ptr<SerialDevice> port;
};

TEST_F(SerialDeviceTest, OpenReportsWhyAPathCannotBeOpened) {
    const std::string file = test::TempPath("serial-not-a-tty");
    std::ofstream(file) << "x";
    struct Case {
        const char* path;
        SerialOpenResult::Kind kind;
        uint32_t error;  // 0: any but the two mapped codes
    } cases[] = {
        {"/nonexistent-skalor-dir/tty", SerialOpenResult::NotFound, 2},
        {"/tmp", SerialOpenResult::Other, 0},  // a directory: neither missing nor held
        {file.c_str(), SerialOpenResult::Other, 0},  // opens, but is no terminal
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ScopedEnv path("SKALOR_COM" + std::to_string(kCom), c.path);
        SerialOpenResult r = port->Open(kCom);
        EXPECT_EQ(r.kind, c.kind);
        if (c.error) EXPECT_EQ(r.error, c.error);
        else EXPECT_TRUE(r.error != 2 && r.error != 5) << r.error;
        EXPECT_FALSE(r.errorText.empty());
        EXPECT_FALSE(port->IsOpen());
    }
    std::remove(file.c_str());
}

// A user outside the port's group gets the system's reason, not "held by another program": only the lock
// says that. Root passes every permission check, so root tries as an unprivileged user in a child.
TEST_F(SerialDeviceTest, NoPermissionIsAnOpenErrorOfItsOwn) {
    const std::string file = test::TempPath("serial-no-permission");
    std::ofstream(file) << "x";
    ASSERT_EQ(::chmod(file.c_str(), 0), 0);
    ScopedEnv path("SKALOR_COM" + std::to_string(kCom), file);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && ::setuid(65534) != 0) ::_exit(90);
        SerialOpenResult r = CreateSerialDevice()->Open(kCom);
        const bool denied = r.kind == SerialOpenResult::Other && r.error == EACCES && !r.errorText.empty();
        ::_exit(denied ? 0 : 10 + int(r.kind));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    std::remove(file.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(SerialDeviceTest, PortIsExclusiveUntilClosed) {
    ASSERT_EQ(port->Open(kCom).kind, SerialOpenResult::Ok);
    EXPECT_TRUE(port->IsOpen());
    EXPECT_TRUE(peer.SlaveExclusive());

    // Same process, and perhaps root: only the lock can refuse this one.
    auto second = CreateSerialDevice();
    SerialOpenResult r = second->Open(kCom);
    EXPECT_EQ(r.kind, SerialOpenResult::AccessDenied);
    EXPECT_EQ(r.error, 5u);
    EXPECT_FALSE(second->IsOpen());

    port->Close();
    EXPECT_FALSE(port->IsOpen());
    // The terminal outlives the close (the peer holds it): its exclusive flag must not.
    EXPECT_FALSE(peer.SlaveExclusive());
    EXPECT_EQ(second->Open(kCom).kind, SerialOpenResult::Ok);

    EXPECT_EQ(port->Read(1).kind, SerialReadResult::FailedAtOnce);
    EXPECT_EQ(port->Write("x", 10).kind, SerialWriteResult::Failed);
}

class SerialConfigureTest : public SerialDeviceTest {
protected:
    SerialConfigureTest() : SerialDeviceTest(false) {}
};

TEST_F(SerialConfigureTest, SetsRaw8N1WithoutFlowControlAtEverySpeed) {
    ASSERT_EQ(port->Open(kCom).kind, SerialOpenResult::Ok);
    ASSERT_TRUE(peer.SlaveSettings().flowControl);  // the system's default, which must go
    for (uint32_t baud : {2400u, 4800u, 9600u, 19200u, 38400u, 57600u, 115200u}) {
        SCOPED_TRACE(baud);
        std::string error;
        ASSERT_TRUE(port->Configure(baud, {kT, kT, 100, kT, 100}, &error)) << error;
        PtyPeer::Settings s = peer.SlaveSettings();
        EXPECT_EQ(s.baud, baud);
        EXPECT_TRUE(s.raw8N1);
        EXPECT_TRUE(s.localAndRead);
        EXPECT_FALSE(s.flowControl);
    }
    std::string error;
    EXPECT_FALSE(port->Configure(1234, {kT, kT, 100, kT, 100}, &error));
    EXPECT_FALSE(error.empty());
}

TEST_F(SerialDeviceTest, BytesQueuedBeforeConfigureSurvive) {
    ASSERT_EQ(port->Open(kCom).kind, SerialOpenResult::Ok);
    peer.Send("ab");
    ASSERT_TRUE(WaitQueued(*port, 2));
    std::string error;
    ASSERT_TRUE(port->Configure(9600, {kT, kT, 0, kT, 0}, &error)) << error;
    EXPECT_EQ(port->Read(2).data, "ab");
}

TEST_F(SerialDeviceTest, ReadOfNothingIsDoneAtOnce) {
    OpenAndConfigure({1000, 1000, 1000, kT, 0});
    auto start = std::chrono::steady_clock::now();
    SerialReadResult r = port->Read(0);
    EXPECT_EQ(r.kind, SerialReadResult::Done);
    EXPECT_TRUE(r.data.empty());
    EXPECT_LT(MsSince(start), 500);
}

TEST_F(SerialDeviceTest, ReadEndsOnCountIntervalOrTotal) {
    struct Case {
        const char* name;
        std::string before;  // sent before the read
        std::string later;   // sent 15 ms into the read
        size_t count;
        SerialTimeouts timeouts;
        SerialReadResult::Kind kind;
        std::string data;
        int64_t minMs, maxMs;
    } cases[] = {
        {"all there", "abc", "", 3, {kT, kT, 0, kT, 0}, SerialReadResult::Done, "abc", 0, 500},
        {"comes later", "", "\x06", 1, {kT, 1000, 0, kT, 0}, SerialReadResult::PendingDone, "\x06", 10, 500},
        {"rest comes later", "a", "bc", 3, {1000, 1000, 0, kT, 0}, SerialReadResult::PendingDone, "abc", 10, 500},
        // Silence after the first bytes ends the read long before the total.
        {"interval", "ab", "", 5, {kT, 1000, 0, kT, 0}, SerialReadResult::PendingDone, "ab", kT - 2, 500},
        {"total on silence", "", "", 2, {kT, kT, 10, kT, 0}, SerialReadResult::PendingDone, "", 2 * kT + 10 - 2, 500},
        // A zero multiplier must not turn the constant 0 into an endless read.
        {"zero multiplier", "", "", 1, {kT, 0, 0, kT, 0}, SerialReadResult::PendingDone, "", 0, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = CreateSerialDevice();
        ASSERT_EQ(device->Open(kCom).kind, SerialOpenResult::Ok);
        std::string error;
        ASSERT_TRUE(device->Configure(9600, c.timeouts, &error)) << error;
        if (!c.before.empty()) {
            peer.Send(c.before);
            ASSERT_TRUE(WaitQueued(*device, c.before.size()));
        }
        std::thread sender;
        if (!c.later.empty())
            sender = std::thread([&] {
                std::this_thread::sleep_for(Ms(15));
                peer.Send(c.later);
            });
        auto start = std::chrono::steady_clock::now();
        SerialReadResult r = device->Read(c.count);
        int64_t elapsed = MsSince(start);
        if (sender.joinable()) sender.join();
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.data, c.data);
        EXPECT_GE(elapsed, c.minMs);
        EXPECT_LE(elapsed, c.maxMs);
    }
}

TEST_F(SerialDeviceTest, HungUpLineFailsReadsAndWritesWithoutWaiting) {
    OpenAndConfigure({1000, 1000, 0, kT, 0});
    peer.CloseMaster();
    auto start = std::chrono::steady_clock::now();
    SerialReadResult r = port->Read(1);
    EXPECT_EQ(r.kind, SerialReadResult::PendingFailed);
    EXPECT_FALSE(r.errorText.empty());
    EXPECT_LT(MsSince(start), 500);

    SerialWriteResult w = port->Write("\x05", 100);
    EXPECT_EQ(w.kind, SerialWriteResult::Failed);
    EXPECT_NE(w.error, 0u);
    EXPECT_FALSE(w.errorText.empty());
}

TEST_F(SerialDeviceTest, PurgeInputDiscardsStaleInput) {
    OpenAndConfigure();
    peer.Send("stale");
    ASSERT_TRUE(WaitQueued(*port, 5));
    EXPECT_EQ(port->QueuedInput(), 5u);
    port->PurgeInput();
    EXPECT_EQ(port->QueuedInput(), 0u);
    EXPECT_EQ(port->Read(1).data, "");

    peer.Send("\x15");
    EXPECT_EQ(port->Read(1).data, "\x15");
}

// The final ACK of one exchange is followed at once by the purge before the next ENQ: the purge must let
// it reach the device rather than discard it.
TEST_F(SerialDeviceTest, BytesWrittenBeforePurgeReachThePeer) {
    OpenAndConfigure();
    for (const std::string& bytes : {"\x06"s, "\x02\x02\x13\x00\x11"s}) {
        SCOPED_TRACE(bytes.size());
        ASSERT_EQ(port->Write(bytes, 100).kind, SerialWriteResult::Done);
        port->PurgeInput();
        EXPECT_EQ(peer.Receive(bytes.size(), 200), bytes);
    }
}

TEST_F(SerialDeviceTest, WriteOfAFewBytesIsDoneAtOnce) {
    OpenAndConfigure();
    EXPECT_EQ(port->Write("", 10).kind, SerialWriteResult::Done);
    SerialWriteResult w = port->Write("\x05", 10);
    EXPECT_EQ(w.kind, SerialWriteResult::Done);
    EXPECT_EQ(peer.Receive(1, 200), "\x05");
}

TEST_F(SerialDeviceTest, WriteThatFillsTheLineWaitsForThePeer) {
    OpenAndConfigure();
    const std::string block(1 << 20, 'x');  // far beyond what a pseudo-terminal buffers
    struct Case {
        const char* name;
        bool peerReads;
        uint32_t waitMs;
        SerialWriteResult::Kind kind;
    } cases[] = {
        {"peer silent", false, kT, SerialWriteResult::WaitTimeout},
        {"peer reads", true, 5000, SerialWriteResult::WaitDone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t received = 0;
        std::thread reader;
        if (c.peerReads)
            reader = std::thread([&] {
                std::this_thread::sleep_for(Ms(20));  // the first write() must find the buffer full
                received = peer.Drain(block.size(), 500);
            });
        auto start = std::chrono::steady_clock::now();
        SerialWriteResult w = port->Write(block, c.waitMs);
        int64_t elapsed = MsSince(start);
        if (reader.joinable()) reader.join();
        EXPECT_EQ(w.kind, c.kind);
        EXPECT_EQ(w.error, 997u);
        EXPECT_EQ(w.errorText, kPending);
        if (c.peerReads) {
            EXPECT_EQ(received, block.size());
        } else {
            EXPECT_GE(elapsed, int64_t(c.waitMs) - 2);
            EXPECT_LT(elapsed, 1000);
            peer.Drain(block.size(), 20);  // leave the line empty for the next case
        }
    }
}

}  // namespace
}  // namespace skalor::platform
