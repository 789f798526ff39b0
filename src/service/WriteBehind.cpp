#include "service/WriteBehind.h"

#include <new>
#include <utility>

#include "crypto/SliceWorker.h"

namespace quvo {
namespace {

// At most this much waits behind the write in progress: a file system's records for one
// transfer are a few sectors.
constexpr size_t kQueueBytes = 256 * 1024;

}  // namespace

WriteBehind::WriteBehind(Transfer transfer, void* argument)
    : m_transfer(transfer), m_argument(argument) {}

WriteBehind::~WriteBehind() {
    Wait();
}

int WriteBehind::Post(IoBuffer& buffer, size_t length, uint64_t offset) {
    std::unique_lock<std::mutex> guard(m_lock);
    m_done.wait(guard, [this] { return !m_busy; });
    if (const int error = TakeErrorLocked(); error != 0) {
        return error;
    }
    return Hand(guard, buffer, length, offset) ? 0 : Settle();
}

void WriteBehind::PostAnswered(IoBuffer& buffer, size_t length, uint64_t offset) {
    std::unique_lock<std::mutex> guard(m_lock);
    Hand(guard, buffer, length, offset);
}

bool WriteBehind::Queue(const uint8_t* bytes, size_t length, uint64_t offset) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_busy || m_queuedBytes + length > kQueueBytes) {
        return false;
    }
    try {
        m_queue.push_back({std::vector<uint8_t>(bytes, bytes + length), offset});
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_queuedBytes += length;
    return true;
}

int WriteBehind::TakeError() {
    std::lock_guard<std::mutex> guard(m_lock);
    return TakeErrorLocked();
}

int WriteBehind::TakeErrorLocked() {
    const int error = m_error;
    m_error = 0;
    return error;
}

bool WriteBehind::Hand(std::unique_lock<std::mutex>& guard, IoBuffer& buffer, size_t length,
                       uint64_t offset) {
    m_done.wait(guard, [this] { return !m_busy; });
    m_buffer.Swap(buffer);
    m_length = length;
    m_offset = offset;
    m_busy = true;
    guard.unlock();
    // The process's cipher helpers do the transfer in the time it would otherwise wait for the
    // next request; when none can, the caller does it now.
    if (!RunWhenIdle(Run, this)) {
        Run(this);
        return false;
    }
    return true;
}

void WriteBehind::Wait() {
    std::unique_lock<std::mutex> guard(m_lock);
    m_done.wait(guard, [this] { return !m_busy; });
}

void WriteBehind::WaitFor(uint64_t offset, size_t length) {
    std::unique_lock<std::mutex> guard(m_lock);
    m_done.wait(guard, [&] { return !m_busy || !Touches(offset, length); });
}

bool WriteBehind::Touches(uint64_t offset, size_t length) const {
    const auto overlaps = [&](uint64_t start, size_t size) {
        return start < offset + length && offset < start + size;
    };
    if (overlaps(m_offset, m_length)) {
        return true;
    }
    for (const Queued& queued : m_queue) {
        if (overlaps(queued.offset, queued.bytes.size())) {
            return true;
        }
    }
    return false;
}

int WriteBehind::Settle() {
    std::unique_lock<std::mutex> guard(m_lock);
    m_done.wait(guard, [this] { return !m_busy; });
    return TakeErrorLocked();
}

void WriteBehind::Run(void* argument) {
    auto& self = *static_cast<WriteBehind*>(argument);
    // The buffer and its figures are not touched by anyone else while m_busy is set.
    int error =
        self.m_transfer(self.m_argument, self.m_buffer.data(), self.m_length, self.m_offset);
    std::unique_lock<std::mutex> guard(self.m_lock);
    for (;;) {
        if (error != 0 && self.m_error == 0) {
            self.m_error = error;
        }
        if (self.m_queue.empty()) {
            break;
        }
        Queued next = std::move(self.m_queue.front());
        self.m_queue.pop_front();
        self.m_queuedBytes -= next.bytes.size();
        // Now the write in progress, for those that wait for what touches their sectors.
        self.m_offset = next.offset;
        self.m_length = next.bytes.size();
        guard.unlock();
        error = self.m_transfer(self.m_argument, next.bytes.data(), next.bytes.size(), next.offset);
        guard.lock();
    }
    self.m_busy = false;
    self.m_done.notify_all();
}

}  // namespace quvo
