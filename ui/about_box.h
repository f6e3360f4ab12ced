// The about box: the product, the module's version and the maker's links, which go to the system's shell.
#pragma once
#include <functional>
#include <string>

#include "link/sys_utils.h"
#include "ui/form.h"

namespace skalor::ui {

// What opens an address: the system's shell in the driver, a recorder in tests.
using ShellOpen = std::function<void(const std::u16string& address)>;

class TfrmAbout : public Form {
public:
    explicit TfrmAbout(ShellOpen open, TFileVersion version = GetFileVersion());

    ShellOpen open;
};

// "A.%d.%d.%d" with the minor, release and build numbers: the major one is never shown.
std::u16string VersionText(const TFileVersion& v);

}  // namespace skalor::ui
