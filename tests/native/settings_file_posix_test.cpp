// The settings file as the system holds it: modes, owners, links, files the user may not write, things
// that are no file, and many runs of skalorctl at once.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/driver_fixture.h"
#include "tests/support/test_env.h"

extern char** environ;

namespace skalor {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

mode_t ModeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

class SettingsFilePosixTest : public test::DriverTest {
protected:
    SettingsFilePosixTest() : dir(test::TempPath("skalor-settings-posix")), file(dir / "settings.reg") {
        fs::create_directories(dir);
    }
    ~SettingsFilePosixTest() override {
        Install(store);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // The driver's settings in the file at path, for the rest of the test.
    void Use(const fs::path& path) {
        files = platform::CreateFileSettingsStore(path.string());
        Install(*files);
    }
    // One object started and shut down on the file in force.
    void RunOnce() {
        auto s = Start();
        s->Destroy();
    }

    fs::path dir;
    fs::path file;
    std::unique_ptr<platform::SettingsStore> files;
};

TEST_F(SettingsFilePosixTest, AReplaceKeepsTheModeAndTheOwner) {
    Use(file);
    RunOnce();
    for (mode_t mode : {0600, 0640, 0664}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        test::SetDword(*files, kParamKey, u"CodePage", mode);
        EXPECT_EQ(ModeOf(file), mode);
        EXPECT_EQ(test::Dword(*files, kParamKey, u"CodePage"), uint32_t(mode));
    }
    if (::geteuid() != 0) GTEST_SKIP() << "only root can hand the file to another owner";
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    test::SetDword(*files, kParamKey, u"CodePage", 1);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(test::Dword(*files, kParamKey, u"CodePage"), 1u);
}

TEST_F(SettingsFilePosixTest, ALinkIsFollowedToItsTarget) {
    fs::create_directories(dir / "real");
    const fs::path target = dir / "real" / "settings.reg";
    fs::create_symlink("real/settings.reg", dir / "relative.reg");
    fs::create_symlink(dir / "relative.reg", file);  // a chain: absolute, then relative
    Use(file);
    RunOnce();
    test::SetDword(*files, kParamKey, u"CodePage", 1251);
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_TRUE(fs::is_symlink(dir / "relative.reg"));
    ASSERT_TRUE(fs::is_regular_file(target));
    EXPECT_NE(ReadFile(target).find("\"CodePage\"=dword:000004e3"), std::string::npos);
    for (auto& e : fs::directory_iterator(dir)) EXPECT_FALSE(e.path().filename().string().starts_with("settings.reg.tmp"));
}

TEST_F(SettingsFilePosixTest, AFileNobodyMayWriteIsReadButNeverWritten) {
    Use(file);
    RunOnce();
    test::SetDword(*files, kParamKey, u"CodePage", 1251);
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);

    // A run that changes nothing has nothing to save and nothing to complain about.
    {
        auto s = Start();
        EXPECT_EQ(s->SettingsNotSaved, "");
        EXPECT_EQ(s->CodePage, 1251);
        EXPECT_NO_THROW(s->Destroy());
    }
    // A run that changes something works from what it read and says that the changes are lost.
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    test::SetDword(*files, kParamKey, u"Baudrate", 9);  // broken: the start-up repairs it
    const std::string broken = ReadFile(file);
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    {
        auto s = Start();
        EXPECT_NE(s->SettingsNotSaved.find("is read-only"), std::string::npos) << s->SettingsNotSaved;
        EXPECT_EQ(s->BaudRate, 2);
        test::Put(*s, u"ComNumber", int32_t{3});
        try {
            s->Destroy();
            ADD_FAILURE() << "the shut-down saved nothing and said nothing";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(ReadFile(file), broken);
    EXPECT_EQ(ModeOf(file), 0444u);
}

TEST_F(SettingsFilePosixTest, SomethingElseThanAFileFailsTheStartClearly) {
    const fs::path folder = dir / "folder.reg";
    fs::create_directories(folder);
    const fs::path fifo = dir / "fifo.reg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        fs::path path;
        const char* says;
    } cases[] = {{folder, "is a folder, not a file"}, {fifo, "is not a regular file"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        Use(c.path);
        TSkalor s;
        try {
            s.Initialize();
            ADD_FAILURE() << "started";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// Sixteen skalorctl runs at once, a few rounds, on one file of 100 logical devices that none of them
// changes: the lock keeps their reads and writes apart, so every device is still there.
TEST_F(SettingsFilePosixTest, SixteenRunsAtOnceKeepEveryLogicalDevice) {
    Use(file);
    {
        auto s = Start();
        for (int n = 2; n <= 100; ++n) ASSERT_EQ(test::Call(*s, u"AddLD"), 0);
        s->Destroy();
    }
    const std::string before = ReadFile(file);
    const std::string out = (dir / "out").string();
    for (int round = 0; round < 3; ++round) {
        std::vector<pid_t> pids;
        for (int i = 0; i < 16; ++i) {
            const std::string log = out + std::to_string(i);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            std::string program = SKALOR_CTL_PATH, option = "--settings", path = file.string(), count = "GetCountLD",
                        get = "LDCount?";
            char* argv[] = {program.data(), option.data(), path.data(), count.data(), get.data(), nullptr};
            pid_t pid = -1;
            ASSERT_EQ(posix_spawn(&pid, SKALOR_CTL_PATH, &actions, nullptr, argv, environ), 0);
            posix_spawn_file_actions_destroy(&actions);
            pids.push_back(pid);
        }
        for (size_t i = 0; i < pids.size(); ++i) {
            int status = 0;
            ASSERT_EQ(::waitpid(pids[i], &status, 0), pids[i]);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            EXPECT_EQ(ReadFile(out + std::to_string(i)), "GetCountLD: 0\nLDCount: 100\n");
        }
    }
    EXPECT_EQ(test::Subkeys(*files, kLogicalDevicesKey).size(), 100u);
    EXPECT_EQ(ReadFile(file), before);
}

// Processes that each write values of their own into one key, one write at a time: each write reads the
// file, changes it and replaces it under the lock, so no process ever replaces a file that lacks a value
// another one wrote meanwhile.
TEST_F(SettingsFilePosixTest, WritesOfProcessesAtOnceAreNeverLost) {
    Use(file);
    test::SetDword(*files, u"SOFTWARE\\T", u"Start", 1);
    constexpr int kProcesses = 16, kWrites = 8;
    std::vector<pid_t> pids;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            auto mine = platform::CreateFileSettingsStore(file.string());
            const std::u16string name = u"P" + platform::FromUtf8(std::to_string(p));
            bool ok = true;
            for (uint32_t w = 1; w <= kWrites; ++w) {
                auto key = mine->Open(u"SOFTWARE\\T", true);
                ok = ok && key && key->WriteDword(name, w);
            }
            ::_exit(ok ? 0 : 1);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto reader = platform::CreateFileSettingsStore(file.string());
    for (int p = 0; p < kProcesses; ++p) {
        EXPECT_EQ(test::Dword(*reader, u"SOFTWARE\\T", u"P" + platform::FromUtf8(std::to_string(p))), uint32_t(kWrites))
            << p;
    }
}

}  // namespace
}  // namespace skalor
