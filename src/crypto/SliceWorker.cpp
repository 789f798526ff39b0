#include "crypto/SliceWorker.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

namespace quvo {
namespace {

// At most this many helpers, each with a lane of its own after the caller's.
constexpr int kMaxHelpers = SLICE_LANES - 1;

// One request: the slices still to take are counted down by whichever side comes first.
struct Job {
    size_t slices;
    SliceWork work;
    void* argument;
    std::atomic<size_t> next{0};
    // Per helper: it has begun (protected by that helper's m_lock), it has run out of slices
    // and touches nothing more.
    bool taken[kMaxHelpers] = {};
    std::atomic<bool> left[kMaxHelpers] = {};
};

void TakeSlices(Job& job, int lane) {
    for (size_t slice = job.next++; slice < job.slices; slice = job.next++) {
        job.work(job.argument, slice, lane);
    }
}

// Longer than a slice takes on a core of its own.
constexpr auto kSpinTime = std::chrono::microseconds(50);
// How long the idle helper looks for the next job before it sleeps.
constexpr auto kIdleSpinTime = std::chrono::microseconds(200);

// On a helper's own thread, its number: work it runs as a task shares slices with the other
// helpers only.
thread_local int t_helper = -1;

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

class Helper {
  public:
    explicit Helper(int index) : m_index(index) {}

    // Starts a helper's thread, which runs until the process ends, so the object is never
    // destroyed; nullptr when it cannot be started.
    static Helper* Start(int index) {
        auto* helper = new (std::nothrow) Helper(index);
        if (helper == nullptr) {
            return nullptr;
        }
        try {
            std::thread([helper] { helper->Serve(); }).detach();
        } catch (const std::exception&) {
            delete helper;
            return nullptr;
        }
        return helper;
    }

    // False when the helper is busy with another caller's job.
    bool Offer(Job& job) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_job != nullptr) {
                return false;
            }
            m_job = &job;
            m_offered.store(true, std::memory_order_release);
        }
        m_posted.notify_one();
        return true;
    }

    // False while the helper still has another task, or with `onlyIdle` while it has a job.
    bool Post(IdleTask task, void* argument, bool onlyIdle) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_task != nullptr || (onlyIdle && m_job != nullptr)) {
                return false;
            }
            m_task = task;
            m_taskArgument = argument;
            m_offered.store(true, std::memory_order_release);
        }
        m_posted.notify_one();
        return true;
    }

    // After the caller has run out of slices: withdraws the job if the helper never began it,
    // else waits until the helper has left it.
    void Finish(Job& job) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (!job.taken[m_index]) {
                m_job = nullptr;
                return;
            }
        }
        // The helper is at most one slice behind: waiting for it by spinning costs less than
        // being put to sleep and woken.
        const auto until = std::chrono::steady_clock::now() + kSpinTime;
        do {
            for (int spin = 0; spin < 64; ++spin) {
                if (job.left[m_index].load(std::memory_order_acquire)) {
                    return;  // the helper only clears m_job from here on, without looking at it
                }
                Pause();
            }
        } while (std::chrono::steady_clock::now() < until);
        std::unique_lock<std::mutex> guard(m_lock);
        m_left.wait(guard, [&] { return m_job != &job; });
    }

  private:
    [[noreturn]] void Serve() {
        t_helper = m_index;
        std::unique_lock<std::mutex> guard(m_lock);
        for (;;) {
            if (m_job == nullptr && m_task == nullptr) {
                // Requests of a stream follow each other closely: looking for the next one a
                // little while costs less than being put to sleep and woken for it.
                guard.unlock();
                const auto until = std::chrono::steady_clock::now() + kIdleSpinTime;
                while (!m_offered.load(std::memory_order_acquire) &&
                       std::chrono::steady_clock::now() < until) {
                    for (int spin = 0; spin < 64; ++spin) {
                        Pause();
                    }
                }
                guard.lock();
            }
            m_posted.wait(guard, [this] {
                return (m_job != nullptr && !m_job->taken[m_index]) || m_task != nullptr;
            });
            m_offered.store(false, std::memory_order_relaxed);
            if (m_job == nullptr || m_job->taken[m_index]) {
                // A task, when no caller waits for slices: a caller that comes meanwhile starts
                // alone, and the helper joins it afterwards.
                const IdleTask task = m_task;
                void* const argument = m_taskArgument;
                guard.unlock();
                task(argument);
                guard.lock();
                m_task = nullptr;
                continue;
            }
            Job* job = m_job;
            job->taken[m_index] = true;
            guard.unlock();
            TakeSlices(*job, m_index + 1);
            job->left[m_index].store(true, std::memory_order_release);
            guard.lock();
            m_job = nullptr;
            m_left.notify_all();
        }
    }

    const int m_index;  // its lane is the next one
    std::mutex m_lock;
    std::condition_variable m_posted;    // a job or a task was offered
    std::condition_variable m_left;      // the helper has left its job
    Job* m_job = nullptr;                // protected by m_lock
    IdleTask m_task = nullptr;           // protected by m_lock
    void* m_taskArgument = nullptr;      // protected by m_lock
    std::atomic<bool> m_offered{false};  // work was offered since the helper last took some
};

