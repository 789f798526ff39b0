#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// A long search that runs on a worker thread while the front end shows its progress and
// offers to cancel it: the repair mode's header search. The front end polls Snapshot() and
// Finished(), and calls Cancel() when the user asks; it never ends the search otherwise.
namespace quvo {

struct SearchFigures {
    uint64_t total = 0;  // candidates
    uint64_t done = 0;
    uint64_t tried = 0;
    double secondsLeft = 0;
};

class CSearchProgress {
  public:
    using Report = std::function<void(const SearchFigures&)>;
    // The work checks `cancel` and reports its figures through `report` from any thread.
    using Work = std::function<void(const std::atomic<bool>& cancel, const Report& report)>;

    explicit CSearchProgress(Work work);
    ~CSearchProgress();
    CSearchProgress(const CSearchProgress&) = delete;
    CSearchProgress& operator=(const CSearchProgress&) = delete;

    // Starts the work and shows it through the active front end until it has ended; with no
    // front end it just waits. UI thread.
    void Run();

    // ---- the view's side ----
    bool Finished() const { return m_finished.load(); }
    void Cancel() { m_cancel.store(true); }
    bool CancelRequested() const { return m_cancel.load(); }
    SearchFigures Snapshot() const;
    int Percent() const;
    // The progress line in the program's language ("… %1% searched, %2 headers tried …").
    std::wstring Text() const;
    std::wstring Title() const;

  private:
    Work m_work;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_finished{false};
    mutable std::mutex m_lock;
    SearchFigures m_figures;
    std::thread m_thread;
};

}  // namespace quvo
