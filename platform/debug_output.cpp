#include "platform/debug_output.h"

#include <mutex>

namespace skalor::platform {
namespace {

std::mutex mutex;
DebugSink sink;

}  // namespace

void DebugOutput(const std::string& cp1251Text) {
    DebugSink current;
    {
        std::lock_guard<std::mutex> lock(mutex);
        current = sink;
    }
    if (current) {
        current(cp1251Text);
    } else {
        SystemDebugOutput(cp1251Text);
    }
}

bool DebugOutputWanted() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (sink) return true;
    }
    return SystemDebugOutputWanted();
}

void SetDebugSink(DebugSink s) {
    std::lock_guard<std::mutex> lock(mutex);
    sink = std::move(s);
}

}  // namespace skalor::platform
