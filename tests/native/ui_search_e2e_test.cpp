// The search workers against the simulated scale: the serial scan over pseudo-terminals linked as COM
// ports, the network sweep over loopback addresses with the echo given by the test (and the system's echo
// inside a network namespace of the test's own), stopping, and what a search leaves in the driver.
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <set>
#include <thread>

#include "sim/serial_sim.h"
#include "sim/udp_sim.h"
#include "tests/support/pty_peer.h"
#include "tests/support/test_env.h"
#include "tests/support/ui_fixture.h"
#include "ui/find_device.h"

namespace skalor {
namespace {

using ui::TfrmFindDevice;

// An echo that answers the addresses given, and notes every address asked.
class FakeNet : public ui::SearchNet {
public:
    FakeNet(std::set<uint32_t> answering, std::shared_ptr<std::vector<uint32_t>> asked, int delayMs = 0)
        : answering_(std::move(answering)), asked_(std::move(asked)), delayMs_(delayMs) {}
    bool StartSockets() override { return true; }
    // The address is logged before the delay, so a test waiting on the log sees it while the echo
    // is still pending.
    bool Echo(uint32_t a) override {
        asked_->push_back(a);
        if (delayMs_) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_));
        return answering_.count(a) != 0;
    }

private:
    std::set<uint32_t> answering_;
    // Shared with the test, because the dialog gets a new FakeNet from makeNet and the log has to
    // outlive it.
    std::shared_ptr<std::vector<uint32_t>> asked_;
    int delayMs_;
};

// The first octet lands in the top byte, so numeric order is address order: Ip(127, 0, 0, 1) is
// 0x7F000001 and the next address is one more. The casts come before the shifts because 255 << 24
// does not fit a signed int.
constexpr uint32_t Ip(int a, int b, int c, int d) { return uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(c) << 8 | uint32_t(d); }

// Opens the find dialog with environment guards in front of the COM ports. Tests click through
// Fire, let RunToEnd run the UI until the search is over, and compare whole lists through Rows.
class Search : public test::FormTest {
protected:
    void SetUp() override {
        // Every COM port the scan tries is a path of the test's own: none of the machine's ports is opened.
        for (int i = 1; i <= ui::TFindDevice::kPorts; ++i) {
            ports.push_back(std::make_unique<test::ScopedEnv>("SKALOR_COM" + std::to_string(i),
                                                              test::TempPath("no-port")));
        }
        LoopbackDevice(u"0", 1, u"Касса", 2);
        Begin();
        dialog = std::make_unique<TfrmFindDevice>(*rec);
        dialog->errorSink = [this](const std::u16string& t) { errors.push_back(t); };
        dialog->FormShow();
    }
    // Without the reset, the assignment would build the new guard first and then destroy the old
    // one, whose restore would wipe out the path just set.
    void Port(int n, const std::string& path) {
        ports[n - 1].reset();  // the old guard restores first, then the new one sets
        ports[n - 1] = std::make_unique<test::ScopedEnv>("SKALOR_COM" + std::to_string(n), path);
    }
    void RunToEnd() {
        dialog->Fire("Button2", ui::Event::Click);
        dialog->ui.RunUntil([&] { return !dialog->busy; });
    }
    // One network group, checked.
    void OneGroup(const std::u16string& name, const std::u16string& start, const std::u16string& end, int port) {
        dialog->SetItem("PageControl", 1);
        (*dialog)["ListView2"].rows = {{{name, start, end, ui::IntToStr(port)}, true}};
    }
    std::vector<std::vector<std::u16string>> Rows(const char* list) {
        std::vector<std::vector<std::u16string>> out;
        for (auto& r : (*dialog)[list].rows) out.push_back(r.cells);
        return out;
    }

    // Declared before dialog, so the dialog is destroyed first and the environment is restored
    // after it.
    std::vector<std::unique_ptr<test::ScopedEnv>> ports;
    std::unique_ptr<TfrmFindDevice> dialog;
    std::vector<std::u16string> errors;
};

