// Driver objects started against a settings store of the test's own: the message boxes recorded instead of
// shown, the settings read and written through small helpers, members called by name as a client does, and
// a store that records every call in order.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/logical_devices.h"
#include "driver/member_table.h"
#include "driver/skalor.h"
#include "link/registry_keys.h"
#include "platform/codepage.h"
#include "platform/message_box.h"
#include "platform/settings_store.h"
#include "tests/support/member_calls.h"
#include "tests/support/memory_settings.h"

namespace skalor::test {

// A value as a table of cases gives it: a DWORD, a text, or missing.
using Stored = std::optional<MemorySettingsStore::Value>;
inline Stored D(uint32_t v) { return MemorySettingsStore::Value{v}; }
inline Stored S(const char16_t* v) { return MemorySettingsStore::Value{std::u16string(v)}; }
inline const Stored kMissing = std::nullopt;

inline std::u16string DeviceKeyPath(const std::u16string& subkey) {
    return std::u16string(kLogicalDevicesKey) + u"\\" + subkey;
}

inline void SetDword(platform::SettingsStore& s, const std::u16string& key, const std::u16string& name, uint32_t v) {
    auto k = s.Open(key, true);
    ASSERT_TRUE(k);
    ASSERT_TRUE(k->WriteDword(name, v));
}

inline void SetString(platform::SettingsStore& s, const std::u16string& key, const std::u16string& name,
                      const std::u16string& v) {
    auto k = s.Open(key, true);
    ASSERT_TRUE(k);
    ASSERT_TRUE(k->WriteString(name, v));
}

// nullopt when the key or the value is missing or of the other type.
inline std::optional<uint32_t> Dword(platform::SettingsStore& s, const std::u16string& key,
                                     const std::u16string& name) {
    auto k = s.Open(key, false);
    uint32_t v = 0;
    if (!k || k->ReadDword(name, v) != platform::ReadStatus::Ok) return std::nullopt;
    return v;
}

inline std::optional<std::u16string> Text(platform::SettingsStore& s, const std::u16string& key,
                                          const std::u16string& name) {
    auto k = s.Open(key, false);
    std::u16string v;
    if (!k || k->ReadString(name, v) != platform::ReadStatus::Ok) return std::nullopt;
    return v;
}

inline std::vector<std::u16string> Subkeys(platform::SettingsStore& s, const std::u16string& key) {
    auto k = s.Open(key, false);
    return k ? k->SubkeyNames() : std::vector<std::u16string>{};
}

// A text as it comes back after a trip through the system's ANSI code page, where names are kept as bytes.
inline std::u16string ThroughAnsi(const std::u16string& text) { return platform::FromAnsi(platform::ToAnsi(text)); }

// Wraps a store and logs every call as one line: "open KEY", "create KEY", "delete KEY", "subkeys KEY",
// "read KEY:NAME", "write KEY:NAME=VALUE". KEY is the path below SOFTWARE\Velmar\Skalor. A read of the value
// named failRead reports a failure of the store itself; the key named failOpen cannot be opened or created.
class RecordingStore : public platform::SettingsStore {
public:
    explicit RecordingStore(platform::SettingsStore& inner) : inner_(inner) {}

    std::unique_ptr<platform::SettingsKey> Open(const std::u16string& path, bool create) override {
        log.push_back((create ? "create " : "open ") + Short(path));
        if (Short(path) == failOpen) return nullptr;
        auto key = inner_.Open(path, create);
        if (!key) return nullptr;
        return std::make_unique<Key>(*this, std::move(key), Short(path));
    }
    bool DeleteTree(const std::u16string& path) override {
        log.push_back("delete " + Short(path));
        return inner_.DeleteTree(path);
    }

    // The lines that begin with prefix, in order, with the prefix cut off.
    std::vector<std::string> Lines(const std::string& prefix) const {
        std::vector<std::string> out;
        for (auto& l : log)
            if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l.substr(prefix.size()));
        return out;
    }

