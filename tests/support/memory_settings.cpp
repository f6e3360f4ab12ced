/*
 * Keeps a tree of settings keys in one flat map from folded full path to values, so a key's
 * parents and children exist only through the backslashes in the paths. Open hands out light
 * handles that hold a path and look the key up again at each access. A handle thus outlives
 * DeleteTree: its reads then report Missing and a write brings the key back.
 */
#include "tests/support/memory_settings.h"

#include <algorithm>

namespace skalor::test {
namespace {

class MemoryKey : public platform::SettingsKey {
public:
    MemoryKey(MemorySettingsStore& store, std::u16string path) : store_(store), path_(std::move(path)) {}

    // A value of the other type is reported, not converted, and the caller's variable stays as it
    // was.
    platform::ReadStatus ReadDword(const std::u16string& name, uint32_t& value) override {
        auto* v = Find(name);
        if (!v) return platform::ReadStatus::Missing;
        if (!std::holds_alternative<uint32_t>(*v)) return platform::ReadStatus::WrongType;
        value = std::get<uint32_t>(*v);
        return platform::ReadStatus::Ok;
    }
    platform::ReadStatus ReadString(const std::u16string& name, std::u16string& value) override {
        auto* v = Find(name);
        if (!v) return platform::ReadStatus::Missing;
        if (!std::holds_alternative<std::u16string>(*v)) return platform::ReadStatus::WrongType;
        value = std::get<std::u16string>(*v);
        return platform::ReadStatus::Ok;
    }
    bool WriteDword(const std::u16string& name, uint32_t value) override { return Write(name, value); }
    bool WriteString(const std::u16string& name, const std::u16string& value) override { return Write(name, value); }
    std::vector<std::u16string> SubkeyNames() override {
        std::vector<std::u16string> names;
        // Only direct children count: under "a", the key "a\b" gives "b" while "a\b\c" is skipped.
        // Names come back in folded form, as the map keeps no other spelling.
        std::u16string prefix = path_ + u"\\";
        for (auto& [p, key] : store_.keys_)
            if (p.size() > prefix.size() && p.compare(0, prefix.size(), prefix) == 0 &&
                p.find(u'\\', prefix.size()) == std::u16string::npos)
                names.push_back(p.substr(prefix.size()));
        // The registry orders subkeys by their upper-case form ("_x" after "b").
        auto upper = [](std::u16string n) {
            for (auto& c : n) {
                // Case matters for the order because '_' (0x5F) lies after 'B' (0x42) but before
                // 'b' (0x62).
                if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
                else if (c >= 0x430 && c <= 0x44F) c = char16_t(c - 32);
                else if (c >= 0x450 && c <= 0x45F) c = char16_t(c - 80);
            }
            return n;
        };
        std::stable_sort(names.begin(), names.end(), [&](const auto& a, const auto& b) { return upper(a) < upper(b); });
        return names;
    }

private:
    MemorySettingsStore::Value* Find(const std::u16string& name) {
        auto k = store_.keys_.find(path_);
        if (k == store_.keys_.end()) return nullptr;
        auto v = k->second.values.find(MemorySettingsStore::Fold(name));
        return v == k->second.values.end() ? nullptr : &v->second.second;
    }
    bool Write(const std::u16string& name, MemorySettingsStore::Value value) {
        auto& values = store_.keys_[path_].values;
        auto& slot = values[MemorySettingsStore::Fold(name)];
        // The first spelling of a name stays: writing "PORT" after "Port" replaces only the value.
        if (slot.first.empty()) slot.first = name;
        slot.second = std::move(value);
        return true;
    }

    MemorySettingsStore& store_;
    std::u16string path_;
};

std::u16string Trim(const std::u16string& path) {
    size_t b = 0;
    while (b < path.size() && path[b] == u'\\') ++b;
    return path.substr(b);
}

}  // namespace

// Lowers Latin and Cyrillic capitals by code point: 0x410 becomes 0x430, and 0x401 becomes 0x451.
// Paths and value names must both pass through it before a lookup.
std::u16string MemorySettingsStore::Fold(std::u16string s) {
    for (auto& c : s) {
        if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
        else if (c >= 0x410 && c <= 0x42F) c = char16_t(c + 32);
        else if (c >= 0x400 && c <= 0x40F) c = char16_t(c + 80);
    }
    return s;
}

MemorySettingsStore::Key& MemorySettingsStore::At(const std::u16string& path) {
    std::u16string p = Fold(Trim(path));
    // Indexing creates each missing parent: "a\b\c" adds "a" and "a\b" before the key itself.
    for (size_t i = p.find(u'\\'); i != std::u16string::npos; i = p.find(u'\\', i + 1)) keys_[p.substr(0, i)];
    return keys_[p];
}

std::unique_ptr<platform::SettingsKey> MemorySettingsStore::Open(const std::u16string& path, bool create) {
    std::u16string p = Fold(Trim(path));
    if (!keys_.count(p)) {
        if (!create) return nullptr;
        At(path);
    }
    return std::make_unique<MemoryKey>(*this, p);
}

bool MemorySettingsStore::DeleteTree(const std::u16string& path) {
    std::u16string p = Fold(Trim(path));
    for (auto it = keys_.begin(); it != keys_.end();) {
        // The added backslash keeps siblings apart: deleting "a\b" takes "a\b\c" along but leaves
        // "a\bc".
        if (it->first == p || it->first.compare(0, p.size() + 1, p + u"\\") == 0) it = keys_.erase(it);
        else ++it;
    }
    return true;
}

}  // namespace skalor::test
