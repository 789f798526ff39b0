/*
 * Replaces the raw layer's write and sync calls with versions that do the real work and then
 * record it. The static calls reach the living log through g_active, and its mutex guards the
 * events and the sync counters, since calls may come from several threads. A test runs its writes
 * while the log exists and then reads Events() or asks EveryWriteSynced().
 */
#include "RawWriteLog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "platform/RawDevice.h"

namespace quvo::test {
namespace {

// Write() and Sync() use this without a null check, so it is set before they are installed and
// cleared only after they are taken out.
RawWriteLog* g_active = nullptr;

}  // namespace

RawWriteLog::RawWriteLog() {
    g_active = this;
    SetRawWriteCalls({&RawWriteLog::Write, &RawWriteLog::Sync});
}

RawWriteLog::~RawWriteLog() {
    SetRawWriteCalls({});
    g_active = nullptr;
}

// Syncs are numbered from the log's construction, and Clear() does not restart the count. A second
// call replaces the first, so one sync at most is waiting to fail.
void RawWriteLog::FailSync(size_t number, int error) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_failing = number;
    m_error = error;
}

std::vector<RawWriteEvent> RawWriteLog::Events() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
}

void RawWriteLog::Clear() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_events.clear();
}

// Called after the operation has finished, so the log is in order of completion. If fstat() fails,
// device and inode stay 0.
void RawWriteLog::Add(int fd, RawWriteEvent event) {
    struct stat info {};
    if (::fstat(fd, &info) == 0) {
        event.device = info.st_dev;
        event.inode = info.st_ino;
    }
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(event);
}

ssize_t RawWriteLog::Write(int fd, const void* data, size_t size, off_t offset) {
    if (const auto delay = g_active->m_writeDelay.load(); delay.count() > 0) {
        std::this_thread::sleep_for(delay);
    }
    const ssize_t wrote = ::pwrite(fd, data, size, offset);
    // A partial write is logged with the bytes that really went out. A failed one is not logged,
    // and errno from pwrite() reaches the caller untouched.
    if (wrote > 0) {
        g_active->Add(fd, {RawWriteEvent::Kind::Write, 0, 0, static_cast<uint64_t>(offset),
                           static_cast<size_t>(wrote)});
    }
    return wrote;
}

int RawWriteLog::Sync(int fd) {
    RawWriteLog& log = *g_active;
    int error = 0;
    {
        const std::lock_guard<std::mutex> lock(log.m_mutex);
        // Failing syncs are counted too. m_failing starts at SIZE_MAX, so nothing fails until a
        // test asks for it.
        if (log.m_syncs++ == log.m_failing) {
            error = log.m_error;
        }
    }
    if (error != 0) {
        errno = error;
        return -1;
    }
    // The lock is already released here, so a slow sync does not hold up other threads' entries. A
    // sync that fails is left out of the log and so covers no write.
    if (::fdatasync(fd) != 0) {
        return -1;
    }
    log.Add(fd, {RawWriteEvent::Kind::Sync, 0, 0, 0, 0});
    return 0;
}

::testing::AssertionResult RawWriteLog::EveryWriteSynced() const {
    const std::vector<RawWriteEvent> events = Events();
    bool wrote = false;
    for (size_t i = 0; i < events.size(); ++i) {
        const RawWriteEvent& write = events[i];
        if (write.kind != RawWriteEvent::Kind::Write) {
            continue;
        }
        wrote = true;
        bool synced = false;
        // One sync covers all earlier writes to the same file: after write A, sync B, write A,
        // sync A, the last entry serves both writes, while the sync of B serves neither.
        for (size_t j = i + 1; j < events.size() && !synced; ++j) {
            synced = events[j].kind == RawWriteEvent::Kind::Sync &&
                     events[j].device == write.device && events[j].inode == write.inode;
        }
        if (!synced) {
            return ::testing::AssertionFailure()
                   << "write " << i << " of " << events.size() << " (" << write.size << " bytes at "
                   << write.offset << ") is never synced";
        }
    }
    // An empty log fails, so a test cannot pass because its writes went past the raw layer.
    if (!wrote) {
        return ::testing::AssertionFailure() << "nothing was written";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace quvo::test
