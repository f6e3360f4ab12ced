// The group editor of the network search: a name, a start and an end address and a UDP port, checked
// before they are accepted.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "ui/form.h"

namespace skalor::ui {

class TfrmInsertGroup : public Form {
public:
    TfrmInsertGroup();
    void FormShow();

    std::u16string GroupName, StartIPText, EndIPText;
    int32_t GroupPort = 0;
    // How the editor reports a wrong value: text and caption of an error box.
    std::function<void(const std::u16string& text, const std::u16string& caption)> errorBox;
};

// The address as the editor accepts it: three parts ending in ".", a fourth that is the rest, each an
// integer 0..255; first octet most significant.
std::optional<uint32_t> ParseGroupAddress(const std::u16string& text);

}  // namespace skalor::ui
