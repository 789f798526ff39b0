#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

// Keeps small what a drive has written that is not yet on the device. The kernel starts that
// write-out only once a tenth of the memory is dirty, so without this an fsync of one small
// file had to write everything written before it (64 MiB of an earlier copy cost the next
// fsync'ed file more than the file itself), and a dismount or a stick pulled out had as much in
// flight. A thread of the drive's own starts the write-out after every few MiB written, without
// waiting for it, and once the writes pause puts everything on stable storage, as an fsync
// would. The writers never wait for the device here.
namespace quvo {

// Bytes written that start a write-out at once.
constexpr uint64_t WRITEBACK_STEP = 8 * 1024 * 1024;
// How long the writes pause before everything is synced.
constexpr std::chrono::milliseconds WRITEBACK_QUIET_TIME{50};

class WritebackPacer {
  public:
    // `fd` stays the caller's: Stop before it is closed. `quiet`: how long the writes pause
    // before everything is synced.
    explicit WritebackPacer(int fd, std::chrono::milliseconds quiet = WRITEBACK_QUIET_TIME);
    ~WritebackPacer();
    WritebackPacer(const WritebackPacer&) = delete;
    WritebackPacer& operator=(const WritebackPacer&) = delete;

    // Tells of `bytes` just written through the descriptor. Starts the thread at the first
    // write; without one (it cannot start) nothing is paced and the kernel writes out as usual.
    void Wrote(size_t bytes);
    // Syncs the descriptor for the caller (a flush); what was written before needs no sync of
    // the pacer's. The kernel reports a failed write-out to the first sync that looks, so one
    // sync runs at a time, the pacer's or a caller's, and the answer is the error of this sync,
    // of any that failed while this one waited or ran, or of a sync of the pacer's that failed
    // since the last answer; else 0.
    int Sync();
    // The error of a sync of the pacer's that failed and was not yet answered, else 0: the sync
    // took it from the descriptor, so it is the drive's to report.
    int TakeError();
    // The error of the last sync that failed, the pacer's or a caller's, once one has; else 0.
    int Failure();
    // Ends the thread, waiting for a write-out or sync it is in. Nothing is started afterwards.
    void Stop();

  private:
    void Loop();
    // Ends a sync that returned `error`. With m_lock held.
    void Synced(int error);

    const int m_fd;
    const std::chrono::milliseconds m_quiet;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_synced;  // a sync of the descriptor has ended
    // All protected by m_lock.
    uint64_t m_pending = 0;   // bytes written since the last write-out began
    bool m_unsynced = false;  // written since the last sync began
    std::chrono::steady_clock::time_point m_lastWrite;
    int m_error = 0;          // of a sync of the pacer's, not yet answered
    bool m_syncing = false;   // a sync of the descriptor is in progress, the pacer's or a caller's
    uint64_t m_failures = 0;  // syncs that failed so far
    // Written with m_lock held; read without it, on every write of the drive.
    std::atomic<int> m_lastFailure{0};
    bool m_started = false;
    bool m_stopped = false;
    std::thread m_thread;
};

}  // namespace quvo
