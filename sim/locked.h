// A knob of the simulated scale set from a test's thread while the serving thread reads it.
#pragma once
#include <mutex>
#include <utility>

namespace skalor::sim {

template <typename Field, typename Value>
void LockedSet(std::mutex& mutex, Field& field, Value&& value) {
    std::lock_guard lock(mutex);
    field = std::forward<Value>(value);
}

}  // namespace skalor::sim
