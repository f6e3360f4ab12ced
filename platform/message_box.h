// The plain modal message box with an OK button, on the caller's thread. On Windows the system's; elsewhere
// the text goes to stderr. Tests install a notifier, so that nothing ever waits for a click.
#pragma once
#include <functional>
#include <string>

namespace skalor::platform {

using MessageNotifier = std::function<void(const std::u16string& text)>;

void ShowMessageBox(const std::u16string& text);
// An empty notifier restores the system's box.
void SetMessageNotifier(MessageNotifier notifier);

// What a system backend supplies.
void ShowSystemMessageBox(const std::u16string& text);

}  // namespace skalor::platform
