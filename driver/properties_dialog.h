// ShowProperties: the settings edited on a second driver object in the property sheet, then taken over.
// The sheet is a window of the platform; the COM module installs it, tests install their own.
#pragma once
#include <functional>
#include <memory>

#include "driver/late_bound.h"

namespace skalor {

struct PropertiesHost {
    // The second object, started from the settings store; default: one of this process.
    std::function<std::unique_ptr<LateBound>()> createSettingsObject;
    // Shows the property page for the object; true when a settings Apply succeeded. Default: no sheet, so
    // nothing applied.
    std::function<bool(LateBound&)> showPropertySheet;
};

void SetPropertiesHost(PropertiesHost host);

}  // namespace skalor
