#include <windows.h>

#include "platform/debug_output.h"

namespace skalor::platform {

// Any debugger or output viewer may listen, attached or not.
bool SystemDebugOutputWanted() { return true; }

void SystemDebugOutput(const std::string& cp1251Text) { ::OutputDebugStringA(cp1251Text.c_str()); }

}  // namespace skalor::platform