// COM2 answers at 2400; COM3 opens but stays silent, so its row ends with 115200 and the not-found
// text. The other ports point at a path that does not open and leave no row.
TEST_F(Search, SerialScanGivesOneRowPerPortThatOpens) {
    sim::SerialSim scale;
    scale.Start();
    test::PtyPeer silent;
    Port(2, scale.SlavePath());
    Port(3, silent.SlavePath());
    RunToEnd();
    using R = std::vector<std::u16string>;
    EXPECT_EQ(Rows("ListView1"), (std::vector<R>{{u"COM2", u"2400", u"SKALOR-SIM"},
                                                 {u"COM3", u"115200", u"устройство не найдено"}}));
    EXPECT_TRUE(errors.empty());
    EXPECT_FALSE(object->Connected);
    // 150 is the scan's own timeout, still in force until FormClose puts 250 back.
    EXPECT_EQ(object->TimeOut, 150);
    EXPECT_TRUE((*dialog)["Button2"].enabled);
    EXPECT_FALSE((*dialog)["Button1"].enabled);
    // Closing gives the driver its settings back, the serial timeout too.
    dialog->FormClose();
    EXPECT_EQ(object->DeviceInterface, 1);
    EXPECT_EQ(object->TimeOut, 250);
    EXPECT_EQ(object->ComNumber, 2);
}

// Button1 has to finish the whole stop inside the click: the worker, the row and the buttons are
// checked right after Fire, with no further run of the UI loop.
TEST_F(Search, StoppingASerialScanEndsItPromptlyAndMarksTheRow) {
    test::PtyPeer silent;
    Port(5, silent.SlavePath());
    dialog->Fire("Button2", ui::Event::Click);
    EXPECT_FALSE((*dialog)["Button2"].enabled);
    EXPECT_FALSE((*dialog)["Button3"].enabled);
    EXPECT_TRUE((*dialog)["Button1"].enabled);
    dialog->ui.RunUntil([&] { return !(*dialog)["ListView1"].rows.empty(); });
    // The row shows 2400; the try at 4800 is under way (a try takes most of a second).
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto t0 = std::chrono::steady_clock::now();
    dialog->Fire("Button1", ui::Event::Click);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    EXPECT_FALSE(dialog->SerialWorker);
    auto rows = Rows("ListView1");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], u"COM5");
    EXPECT_EQ(rows[0][1], u"4800");
    EXPECT_EQ(rows[0][2], u"поиск прерван");
    EXPECT_FALSE(object->Connected);
    EXPECT_TRUE((*dialog)["Button2"].enabled);
    EXPECT_FALSE(dialog->busy);
}

// Adds a simulated scale on UDP and a log of the echoes asked. Answering has to come before the
// search starts, since it replaces the makeNet that supplies the echo.
class NetworkSearch : public Search {
protected:
    void SetUp() override {
        Search::SetUp();
        udp = std::make_unique<sim::UdpSim>(model);
        udp->Start();
        asked = std::make_shared<std::vector<uint32_t>>();
    }
    void Answering(std::set<uint32_t> addresses, int delayMs = 0) {
        // The lambda runs after Answering has returned, so addresses and delayMs are captured by
        // value; asked is read through this when the net is made.
        dialog->makeNet = [=, this] { return std::make_unique<FakeNet>(addresses, asked, delayMs); };
    }
    sim::DeviceModel model;
    std::unique_ptr<sim::UdpSim> udp;
    std::shared_ptr<std::vector<uint32_t>> asked;
};

// Three hosts cover three outcomes: .1 echoes and has the scale, .2 echoes without one, .3 is
// silent and gets no row even with CheckBox1 on.
TEST_F(NetworkSearch, AScaleAnswersAndAHostWithoutOneIsShownOnlyWithShowAll) {
    const int port = udp->Bound().port;
    using R = std::vector<std::u16string>;
    for (bool all : {false, true}) {
        SCOPED_TRACE(all);
        Answering({Ip(127, 0, 0, 1), Ip(127, 0, 0, 2)});
        OneGroup(u"Склад", u"127.0.0.1", u"127.0.0.3", port);
        dialog->SetChecked("CheckBox1", all);
        asked->clear();
        RunToEnd();
        std::vector<R> expected = {{u"127.0.0.1", u"Склад", u"SKALOR-SIM", ui::IntToStr(port)}};
        if (all) expected.push_back({u"127.0.0.2", u"Склад", u"", u""});
        EXPECT_EQ(Rows("ListView3"), expected);
        EXPECT_EQ(*asked, (std::vector<uint32_t>{Ip(127, 0, 0, 1), Ip(127, 0, 0, 2), Ip(127, 0, 0, 3)}));
    }
    EXPECT_EQ(object->TimeoutUDP, 300);
    EXPECT_FALSE(object->Broadcast);
}

