// The system's settings store on Linux: the .reg-format file at DefaultSettingsFilePath(), looked up anew
// at every Open and DeleteTree, so that a change of $SKALOR_SETTINGS takes effect at once. A key object
// stays with the file it was opened in.
#include "platform/backend.h"

namespace skalor::platform {
namespace {

class DefaultFileSettingsStore : public SettingsStore {
public:
    std::unique_ptr<SettingsKey> Open(const std::u16string& path, bool create) override {
        return CreateFileSettingsStore(DefaultSettingsFilePath())->Open(path, create);
    }
    bool DeleteTree(const std::u16string& path) override {
        return CreateFileSettingsStore(DefaultSettingsFilePath())->DeleteTree(path);
    }
};

}  // namespace

std::unique_ptr<SettingsStore> CreateSystemSettingsStore() { return std::make_unique<DefaultFileSettingsStore>(); }

}  // namespace skalor::platform
