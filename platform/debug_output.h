// The system's debugger output: OutputDebugStringA on Windows; elsewhere nothing unless SKALOR_DEBUG is set,
// then the text as UTF-8 and a line break on stderr. Tests may install a sink in place of either.
#pragma once
#include <functional>
#include <string>

namespace skalor::platform {

void DebugOutput(const std::string& cp1251Text);
// Whether a sink is installed; cheap enough to ask on every exchange. Whether the system's output takes the
// texts is SystemDebugOutputWanted.
bool DebugSinkSet();

using DebugSink = std::function<void(const std::string& cp1251Text)>;
// An empty sink restores the system's output.
void SetDebugSink(DebugSink sink);

// What a system backend supplies.
void SystemDebugOutput(const std::string& cp1251Text);
bool SystemDebugOutputWanted();

}  // namespace skalor::platform
