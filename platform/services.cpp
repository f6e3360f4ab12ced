// The replaceable services of the platform layer: the system's by default, a test's when installed.
#include <mutex>

#include "platform/backend.h"
#include "platform/message_box.h"
#include "platform/udp_socket.h"

namespace skalor::platform {
namespace {

// Guards the four variables below. Factories and the notifier are copied under it and called after
// it is released, so they may call back into these functions without deadlock.
std::mutex mutex;
SerialFactory serialFactory;
UdpFactory udpFactory;
// Not owned: the installed store must outlive its installation and the references
// CurrentSettingsStore has given out.
SettingsStore* settingsOverride = nullptr;
MessageNotifier messageNotifier;

}  // namespace

std::unique_ptr<SerialDevice> CreateSerialDevice() {
    SerialFactory factory;
    {
        std::lock_guard<std::mutex> lock(mutex);
        factory = serialFactory;
    }
    return factory ? factory() : CreateSystemSerialDevice();
}

void SetSerialFactory(SerialFactory factory) {
    std::lock_guard<std::mutex> lock(mutex);
    serialFactory = std::move(factory);
}

std::unique_ptr<UdpSocket> CreateUdpSocket() {
    UdpFactory factory;
    {
        std::lock_guard<std::mutex> lock(mutex);
        factory = udpFactory;
    }
    return factory ? factory() : CreateSystemUdpSocket();
}

void SetUdpFactory(UdpFactory factory) {
    std::lock_guard<std::mutex> lock(mutex);
    udpFactory = std::move(factory);
}

SettingsStore& CurrentSettingsStore() {
    std::lock_guard<std::mutex> lock(mutex);
    if (settingsOverride) return *settingsOverride;
    // Made at the first call that finds no override, then kept, so removing an override leads back
    // to the same store. It is created with the mutex held, so its creation must not call into
    // these functions.
    static std::unique_ptr<SettingsStore> system = CreateSystemSettingsStore();
    return *system;
}

void SetSettingsStore(SettingsStore* store) {
    std::lock_guard<std::mutex> lock(mutex);
    settingsOverride = store;
}

void ShowMessageBox(const std::u16string& text) {
    MessageNotifier notifier;
    {
        std::lock_guard<std::mutex> lock(mutex);
        notifier = messageNotifier;
    }
    if (notifier) {
        notifier(text);
    } else {
        ShowSystemMessageBox(text);
    }
}

// An empty notifier sends later messages to ShowSystemMessageBox again; a call already under way
// finishes with its own copy.
void SetMessageNotifier(MessageNotifier notifier) {
    std::lock_guard<std::mutex> lock(mutex);
    messageNotifier = std::move(notifier);
}

}  // namespace skalor::platform
