#include "service/WritebackPacer.h"

#include <cerrno>
#include <system_error>

#include "platform/FileIo.h"

namespace quvo {

WritebackPacer::WritebackPacer(int fd, std::chrono::milliseconds quiet)
    : m_fd(fd), m_quiet(quiet) {}

WritebackPacer::~WritebackPacer() {
    Stop();
}

void WritebackPacer::Wrote(size_t bytes) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_stopped || bytes == 0) {
        return;
    }
    if (!m_started) {
        m_started = true;
        try {
            m_thread = std::thread([this] { Loop(); });
        } catch (const std::system_error&) {
            m_stopped = true;  // the kernel's own write-out remains
            return;
        }
    }
    const bool idle = !m_unsynced;
    const uint64_t before = m_pending;
    m_pending += bytes;
    m_unsynced = true;
    m_lastWrite = std::chrono::steady_clock::now();
    // Only a first write after a sync, or a full step, has anything new for the thread to do.
    if (idle || (before < WRITEBACK_STEP && m_pending >= WRITEBACK_STEP)) {
        m_wake.notify_one();
    }
}

int WritebackPacer::Sync() {
    std::unique_lock<std::mutex> guard(m_lock);
    m_pending = 0;
    m_unsynced = false;
    // Counted before the wait: a sync in progress may take the error of what this one covers.
    const uint64_t failures = m_failures;
    m_synced.wait(guard, [this] { return !m_syncing; });
    m_syncing = true;
    guard.unlock();
    const int own = SyncData(m_fd) ? 0 : errno;
    guard.lock();
    Synced(own);
    const int error = own != 0 ? own : m_failures != failures ? m_lastFailure.load() : m_error;
    m_error = 0;
    return error;
}

void WritebackPacer::Synced(int error) {
    m_syncing = false;
    if (error != 0) {
        ++m_failures;
        m_lastFailure = error;
    }
    m_synced.notify_all();
}

int WritebackPacer::TakeError() {
    std::lock_guard<std::mutex> guard(m_lock);
    const int error = m_error;
    m_error = 0;
    return error;
}

int WritebackPacer::Failure() {
    return m_lastFailure.load();
}

void WritebackPacer::Stop() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopped = true;
    }
    m_wake.notify_one();
    m_synced.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void WritebackPacer::Loop() {
    std::unique_lock<std::mutex> guard(m_lock);
    const auto woken = [this] { return m_stopped || m_pending >= WRITEBACK_STEP; };
    while (!m_stopped) {
        if (m_pending >= WRITEBACK_STEP) {
            m_pending = 0;
            guard.unlock();
            // A descriptor that allows no write-out is written out by the kernel as before.
            StartWriteback(m_fd);
            guard.lock();
        } else if (!m_unsynced) {
            m_wake.wait(guard, [this] { return m_stopped || m_unsynced; });
        } else if (const auto quiet = m_lastWrite + m_quiet;
                   std::chrono::steady_clock::now() < quiet) {
            m_wake.wait_until(guard, quiet, woken);
        } else if (m_syncing) {
            // A caller's sync, which covers what this one would.
            m_synced.wait(guard, [this] { return m_stopped || !m_syncing; });
        } else {
            m_pending = 0;
            m_unsynced = false;
            m_syncing = true;
            guard.unlock();
            const int error = SyncData(m_fd) ? 0 : errno;
            guard.lock();
            Synced(error);
            if (error != 0 && m_error == 0) {
                m_error = error;
            }
        }
    }
}

}  // namespace quvo