// The first group ends at the largest 32-bit value, where one more step wraps to 0, so the sweep
// has to stop on the bound itself. The reversed group asks nothing yet gets its row; the unchecked
// one gets neither.
TEST_F(NetworkSearch, RangesEndAtTheirBoundsAndGroupsWithoutADeviceSaySo) {
    Answering({});
    dialog->SetItem("PageControl", 1);
    (*dialog)["ListView2"].rows = {{{u"Верх", u"255.255.255.250", u"255.255.255.255", u"1111"}, true},
                                   {{u"Наоборот", u"127.0.0.9", u"127.0.0.1", u"1111"}, true},
                                   {{u"Выключена", u"127.0.0.1", u"127.0.0.9", u"1111"}, false}};
    RunToEnd();
    using R = std::vector<std::u16string>;
    EXPECT_EQ(Rows("ListView3"), (std::vector<R>{{u"", u"Верх", u"устройство не найдено", u""},
                                                 {u"", u"Наоборот", u"устройство не найдено", u""}}));
    ASSERT_EQ(asked->size(), 6u);
    EXPECT_EQ(asked->front(), Ip(255, 255, 255, 250));
    EXPECT_EQ(asked->back(), Ip(255, 255, 255, 255));
}

TEST_F(NetworkSearch, NoCheckedGroupEndsAtOnce) {
    Answering({});
    OneGroup(u"Склад", u"127.0.0.1", u"127.0.0.3", 1111);
    (*dialog)["ListView2"].rows[0].checked = false;
    RunToEnd();
    EXPECT_TRUE(Rows("ListView3").empty());
    EXPECT_TRUE(asked->empty());
    // Checked without FormClose, so a search with nothing to do must itself leave the interface at
    // 1.
    EXPECT_EQ(object->DeviceInterface, 1);
}

TEST_F(NetworkSearch, StoppingASweepEndsItPromptlyAndLeavesTheDriverAsItWas) {
    object->TimeOut = 77;
    object->Broadcast = 1;
    // Shown again so that the dialog notes 77 and 1 as the settings FormClose has to give back.
    dialog->FormShow();
    Answering({}, 2);
    // Over 16 million addresses at 2 ms each would take hours, so in practice the sweep ends here
    // through the stop.
    OneGroup(u"Большая", u"127.0.0.1", u"127.255.255.254", 1111);
    dialog->Fire("Button2", ui::Event::Click);
    EXPECT_FALSE((*dialog)["Button4"].enabled);
    EXPECT_FALSE((*dialog)["CheckBox1"].enabled);
    dialog->ui.RunUntil([&] { return asked->size() > 5; });
    const auto t0 = std::chrono::steady_clock::now();
    // During a sweep Button3 both stops the search and sets modalResult to 2.
    dialog->Fire("Button3", ui::Event::Click);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
    EXPECT_EQ(dialog->modalResult, 2);
    using R = std::vector<std::u16string>;
    EXPECT_EQ(Rows("ListView3"), (std::vector<R>{{u"", u"Большая", u"поиск прерван", u""}}));
    EXPECT_TRUE((*dialog)["Button4"].enabled);
    dialog->FormClose();
    EXPECT_EQ(object->TimeOut, 77);
    EXPECT_EQ(object->Broadcast, 1);
    EXPECT_EQ(object->RemoteHost, u"127.0.0.1");
    EXPECT_EQ(object->RemotePort, 9);
}

// The system's echo, in a user and network namespace of the test's own where only loopback exists.
TEST(SystemEcho, AnswersOnLoopbackInsideANamespace) {
    // The namespaces are changed in a child, so the test process keeps its own network. The child
    // of fork has a single thread, which unshare needs for CLONE_NEWUSER.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // 77 means the setup was refused and becomes a skip below. _exit leaves without running
        // exit handlers or flushing the stdio buffers copied from the parent.
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) _exit(77);
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        ifreq lo{};
        std::strcpy(lo.ifr_name, "lo");
        if (fd < 0 || ioctl(fd, SIOCGIFFLAGS, &lo) != 0) _exit(77);
        // A new network namespace starts with lo down; the flags are read first so that adding
        // IFF_UP keeps the others.
        lo.ifr_flags |= IFF_UP;
        if (ioctl(fd, SIOCSIFFLAGS, &lo) != 0) _exit(77);
        auto net = ui::CreateSystemSearchNet();
        if (!net->StartSockets()) _exit(2);
        const bool loopback = net->Echo(Ip(127, 0, 0, 1)) && net->Echo(Ip(127, 0, 0, 7));
        const bool elsewhere = net->Echo(Ip(10, 1, 2, 3));  // no route in the namespace
        _exit(loopback && !elsewhere ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no user and network namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace skalor
