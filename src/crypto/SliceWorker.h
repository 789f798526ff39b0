#pragma once

#include <cstddef>

// A helper thread kept for the whole process that shares large pieces of work with whoever
// asks: a request is cut into slices, the calling thread and the helper take slices until none
// is left. Starting a thread per request cost more than a quarter of the work it saved. In
// between, the helper also runs tasks nobody waits for.
namespace quvo {

// Called once per slice; `lane` is 0 on the calling thread and 1 on the helper, so that each
// side can use state of its own (a cipher handle per lane).
using SliceWork = void (*)(void* argument, size_t slice, int lane);

// Called once on the calling thread after it has run out of slices, before it waits for the
// helper's last one: room for work that has to stay on the calling thread.
using SliceDrain = void (*)(void* argument);

// Runs `work` for every slice in [0, slices) and returns when all have run. The helper joins
// in when it is free; while it serves another caller, or when it cannot be started, the
// calling thread does every slice itself. Never waits for the helper to be scheduled: only a
// slice the helper has already begun is waited for.
void RunSlices(size_t slices, SliceWork work, void* argument, SliceDrain drain = nullptr);

// Work for the helper's idle time that no caller waits for.
using IdleTask = void (*)(void* argument);

// Runs `task(argument)` on the helper as soon as it has no slices to take, and returns at once.
// False, and nothing runs, while the helper still has another task or cannot be started. The
// task has the helper to itself: slices it shares out through RunSlices all run on the helper.
bool RunWhenIdle(IdleTask task, void* argument);

// One step of a short busy wait for another thread: `spins` counts the steps taken so far.
// After a while it yields the processor, so that a waiter never starves the thread it waits
// for.
void SpinPause(unsigned& spins);

// Lanes RunSlices uses: the calling thread's and the helper's.
constexpr int SLICE_LANES = 2;

}  // namespace quvo
