#pragma once

#include <cstddef>

// Helper threads kept for the whole process that share large pieces of work with whoever asks:
// a request is cut into slices, the calling thread and the free helpers take slices until none
// is left. Starting a thread per request cost more than a quarter of the work it saved. In
// between, the helpers also run tasks nobody waits for. There are two helpers where the
// processors allow it, else one: with one, a stream's write behind kept it busy when the next
// request's cipher work wanted it, and reading ahead took it longer than the reader took.
namespace quvo {

// Called once per slice; `lane` is 0 on the calling thread and 1 or 2 on a helper, so that each
// thread can use state of its own (a cipher handle per lane).
using SliceWork = void (*)(void* argument, size_t slice, int lane);

// Called once on the calling thread after it has run out of slices, before it waits for the
// helper's last one: room for work that has to stay on the calling thread.
using SliceDrain = void (*)(void* argument);

// Runs `work` for every slice in [0, slices) and returns when all have run. A helper joins in
// when it is free; while all serve other callers, or when none can be started, the calling
// thread does every slice itself. Never waits for a helper to be scheduled: only a slice a
// helper has already begun is waited for.
void RunSlices(size_t slices, SliceWork work, void* argument, SliceDrain drain = nullptr);

// Work for a helper's idle time that no caller waits for.
using IdleTask = void (*)(void* argument);

// Runs `task(argument)` on a helper as soon as that one has no slices to take, and returns at
// once; a helper with nothing to do is chosen first. False, and nothing runs, while every
// helper still has another task or none can be started. Posted again, the same task may run on
// two helpers at once. Slices a task shares out through RunSlices go to the other helpers, on
// their own lanes; the task's thread takes lane 0.
bool RunWhenIdle(IdleTask task, void* argument);

// How many helpers run: two where the processors allow it, else one, and none when none could
// be started.
int HelperCount();

// One step of a short busy wait for another thread: `spins` counts the steps taken so far.
// After a while it yields the processor, so that a waiter never starves the thread it waits
// for.
void SpinPause(unsigned& spins);

// Lanes RunSlices uses: the calling thread's and one per helper.
constexpr int SLICE_LANES = 3;

}  // namespace quvo