// The helpers, started on first use: as many as leave a processor for the other side of a
// stream (the program that reads or writes, the kernel's copy) besides the caller's, within
// the lanes there are, and at least one.
struct Helpers {
    Helper* list[kMaxHelpers] = {};
    int count = 0;
};

int ProcessorsToRunOn() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) {
        return 1;
    }
    return CPU_COUNT(&set);
}

const Helpers& AllHelpers() {
    static const Helpers helpers = [] {
        Helpers started;
        const int wanted = std::clamp(ProcessorsToRunOn() - 2, 1, kMaxHelpers);
        while (started.count < wanted) {
            Helper* helper = Helper::Start(started.count);
            if (helper == nullptr) {
                break;
            }
            started.list[started.count++] = helper;
        }
        return started;
    }();
    return helpers;
}

}  // namespace

bool RunWhenIdle(IdleTask task, void* argument) {
    // A helper with nothing to do first, so that the task does not wait for another's slices.
    const Helpers& helpers = AllHelpers();
    for (const bool onlyIdle : {true, false}) {
        for (int i = 0; i < helpers.count; ++i) {
            if (helpers.list[i]->Post(task, argument, onlyIdle)) {
                return true;
            }
        }
    }
    return false;
}

int HelperCount() {
    return AllHelpers().count;
}

void SpinPause(unsigned& spins) {
    // Some 80 us of pausing on the machines measured, longer than a slice takes, before the
    // first yield.
    constexpr unsigned kSpinsBeforeYield = 4096;
    if (++spins < kSpinsBeforeYield) {
        Pause();
    } else {
        std::this_thread::yield();
    }
}

void RunSlices(size_t slices, SliceWork work, void* argument, SliceDrain drain) {
    Job job{slices, work, argument};
    Helper* sharing[kMaxHelpers];
    int shared = 0;
    // Every free helper joins in, as long as there are slices beyond the caller's first; a task
    // on a helper offers its slices to the others. A helper running a task takes no job until
    // it is done, so a job offered to it meanwhile is withdrawn untouched: helpers never wait
    // for each other.
    const Helpers& helpers = AllHelpers();
    for (int i = 0; i < helpers.count && static_cast<size_t>(shared) + 1 < slices; ++i) {
        if (i != t_helper && helpers.list[i]->Offer(job)) {
            sharing[shared++] = helpers.list[i];
        }
    }
    TakeSlices(job, 0);
    if (drain != nullptr) {
        drain(argument);
    }
    for (int i = 0; i < shared; ++i) {
        sharing[i]->Finish(job);
    }
}

}  // namespace quvo
