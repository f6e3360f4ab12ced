/*
 * Ties a store's batch to a scope: unless Commit ran, the destructor ends it unapplied.
 */
#include <stdexcept>

#include "platform/settings_store.h"

namespace skalor::platform {

SettingsBatch::SettingsBatch(SettingsStore& store) : store_(store) {
    std::string reason;
    if (!store_.BeginBatch(reason)) throw std::runtime_error(reason);
}

SettingsBatch::~SettingsBatch() {
    if (!open_) return;
    std::string ignored;
    store_.EndBatch(false, ignored);
}

bool SettingsBatch::Commit(std::string& reason) {
    if (!open_) return true;
    // Cleared first, so the destructor does not end the batch again even when saving fails.
    open_ = false;
    return store_.EndBatch(true, reason);
}

}  // namespace skalor::platform
