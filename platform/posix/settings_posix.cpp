// The system's settings store on Linux: the .reg-format file at DefaultSettingsFilePath(), looked up anew
// outside a batch, so that a change of $SKALOR_SETTINGS takes effect at once. A key object stays with the
// file it was opened in.
#include "platform/backend.h"

namespace skalor::platform {

std::unique_ptr<SettingsStore> CreateSystemSettingsStore() { return CreateFileSettingsStore(&DefaultSettingsFilePath); }

}  // namespace skalor::platform
