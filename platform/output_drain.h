// How long bytes take on a serial line, and the bounded wait for written bytes to leave the port.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

namespace skalor::platform {

// What a line may take beyond its bytes' own time before the wait for them to leave gives up.
inline constexpr uint32_t kDrainMarginMs = 100;

// Whole milliseconds that count bytes take at baud bit/s, ten bits a byte (8N1); 0 for baud 0.
uint64_t LineTimeMs(size_t count, uint32_t baud);

// Waits on the current clock until queued() reports nothing left to send, but never past latestMs.
// True when the queue emptied in time.
bool WaitForOutput(const std::function<size_t()>& queued, uint64_t latestMs);

}  // namespace skalor::platform
