// The raw layer's positioned writes and data syncs as a test sees them: recorded in order, by
// the file they reach, and syncs that fail on request.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace quvo::test {

struct RawWriteEvent {
    enum class Kind { Write, Sync };
    Kind kind = Kind::Write;
    dev_t device = 0;     // the file reached: its device and inode, not the descriptor number,
    ino_t inode = 0;      // which a closed handle passes on to the next one
    uint64_t offset = 0;  // writes only
    size_t size = 0;
};

// Installs itself as the raw layer's write and sync for its lifetime; one at a time.
class RawWriteLog {
  public:
    RawWriteLog();
    ~RawWriteLog();
    RawWriteLog(const RawWriteLog&) = delete;
    RawWriteLog& operator=(const RawWriteLog&) = delete;

    // The `number`-th sync of this log (counting from 0) fails with `error` and puts nothing
    // on the device; the others work.
    void FailSync(size_t number, int error);
    // Every write takes this long before it reaches the file, so that a sync that does not
    // wait for a write in flight on another thread comes before it in the log.
    void DelayWrites(std::chrono::milliseconds delay) { m_writeDelay = delay; }
    std::vector<RawWriteEvent> Events() const;
    void Clear();

    // Success when the log holds a write and every write is followed, later in the log, by a
    // sync of the file it went to.
    ::testing::AssertionResult EveryWriteSynced() const;

  private:
    static ssize_t Write(int fd, const void* data, size_t size, off_t offset);
    static int Sync(int fd);
    void Add(int fd, RawWriteEvent event);

    mutable std::mutex m_mutex;
    std::vector<RawWriteEvent> m_events;
    size_t m_syncs = 0;
    size_t m_failing = SIZE_MAX;
    int m_error = 0;
    std::atomic<std::chrono::milliseconds> m_writeDelay{std::chrono::milliseconds(0)};
};

}  // namespace quvo::test
