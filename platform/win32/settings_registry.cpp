// The system's settings store on Windows: the registry under HKEY_CURRENT_USER, keys opened with full
// access, REG_DWORD and REG_SZ values.
#include <windows.h>

#include <vector>

#include "platform/backend.h"

namespace skalor::platform {
namespace {

// W and SubkeyNames reinterpret one character type as the other, which needs equal sizes.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 wchar_t");

// Borrows the string's buffer: the pointer must not outlive s or a change to it.
const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

// The registry's paths are relative to the root key: no leading backslash.
std::u16string Relative(const std::u16string& path) {
    // \Software\X becomes Software\X; a path of backslashes alone becomes empty, which DeleteTree
    // refuses.
    size_t b = 0;
    while (b < path.size() && path[b] == u'\\') ++b;
    return path.substr(b);
}

class RegistryKey : public SettingsKey {
public:
    explicit RegistryKey(HKEY key) : key_(key) {}
    ~RegistryKey() override { RegCloseKey(key_); }
    // A copy would close the same handle twice.
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // value is written only on Ok and keeps what it held on the other outcomes.
    ReadStatus ReadDword(const std::u16string& name, uint32_t& value) override {
        DWORD type = 0, size = 0;
        ReadStatus st = Query(name, type, size);
        if (st != ReadStatus::Ok) return st;
        if (type != REG_DWORD || size != sizeof(DWORD)) return ReadStatus::WrongType;
        DWORD data = 0;
        size = sizeof(data);
        LONG rc = RegQueryValueExW(key_, W(name), nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
        if (rc == ERROR_FILE_NOT_FOUND) return ReadStatus::Missing;
        // The value was replaced by a longer one after Query, so it no longer fits four bytes.
        if (rc == ERROR_MORE_DATA) return ReadStatus::WrongType;
        if (rc != ERROR_SUCCESS) return ReadStatus::Failed;
        // Checked again because another process may have replaced the value between the two calls.
        if (type != REG_DWORD || size != sizeof(DWORD)) return ReadStatus::WrongType;
        value = data;
        return ReadStatus::Ok;
    }

    ReadStatus ReadString(const std::u16string& name, std::u16string& value) override {
        DWORD type = 0, size = 0;
        ReadStatus st = Query(name, type, size);
        if (st != ReadStatus::Ok) return st;
        if (type != REG_SZ) return ReadStatus::WrongType;
        // The value may grow between the two calls: ask again with the new size.
        for (int attempt = 0; attempt < 8; ++attempt) {
            // The extra room keeps the vector from being empty for a value of size 0: with a null
            // data pointer the call would report success and copy nothing.
            std::vector<BYTE> data(size + sizeof(wchar_t));
            DWORD got = size;
            LONG rc = RegQueryValueExW(key_, W(name), nullptr, &type, data.data(), &got);
            if (rc == ERROR_MORE_DATA) {
                // On ERROR_MORE_DATA got holds the size now needed.
                size = got;
                continue;
            }
            if (rc == ERROR_FILE_NOT_FOUND) return ReadStatus::Missing;
            if (rc != ERROR_SUCCESS) return ReadStatus::Failed;
            if (type != REG_SZ) return ReadStatus::WrongType;
            // got is in bytes; an odd last byte is dropped, so 7 bytes give 3 characters.
            std::u16string text(got / sizeof(char16_t), u'\0');
            // The low byte comes first: 0x10 0x04 gives 0x0410.
            for (size_t i = 0; i < text.size(); ++i) text[i] = char16_t(data[2 * i] | data[2 * i + 1] << 8);
            while (!text.empty() && text.back() == u'\0') text.pop_back();  // the terminating zero(s)
            value = std::move(text);
            return ReadStatus::Ok;
        }
        // The value outgrew the buffer in all eight rounds.
        return ReadStatus::Failed;
    }

    bool WriteDword(const std::u16string& name, uint32_t value) override {
        DWORD data = value;
        return RegSetValueExW(key_, W(name), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof(data)) ==
               ERROR_SUCCESS;
    }

    bool WriteString(const std::u16string& name, const std::u16string& value) override {
        // REG_SZ data is stored with its closing zero: 3 characters take 8 bytes.
        size_t bytes = (value.size() + 1) * sizeof(char16_t);
        // The API takes a 32-bit size; a larger one would be cut by the cast.
        if (bytes > 0xFFFFFFFFu) return false;
        return RegSetValueExW(key_, W(name), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                              static_cast<DWORD>(bytes)) == ERROR_SUCCESS;
    }

    std::vector<std::u16string> SubkeyNames() override {
        std::vector<std::u16string> names;
        std::vector<wchar_t> buffer(256);  // a key name has at most 255 characters
        for (DWORD index = 0;;) {
            // Set afresh each round, since the call overwrites it with the name's length. index
            // moves on only after a success, so a round with a larger buffer asks for the same key
            // again.
            DWORD length = static_cast<DWORD>(buffer.size());
            LONG rc = RegEnumKeyExW(key_, index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr);
            if (rc == ERROR_MORE_DATA && buffer.size() < 32768) {
                buffer.resize(buffer.size() * 4);
                continue;
            }
            if (rc != ERROR_SUCCESS) break;  // ERROR_NO_MORE_ITEMS, or the key is gone
            names.emplace_back(reinterpret_cast<const char16_t*>(buffer.data()), length);
            ++index;
        }
        return names;
    }

private:
    // The type and size of a value: Missing, Failed, or Ok.
    ReadStatus Query(const std::u16string& name, DWORD& type, DWORD& size) {
        // With no data buffer the call succeeds and reports type and size alone.
        LONG rc = RegQueryValueExW(key_, W(name), nullptr, &type, nullptr, &size);
        if (rc == ERROR_FILE_NOT_FOUND) return ReadStatus::Missing;
        if (rc != ERROR_SUCCESS) return ReadStatus::Failed;
        return ReadStatus::Ok;
    }

    HKEY key_;
};

class RegistryStore : public SettingsStore {
public:
    std::unique_ptr<SettingsKey> Open(const std::u16string& path, bool create) override {
        std::u16string sub = Relative(path);
        HKEY key = nullptr;
        // Creating also opens a key that already exists and makes missing parents; opening without
        // create gives nullptr for a missing key.
        LONG rc = create ? RegCreateKeyExW(HKEY_CURRENT_USER, W(sub), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                           KEY_ALL_ACCESS, nullptr, &key, nullptr)
                         : RegOpenKeyExW(HKEY_CURRENT_USER, W(sub), 0, KEY_ALL_ACCESS, &key);
        if (rc != ERROR_SUCCESS) return nullptr;
        return std::make_unique<RegistryKey>(key);
    }

    bool DeleteTree(const std::u16string& path) override {
        std::u16string sub = Relative(path);
        if (sub.empty()) return false;  // never the whole of HKEY_CURRENT_USER
        // The return code is not used; the probe below decides the result.
        RegDeleteTreeW(HKEY_CURRENT_USER, W(sub));
        // True when the key is gone afterwards (also when it was missing before).
        HKEY key = nullptr;
        LONG rc = RegOpenKeyExW(HKEY_CURRENT_USER, W(sub), 0, KEY_READ, &key);
        if (rc == ERROR_SUCCESS) {
            RegCloseKey(key);
            return false;
        }
        // Another error, such as denied access, does not prove the key gone.
        return rc == ERROR_FILE_NOT_FOUND;
    }
};

}  // namespace

std::unique_ptr<SettingsStore> CreateSystemSettingsStore() { return std::make_unique<RegistryStore>(); }

}  // namespace skalor::platform
