// What the fuzz targets put in place of the system: no serial port opens and no setting is kept, so that
// nothing a target does reaches the machine's ports or the user's settings.
#pragma once
#include <memory>

#include "platform/serial_device.h"
#include "platform/settings_store.h"

namespace skalor::fuzz {

class NoPort : public platform::SerialDevice {
public:
    platform::SerialOpenResult Open(int) override { return {platform::SerialOpenResult::NotFound, 2, "none"}; }
    bool Configure(uint32_t, const platform::SerialTimeouts&, std::string*) override { return false; }
    void Close() override {}
    bool IsOpen() const override { return false; }
    void SetReadConstant(uint32_t) override {}
    platform::SerialReadResult Read(size_t) override { return {}; }
    void PurgeInput() override {}
    size_t QueuedInput() override { return 0; }
    platform::SerialWriteResult Write(const std::string&, uint32_t) override { return {}; }
};

class NoSettings : public platform::SettingsStore {
public:
    std::unique_ptr<platform::SettingsKey> Open(const std::u16string&, bool) override { return nullptr; }
    bool DeleteTree(const std::u16string&) override { return true; }
};

inline void InstallNullSystem() {
    static NoSettings settings;
    platform::SetSettingsStore(&settings);
    platform::SetSerialFactory([] { return std::make_unique<NoPort>(); });
}

}  // namespace skalor::fuzz
