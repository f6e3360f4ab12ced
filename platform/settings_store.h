// The settings store with the registry's semantics, under the current user: keys with subkeys, DWORD and
// string values, names compared without regard to case, a missing value told apart from one of the wrong
// type. On Windows it is HKEY_CURRENT_USER; elsewhere a .reg-format text file (see FileSettingsStore).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace skalor::platform {

enum class ReadStatus { Ok, Missing, WrongType, Failed };

class SettingsKey {
public:
    virtual ~SettingsKey() = default;
    virtual ReadStatus ReadDword(const std::u16string& name, uint32_t& value) = 0;
    virtual ReadStatus ReadString(const std::u16string& name, std::u16string& value) = 0;
    virtual bool WriteDword(const std::u16string& name, uint32_t value) = 0;
    virtual bool WriteString(const std::u16string& name, const std::u16string& value) = 0;
    // Names of the direct subkeys in the order the registry enumerates them.
    virtual std::vector<std::u16string> SubkeyNames() = 0;
};

// A value to write: a DWORD, or a string when isText.
struct SettingValue {
    std::u16string_view name;
    bool isText = false;
    uint32_t dword = 0;
    std::u16string text;
};

// A subkey to create with its values in the order they are written.
struct SettingsSubkey {
    std::u16string name;
    std::vector<SettingValue> values;
};

// A value to read: a DWORD, or a string when isText; status and the value come back.
struct SettingRead {
    std::u16string_view name;
    bool isText = false;
    bool stopsUnlessOk = false;  // the values after it are read only when it reads Ok
    ReadStatus status = ReadStatus::Failed;
    uint32_t dword = 0;
    std::u16string text;
};

// A subkey as read: opened false when it could not be opened (its values are then not read).
struct SubkeyRead {
    std::u16string name;
    size_t count = 0;  // the subkeys there are in all, this one among them: room for a reader to make
    bool opened = false;
    std::vector<SettingRead> values;
};

class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // path: backslash-separated, relative to the current user's root, e.g. u"SOFTWARE\\Velmar\\Skalor\\Param"
    // (a leading backslash is allowed). nullptr when the key is missing and create is false, or on failure.
    virtual std::unique_ptr<SettingsKey> Open(const std::u16string& path, bool create) = 0;
    // Deletes the key with all its subkeys; true when it is gone afterwards.
    virtual bool DeleteTree(const std::u16string& path) = 0;
    // The direct subkeys of a key in the registry's order, each with the wanted values read: Open, SubkeyNames,
    // and Open and a read of each value per subkey, which is what the default does. Each subkey is given to
    // each as it is read and gone afterwards, so that a key of many subkeys needs room for one only; each
    // must not use the store. False when the key cannot be opened.
    virtual bool ForEachSubkey(const std::u16string& path, const std::vector<SettingRead>& wanted,
                               const std::function<void(const SubkeyRead&)>& each);
    // The key deleted with its subkeys and created anew with these subkeys and values: DeleteTree, Open and
    // the writes one by one in this order, which is what the default does; a store may take a shorter way to
    // the same outcome. False when a value is refused (the rest is not written); a subkey that cannot be
    // opened is skipped.
    virtual bool ReplaceTree(const std::u16string& path, const std::vector<SettingsSubkey>& subkeys);

    // A batch: the calls between BeginBatch and EndBatch may work on what the store read once, and what they
    // change reaches the store at once at EndBatch(true), or not at all at EndBatch(false). Other users of
    // the store wait meanwhile. Batches nest; the outermost one applies. False with a reason when the store
    // cannot be read (BeginBatch) or the changes cannot be saved (EndBatch); EndBatch ends the batch
    // anyway. The registry applies every call at once and has nothing to do here.
    virtual bool BeginBatch(std::string& /*reason*/) { return true; }
    virtual bool EndBatch(bool /*apply*/, std::string& /*reason*/) { return true; }
    // Inside a batch: a number that stays the same, in this batch and later ones, while the store holds
    // what it held when the number was taken; 0 when the store cannot tell.
    virtual uint64_t Revision() { return 0; }
};

// A batch for the life of the object: Commit applies it; a batch left without Commit (an exception) is
// dropped. The constructor throws std::runtime_error when the store cannot be read.
class SettingsBatch {
public:
    explicit SettingsBatch(SettingsStore& store);
    ~SettingsBatch();
    SettingsBatch(const SettingsBatch&) = delete;
    SettingsBatch& operator=(const SettingsBatch&) = delete;
    // False with a reason when the changes were not saved.
    bool Commit(std::string& reason);

private:
    SettingsStore& store_;
    bool open_ = true;
};

// The store in force: the system's, unless a test installed another.
SettingsStore& CurrentSettingsStore();
// nullptr restores the system's store. The caller keeps ownership.
void SetSettingsStore(SettingsStore* store);

// The portable store in one text file in the Windows .reg export format. Every write replaces the file
// atomically; every call outside a batch reads the file anew, so several objects and processes see each
// other's writes. A batch reads the file once and writes it once, under a lock that other processes'
// batches and writes wait for.
std::unique_ptr<SettingsStore> CreateFileSettingsStore(const std::string& path);
// The same with the path looked up anew at every Open, DeleteTree and batch outside a batch.
std::unique_ptr<SettingsStore> CreateFileSettingsStore(std::string (*path)());
// The file the system's store uses on Linux: $SKALOR_SETTINGS, else $XDG_CONFIG_HOME/skalor/settings.reg,
// else ~/.config/skalor/settings.reg.
std::string DefaultSettingsFilePath();

}  // namespace skalor::platform
