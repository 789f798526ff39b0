#include "crypto/SliceWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace quvo::test {
namespace {

// What one RunSlices call saw: how often each slice ran, and whether a lane was ever busy
// twice at once or out of range.
struct Tally {
    explicit Tally(size_t slices) : runs(slices) {}
    std::vector<std::atomic<int>> runs;
    std::atomic<int> busy[SLICE_LANES] = {};
    std::atomic<int> clashes{0};
    std::atomic<int> badLanes{0};
    std::atomic<int> lanesUsed{0};  // a bit per lane
};

void CountSlice(void* argument, size_t slice, int lane) {
    Tally& tally = *static_cast<Tally*>(argument);
    if (lane < 0 || lane >= SLICE_LANES) {
        ++tally.badLanes;
        return;
    }
    if (tally.busy[lane]++ != 0) {
        ++tally.clashes;
    }
    tally.lanesUsed |= 1 << lane;
    ++tally.runs[slice];
    // Long enough for the helpers to join in.
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    --tally.busy[lane];
}

// Posts `task`; a helper may still be ending a task of an earlier test, so it tries for a
// while.
bool PostWhenFree(IdleTask task, void* argument) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (RunWhenIdle(task, argument)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Callers on several threads at once, with slices from one to many: every slice runs exactly
// once, each lane is one thread's at a time, and the helpers take part. Whether the caller
// takes a slice is the scheduler's choice: a caller held up after offering its slices finds
// the helpers have taken them all.
TEST(SliceWorker, EverySliceRunsOnceOnALaneOfItsOwn) {
    constexpr int kCallers = 4;
    constexpr int kRounds = 20;
    const size_t sliceCounts[] = {1, 2, 3, 64};
    std::atomic<int> wrong{0};
    std::atomic<int> helped{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < kCallers; ++c) {
        callers.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round) {
                for (const size_t slices : sliceCounts) {
                    Tally tally(slices);
                    RunSlices(slices, CountSlice, &tally);
                    for (const std::atomic<int>& runs : tally.runs) {
                        wrong += runs.load() != 1;
                    }
                    wrong += tally.clashes.load() + tally.badLanes.load();
                    helped += (tally.lanesUsed.load() & ~1) != 0;
                }
            }
        });
    }
    for (std::thread& caller : callers) {
        caller.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(helped.load(), 0) << "no helper ever took a slice";
}

// A task that shares out slices of its own, with whichever other helper is free, gets each run
// once too, on lanes that never clash: its own thread takes lane 0, never its helper's lane, so
// the two helpers' lanes are never both used.
TEST(SliceWorker, SlicesSharedFromATaskRunOnceEach) {
    struct Task {
        Tally tally{64};
        std::atomic<bool> done{false};
    } task;
    const IdleTask run = [](void* argument) {
        Task& self = *static_cast<Task*>(argument);
        RunSlices(self.tally.runs.size(), CountSlice, &self.tally);
        self.done = true;  // the last it touches
    };
    ASSERT_TRUE(PostWhenFree(run, &task));
    while (!task.done.load()) {
        std::this_thread::yield();
    }
    for (const std::atomic<int>& runs : task.tally.runs) {
        EXPECT_EQ(runs.load(), 1);
    }
    EXPECT_EQ(task.tally.clashes.load() + task.tally.badLanes.load(), 0);
    static_assert(SLICE_LANES == 3, "lanes 1 and 2 are the helpers'");
    EXPECT_NE(task.tally.lanesUsed.load() & 6, 6);
}

// A task posted while helpers are free runs on one of them, and the caller does not wait for
// it; the same task posted again may run beside itself.
TEST(SliceWorker, TasksRunOnTheHelpersWithoutTheCaller) {
    struct Task {
        std::atomic<int> started{0};
        std::atomic<int> ended{0};
        std::atomic<bool> release{false};
        std::atomic<bool> callerThread{false};
        std::thread::id caller = std::this_thread::get_id();
    } task;
    const IdleTask run = [](void* argument) {
        Task& self = *static_cast<Task*>(argument);
        self.callerThread = self.callerThread || std::this_thread::get_id() == self.caller;
        ++self.started;
        while (!self.release.load()) {
            std::this_thread::yield();
        }
        ++self.ended;  // the last it touches
    };
    ASSERT_TRUE(PostWhenFree(run, &task));
    const bool second = RunWhenIdle(run, &task);  // only where there is a second helper
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (task.started.load() < (second ? 2 : 1) && std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
    }
    EXPECT_EQ(task.started.load(), second ? 2 : 1) << "the tasks did not run side by side";
    // Every helper that has a task refuses another.
    EXPECT_FALSE(second && RunWhenIdle(run, &task));
    task.release = true;
    while (task.ended.load() < (second ? 2 : 1)) {
        std::this_thread::yield();
    }
    EXPECT_FALSE(task.callerThread.load());
}

}  // namespace
}  // namespace quvo::test
