/*
 * Builds both defaults from the store's own virtual Open and DeleteTree and the key's calls, so a
 * store overriding neither still has them. Neither starts a batch; a caller needing one consistent
 * view must hold one around the call.
 */
#include "platform/settings_store.h"

namespace skalor::platform {

bool SettingsStore::ForEachSubkey(const std::u16string& path, const std::vector<SettingRead>& wanted,
                                  const std::function<void(const SubkeyRead&)>& each) {
    std::unique_ptr<SettingsKey> root = Open(path, false);
    if (!root) return false;
    SubkeyRead subkey;
    std::vector<std::u16string> names = root->SubkeyNames();
    subkey.count = names.size();
    for (std::u16string& name : names) {
        std::unique_ptr<SettingsKey> key = Open(path + u"\\" + name, false);
        // Moved only now, because the path above is built from the name.
        subkey.name = std::move(name);
        subkey.opened = key != nullptr;
        subkey.values.clear();
        if (key) {
            // A fresh copy per subkey: values after a stop keep the status from wanted, Failed by
            // default, not the previous subkey's.
            subkey.values = wanted;
            for (SettingRead& v : subkey.values) {
                const std::u16string valueName(v.name);
                v.status = v.isText ? key->ReadString(valueName, v.text) : key->ReadDword(valueName, v.dword);
                if (v.stopsUnlessOk && v.status != ReadStatus::Ok) break;
            }
        }
        each(subkey);
    }
    return true;
}

bool SettingsStore::ReplaceTree(const std::u16string& path, const std::vector<SettingsSubkey>& subkeys) {
    DeleteTree(path);
    // Creates the key even when subkeys is empty; the result is not checked.
    Open(path, true);
    for (const SettingsSubkey& subkey : subkeys) {
        std::unique_ptr<SettingsKey> key = Open(path + u"\\" + subkey.name, true);
        if (!key) continue;
        for (const SettingValue& v : subkey.values) {
            const std::u16string name(v.name);
            if (!(v.isText ? key->WriteString(name, v.text) : key->WriteDword(name, v.dword))) return false;
        }
    }
    return true;
}

}  // namespace skalor::platform
