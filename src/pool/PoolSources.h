#pragma once

#include <cstdint>

#include "pool/EntropyPool.h"

// The entropy sources of this platform, in place of the window, handle and performance
// counter polls of the original one. Called with the pool's lock held.
namespace quvo {

// Cheap state, every 500 ms and around each draw: ids, clocks, resource usage, memory
// figures, the auxiliary vector's random bytes once per process, and 640 bytes of the
// kernel's generator. The write cursor is restored afterwards so that polls do not move it.
void AddFastPollSources(EntropyPool& pool);
// Heavier state before the first draw and on request: system, disk and network
// statistics and 640 bytes of the kernel's generator.
void AddSlowPollSources(EntropyPool& pool);
// Monotonic milliseconds, wrapping like a 32-bit tick count.
uint32_t TickCount();

}  // namespace quvo
