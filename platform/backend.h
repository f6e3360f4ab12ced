// What each system backend (posix/, win32/) supplies to the portable half of the platform layer.
#pragma once
#include <memory>

#include "platform/serial_device.h"
#include "platform/settings_store.h"

namespace skalor::platform {

std::unique_ptr<SerialDevice> CreateSystemSerialDevice();
std::unique_ptr<SettingsStore> CreateSystemSettingsStore();

}  // namespace skalor::platform
