#include "crypto/SliceWorker.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

namespace quvo {
namespace {

// One request: the slices still to take are counted down by whichever side comes first.
struct Job {
    size_t slices;
    SliceWork work;
    void* argument;
    std::atomic<size_t> next{0};
    bool taken = false;             // the helper has begun; protected by Helper::m_lock
    std::atomic<bool> left{false};  // the helper has run out of slices and touches nothing more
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

// Set on the helper's own thread: work it runs as a task has nobody to share slices with.
thread_local bool t_onHelper = false;

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

class Helper {
  public:
    // The helper's thread runs until the process ends, so the object is never destroyed.
    static Helper* Instance() {
        static Helper* const helper = Start();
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

    // False while the helper still has another task.
    bool Post(IdleTask task, void* argument) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_task != nullptr) {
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
            if (!job.taken) {
                m_job = nullptr;
                return;
            }
        }
        // The helper is at most one slice behind: waiting for it by spinning costs less than
        // being put to sleep and woken.
        const auto until = std::chrono::steady_clock::now() + kSpinTime;
        do {
            for (int spin = 0; spin < 64; ++spin) {
                if (job.left.load(std::memory_order_acquire)) {
                    return;  // the helper only clears m_job from here on, without looking at it
                }
                Pause();
            }
        } while (std::chrono::steady_clock::now() < until);
        std::unique_lock<std::mutex> guard(m_lock);
        m_left.wait(guard, [&] { return m_job != &job; });
    }

  private:
    static Helper* Start() {
        auto* helper = new (std::nothrow) Helper;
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

    [[noreturn]] void Serve() {
        t_onHelper = true;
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
            m_posted.wait(
                guard, [this] { return (m_job != nullptr && !m_job->taken) || m_task != nullptr; });
            m_offered.store(false, std::memory_order_relaxed);
            if (m_job == nullptr || m_job->taken) {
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
            job->taken = true;
            guard.unlock();
            TakeSlices(*job, 1);
            job->left.store(true, std::memory_order_release);
            guard.lock();
            m_job = nullptr;
            m_left.notify_all();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_posted;    // a job or a task was offered
    std::condition_variable m_left;      // the helper has left its job
    Job* m_job = nullptr;                // protected by m_lock
    IdleTask m_task = nullptr;           // protected by m_lock
    void* m_taskArgument = nullptr;      // protected by m_lock
    std::atomic<bool> m_offered{false};  // work was offered since the helper last took some
};

}  // namespace

bool RunWhenIdle(IdleTask task, void* argument) {
    Helper* helper = Helper::Instance();
    return helper != nullptr && helper->Post(task, argument);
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
    Helper* helper = slices > 1 && !t_onHelper ? Helper::Instance() : nullptr;
    const bool shared = helper != nullptr && helper->Offer(job);
    TakeSlices(job, 0);
    if (drain != nullptr) {
        drain(argument);
    }
    if (shared) {
        helper->Finish(job);
    }
}

}  // namespace quvo