    std::vector<std::string> log;
    std::u16string failRead;
    std::string failOpen;

private:
    class Key : public platform::SettingsKey {
    public:
        Key(RecordingStore& owner, std::unique_ptr<platform::SettingsKey> inner, std::string path)
            : owner_(owner), inner_(std::move(inner)), path_(std::move(path)) {}
        platform::ReadStatus ReadDword(const std::u16string& name, uint32_t& value) override {
            owner_.log.push_back("read " + path_ + ":" + platform::ToUtf8(name));
            if (name == owner_.failRead) return platform::ReadStatus::Failed;
            return inner_->ReadDword(name, value);
        }
        platform::ReadStatus ReadString(const std::u16string& name, std::u16string& value) override {
            owner_.log.push_back("read " + path_ + ":" + platform::ToUtf8(name));
            if (name == owner_.failRead) return platform::ReadStatus::Failed;
            return inner_->ReadString(name, value);
        }
        bool WriteDword(const std::u16string& name, uint32_t value) override {
            owner_.log.push_back("write " + path_ + ":" + platform::ToUtf8(name) + "=" + std::to_string(value));
            return inner_->WriteDword(name, value);
        }
        bool WriteString(const std::u16string& name, const std::u16string& value) override {
            owner_.log.push_back("write " + path_ + ":" + platform::ToUtf8(name) + "=\"" + platform::ToUtf8(value) +
                                 "\"");
            return inner_->WriteString(name, value);
        }
        std::vector<std::u16string> SubkeyNames() override {
            owner_.log.push_back("subkeys " + path_);
            return inner_->SubkeyNames();
        }

    private:
        RecordingStore& owner_;
        std::unique_ptr<platform::SettingsKey> inner_;
        std::string path_;
    };

    static std::string Short(const std::u16string& path) {
        std::string p = platform::ToUtf8(path);
        const std::string root = "\\SOFTWARE\\Velmar\\Skalor\\";
        return p.compare(0, root.size(), root) == 0 ? p.substr(root.size()) : p;
    }

    platform::SettingsStore& inner_;
};

// A test with its own store in memory and its message boxes recorded.
class DriverTest : public ::testing::Test {
protected:
    DriverTest() {
        platform::SetMessageNotifier([this](const std::u16string& text) { messages.push_back(text); });
    }
    ~DriverTest() override { platform::SetMessageNotifier({}); }

    // A new object after its start-up, as the class factory hands it out.
    static std::unique_ptr<TSkalor> Start() {
        auto s = std::make_unique<TSkalor>();
        s->Initialize();
        return s;
    }

    // A logical device as the registry holds it, under the subkey given; every value present and valid.
    void WriteDevice(const std::u16string& subkey, int32_t number, const std::u16string& name = u"Весы",
                     uint32_t com = 1, uint32_t timeout = 250) {
        const std::u16string k = DeviceKeyPath(subkey);
        SetString(store, k, u"Name", name);
        SetDword(store, k, u"ComNumber", com);
        SetDword(store, k, u"Baudrate", 2);
        SetDword(store, k, u"Number", static_cast<uint32_t>(number));
        SetDword(store, k, u"Interface", 1);
        SetDword(store, k, u"RemotePort", 1111);
        SetDword(store, k, u"LocalPort", 2000);
        SetDword(store, k, u"Timeout", timeout);
        SetDword(store, k, u"TimeoutUDP", 500);
        SetDword(store, k, u"TimeoutBroadcast", 100);
        SetDword(store, k, u"Broadcast", 0);
        SetDword(store, k, u"Synchronize", 0);
        SetString(store, k, u"RemoteHost", u"192.168.0.202");
    }

    // Puts another store in force until the end of the test; objects of the test must be gone by then.
    static void Install(platform::SettingsStore& s) { platform::SetSettingsStore(&s); }
    // Every call on the store from now on is logged in recorder.
    void Record() { Install(recorder); }

    MemorySettingsStore store;
    RecordingStore recorder{store};
    ScopedSettingsStore scopedStore{store};
    std::vector<std::u16string> messages;
};

}  // namespace skalor::test
