// A settings store in memory with the registry's rules, for tests that must not touch a file or the registry.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <variant>

#include "platform/settings_store.h"

namespace skalor::test {

class MemorySettingsStore : public platform::SettingsStore {
public:
    using Value = std::variant<uint32_t, std::u16string>;
    struct Key {
        std::map<std::u16string, std::pair<std::u16string, Value>> values;  // folded name -> (name, value)
    };

    std::unique_ptr<platform::SettingsKey> Open(const std::u16string& path, bool create) override;
    bool DeleteTree(const std::u16string& path) override;

    // Direct access for tests: the key at path (created when missing).
    Key& At(const std::u16string& path);
    bool Has(const std::u16string& path) const { return keys_.count(Fold(path)) != 0; }
    static std::u16string Fold(std::u16string s);

    std::map<std::u16string, Key> keys_;  // folded full path, without leading backslash
};

// Installs a store for the life of the guard.
class ScopedSettingsStore {
public:
    explicit ScopedSettingsStore(platform::SettingsStore& s) { platform::SetSettingsStore(&s); }
    ~ScopedSettingsStore() { platform::SetSettingsStore(nullptr); }
};

}  // namespace skalor::test
