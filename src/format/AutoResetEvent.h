#pragma once

#include <condition_variable>
#include <mutex>

namespace quvo {

// An event that lets exactly one waiter through per Set and clears itself as it does: the
// hand-over signal between the formatting thread and the writer thread.
class AutoResetEvent {
  public:
    explicit AutoResetEvent(bool initiallySet) : m_set(initiallySet) {}
    AutoResetEvent(const AutoResetEvent&) = delete;
    AutoResetEvent& operator=(const AutoResetEvent&) = delete;

    void Set() {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_set = true;
        }
        m_changed.notify_one();
    }
    // Returns once the event is set, leaving it clear.
    void Wait() {
        std::unique_lock<std::mutex> guard(m_lock);
        m_changed.wait(guard, [this] { return m_set; });
        m_set = false;
    }

  private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_set;  // protected by m_lock
};

}  // namespace quvo
