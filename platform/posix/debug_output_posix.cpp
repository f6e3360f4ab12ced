#include <cstdio>
#include <cstdlib>

#include "platform/codepage.h"
#include "platform/debug_output.h"

namespace skalor::platform {

// No debugger listens here; the texts are wanted only when someone asks for them.
bool SystemDebugOutputWanted() { return std::getenv("SKALOR_DEBUG") != nullptr; }

void SystemDebugOutput(const std::string& cp1251Text) {
    if (!SystemDebugOutputWanted()) return;
    std::string line = ToUtf8(FromCp1251(cp1251Text));
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace skalor::platform
