/*
 * Hands text to the installed sink, or to the system's output without one.
 */
#include "platform/debug_output.h"

#include <atomic>
#include <mutex>

namespace skalor::platform {
namespace {

std::mutex mutex;
DebugSink sink;
std::atomic<bool> sinkSet{false};

}  // namespace

void DebugOutput(const std::string& cp1251Text) {
    DebugSink current;
    {
        // Only the copy is locked, so a sink may itself call DebugOutput or SetDebugSink without
        // deadlock.
        std::lock_guard<std::mutex> lock(mutex);
        current = sink;
    }
    if (current) {
        current(cp1251Text);
    } else {
        SystemDebugOutput(cp1251Text);
    }
}

bool DebugSinkSet() { return sinkSet.load(std::memory_order_acquire); }

void SetDebugSink(DebugSink s) {
    std::lock_guard<std::mutex> lock(mutex);
    sink = std::move(s);
    // Stored under the lock, so concurrent setters cannot leave flag and sink disagreeing.
    sinkSet.store(static_cast<bool>(sink), std::memory_order_release);
}

}  // namespace skalor::platform
