#include "platform/settings_store.h"

namespace skalor::platform {

bool SettingsStore::ReplaceTree(const std::u16string& path, const std::vector<SettingsSubkey>& subkeys) {
    DeleteTree(path);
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
