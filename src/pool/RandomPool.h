#pragma once

#include <cstddef>
#include <cstdint>

// The process-wide random pool: every master key, salt, throwaway key and volume serial of
// the engine is drawn from it. Fed by a fast poll of cheap system state every 500 ms, a slow
// poll of heavier sources before the first draw and on request, and the timing of key presses
// and pointer events that the active front end reports while the pool is started.
// Thread-safe: one lock guards the pool, its cursors and its flags.
namespace quvo {

// 0 started (or already running), 1 failed.
int PoolStart();
// Tests: while set, every start fails as one without locked memory or crypto library does.
void PoolRefuseStarts(bool refuse);
// Stops the poll thread and the input feed. With `freePool` the pool is wiped and freed too
// and the next draw runs a slow poll again; otherwise a later start reuses its contents.
void PoolStop(bool freePool);
// Draws `length` bytes (at most 640). False when the pool is not started or more than 640
// bytes are asked ("ERR_NOT_ENOUGH_RANDOM_DATA" is shown then).
bool PoolGetBytes(uint8_t* buffer, size_t length, bool forceSlowPoll);
// Mixing hash by PRF id; the deprecated SHA-1 selects RIPEMD-160.
void PoolSetHash(int prf);

// Input timing from the front ends, in place of keyboard and mouse hooks. A front end
// reports a key when it is released, not auto-repeated and not part of an Alt combination:
// `scanCode` is the hardware key code, `eventBits` what else it knows of the event (key
// symbol, modifiers). `record` is the front end's pointer event (position, buttons, target),
// hashed as it is. Ignored while the pool is not started.
void PoolAddKeyEvent(uint32_t scanCode, uint32_t eventBits);
void PoolAddPointerEvent(const void* record, size_t length);

// What the pool has done since the process started; for tests and diagnostics.
struct PoolStatistics {
    bool started;
    int hash;
    uint64_t slowPolls;
    uint64_t fastPolls;
    uint64_t mixes;
    uint64_t digests;
    uint64_t inputEvents;
};
PoolStatistics PoolGetStatistics();

}  // namespace quvo
