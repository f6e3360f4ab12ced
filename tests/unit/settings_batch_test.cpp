// The driver's start-up and shut-down on the settings file: each one change of the file, whole or not at
// all, and several objects at once never lose a logical device.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "tests/support/driver_fixture.h"
#include "tests/support/test_env.h"
#include "tests/support/test_files.h"

namespace skalor {
namespace {

namespace fs = std::filesystem;

using test::ReadFile;
using test::Utf8Path;
using test::WriteFile;

// Passes every call on to the store beneath, batches included, and refuses the write numbered failAt
// (counting from 1) and every one after it.
class FailingStore : public platform::SettingsStore {
public:
    explicit FailingStore(platform::SettingsStore& inner) : inner_(inner) {}

    std::unique_ptr<platform::SettingsKey> Open(const std::u16string& path, bool create) override {
        auto key = inner_.Open(path, create);
        return key ? std::make_unique<Key>(*this, std::move(key)) : nullptr;
    }
    bool DeleteTree(const std::u16string& path) override { return inner_.DeleteTree(path); }
    bool BeginBatch(std::string& reason) override { return inner_.BeginBatch(reason); }
    bool EndBatch(bool apply, std::string& reason) override { return inner_.EndBatch(apply, reason); }

    int writes = 0;
    int failAt = 0;  // 0: none fails

private:
    class Key : public platform::SettingsKey {
    public:
        Key(FailingStore& owner, std::unique_ptr<platform::SettingsKey> inner)
            : owner_(owner), inner_(std::move(inner)) {}
        platform::ReadStatus ReadDword(const std::u16string& name, uint32_t& value) override {
            return inner_->ReadDword(name, value);
        }
        platform::ReadStatus ReadString(const std::u16string& name, std::u16string& value) override {
            return inner_->ReadString(name, value);
        }
        bool WriteDword(const std::u16string& name, uint32_t value) override {
            return owner_.Pass() && inner_->WriteDword(name, value);
        }
        bool WriteString(const std::u16string& name, const std::u16string& value) override {
            return owner_.Pass() && inner_->WriteString(name, value);
        }
        std::vector<std::u16string> SubkeyNames() override { return inner_->SubkeyNames(); }

    private:
        FailingStore& owner_;
        std::unique_ptr<platform::SettingsKey> inner_;
    };

    bool Pass() { return failAt == 0 || ++writes < failAt; }

    platform::SettingsStore& inner_;
};

class SettingsBatchTest : public test::DriverTest {
protected:
    SettingsBatchTest() : path(test::TempPath("skalor-batch") + ".reg"), file(platform::CreateFileSettingsStore(path)) {
        Install(*file);
    }
    ~SettingsBatchTest() override {
        Install(store);
        std::error_code ec;
        fs::remove(Utf8Path(path), ec);
        fs::remove(Utf8Path(path + ".lock"), ec);
    }

    // A settings file with count logical devices, numbered 1 up, the last one active.
    void MakeDevices(int count) {
        auto s = Start();
        for (int n = 2; n <= count; ++n) {
            test::Put(*s, u"LDName", u"Весы " + platform::FromUtf8(std::to_string(n)));
            ASSERT_EQ(test::Call(*s, u"AddLD"), 0);
        }
        test::Put(*s, u"LDNumber", int32_t{count});
        ASSERT_EQ(test::Call(*s, u"SetActiveLD"), 0);
        s->Destroy();
    }

    std::string path;
    std::unique_ptr<platform::SettingsStore> file;
};

TEST_F(SettingsBatchTest, AShutDownFailingAtAnyWriteLeavesTheOldFileOrTheNew) {
    MakeDevices(5);
    // The changes a shut-down saves: a device more, one less, other link settings.
    auto change = [](TSkalor& s) {
        test::Put(s, u"LDName", std::u16string(u"Новые"));
        EXPECT_EQ(test::Call(s, u"AddLD"), 0);
        test::Put(s, u"LDNumber", int32_t{2});
        EXPECT_EQ(test::Call(s, u"DeleteLD"), 0);
        test::Put(s, u"ComNumber", int32_t{9});
        test::Put(s, u"TimeOut", int32_t{77});
    };
    FailingStore failing(*file);
    Install(failing);

    // Unhindered, to learn the new file and how many writes a shut-down makes.
    const std::string old = ReadFile(path);
    {
        auto s = Start();
        ASSERT_EQ(ReadFile(path), old);  // a start-up that changes nothing writes nothing
        change(*s);
        failing.failAt = 1 << 30;
        failing.writes = 0;
        s->Destroy();
    }
    const int writes = failing.writes;
    const std::string fresh = ReadFile(path);
    ASSERT_NE(fresh, old);
    ASSERT_GT(writes, 13 * 5);

    for (int at = 1; at <= writes; ++at) {
        SCOPED_TRACE(at);
        WriteFile(path, old);
        failing.failAt = 0;
        auto s = Start();
        change(*s);
        failing.failAt = at;
        failing.writes = 0;
        // A refused value of the driver's fails the shut-down and drops its change; the serial port object
        // ignores a refused LogOn, and the rest is saved.
        bool failed = false;
        try {
            s->Destroy();
        } catch (const std::runtime_error&) {
            failed = true;
        }
        s.reset();
        EXPECT_EQ(ReadFile(path), failed ? old : fresh);
    }
}

// Objects at once, each started and shut down with nothing changed: every device stays, whatever the
// order in which their reads and writes meet.
TEST_F(SettingsBatchTest, SixteenObjectsAtOnceKeepEveryLogicalDevice) {
    MakeDevices(20);
    const std::string before = ReadFile(path);
    std::vector<std::thread> threads;
    std::vector<int32_t> counts(16, -1);
    for (size_t t = 0; t < counts.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                TSkalor s;
                s.Initialize();
                counts[t] = s.GetCountLD() == 0 ? s.LDCount : -1;
                s.Destroy();
            }
        });
    }
    for (auto& t : threads) t.join();
    for (int32_t c : counts) EXPECT_EQ(c, 20);
    EXPECT_EQ(test::Subkeys(*file, kLogicalDevicesKey).size(), 20u);
    EXPECT_EQ(ReadFile(path), before);
}

}  // namespace
}  // namespace skalor
