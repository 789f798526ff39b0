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

WriteBehind::WriteBehind(Transfer transfer, Seal seal, void* argument)
    : m_transfer(transfer), m_seal(seal), m_argument(argument) {}

WriteBehind::~WriteBehind() {
    std::unique_lock<std::mutex> guard(m_lock);
    m_done.wait(guard, [this] { return !m_busy && m_sealTasks == 0; });
}

int WriteBehind::Post(IoBuffer& buffer, size_t length, uint64_t offset) {
    return PostChecked(buffer, length, offset, false);
}

int WriteBehind::PostPlain(IoBuffer& buffer, size_t length, uint64_t offset) {
    return PostChecked(buffer, length, offset, true);
}

int WriteBehind::PostChecked(IoBuffer& buffer, size_t length, uint64_t offset, bool plain) {
    std::unique_lock<std::mutex> guard(m_lock);
    m_done.wait(guard, [this] { return !m_hasNext; });
    if (const int error = TakeErrorLocked(); error != 0) {
        return error;
    }
    return Hand(guard, buffer, length, offset, plain) ? 0 : Settle();
}

void WriteBehind::PostAnswered(IoBuffer& buffer, size_t length, uint64_t offset) {
    std::unique_lock<std::mutex> guard(m_lock);
    Hand(guard, buffer, length, offset, false);
}

bool WriteBehind::Queue(const uint8_t* bytes, size_t length, uint64_t offset) {
    std::lock_guard<std::mutex> guard(m_lock);
    // After a failure the caller waits and hears of it: what it queues may rest on what failed.
    if (!m_busy || m_error != 0 || m_queuedBytes + length > kQueueBytes) {
        return false;
    }
    try {
        m_queue.push_back({std::vector<uint8_t>(bytes, bytes + length), offset, length, false});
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
                       uint64_t offset, bool plain) {
    m_done.wait(guard, [this] { return !m_hasNext; });
    if (m_busy) {
        // Behind the one in progress, after what was queued before it.
        try {
            m_queue.push_back({{}, offset, length, true});
        } catch (const std::bad_alloc&) {
            m_done.wait(guard, [this] { return !m_busy; });
            return Hand(guard, buffer, length, offset, plain);
        }
        m_next.Swap(buffer);
        m_nextLength = length;
        m_nextOffset = offset;
        m_hasNext = true;
        m_nextPlain = plain;
        if (plain) {
            // Sealed on another helper while the write ahead of it goes to the device; when
            // none is free, whoever writes it seals it first.
            ++m_sealTasks;
            guard.unlock();
            if (!RunWhenIdle(SealNext, this)) {
                guard.lock();
                --m_sealTasks;
                m_done.notify_all();
            }
        }
        return true;
    }
    m_buffer.Swap(buffer);
    m_length = length;
    m_offset = offset;
    m_plain = plain;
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
    // The long write that waits, also once the helper has taken it from the queue and waits
    // for its sealing to end.
    if (m_hasNext && overlaps(m_nextOffset, m_nextLength)) {
        return true;
    }
    for (const Queued& queued : m_queue) {
        if (overlaps(queued.offset, queued.length)) {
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

int WriteBehind::Send(uint8_t* bytes, size_t length, uint64_t offset, bool plain) {
    if (plain) {
        if (const int error = m_seal(m_argument, bytes, length, offset); error != 0) {
            return error;
        }
    }
    return m_transfer(m_argument, bytes, length, offset);
}

void WriteBehind::Run(void* argument) {
    auto& self = *static_cast<WriteBehind*>(argument);
    std::unique_lock<std::mutex> guard(self.m_lock);
    // The long write's buffer and figures are not touched by anyone else while m_busy is set.
    std::vector<uint8_t> shortBytes;
    bool isLong = true;
    // Once a write failed, what waits behind it is not sent: a file system's records that
    // follow its data would claim data the device never got.
    bool failed = false;
    for (;;) {
        uint8_t* const bytes = isLong ? self.m_buffer.data() : shortBytes.data();
        const size_t length = self.m_length;
        const uint64_t offset = self.m_offset;
        const bool plain = isLong && self.m_plain;
        guard.unlock();
        const int error = failed ? 0 : self.Send(bytes, length, offset, plain);
        guard.lock();
        if (error != 0) {
            failed = true;
            if (self.m_error == 0) {
                self.m_error = error;
            }
        }
        if (self.m_queue.empty()) {
            break;
        }
        Queued next = std::move(self.m_queue.front());
        self.m_queue.pop_front();
        isLong = next.posted;
        if (isLong) {
            self.m_done.wait(guard, [&self] { return !self.m_sealing; });
            self.m_buffer.Swap(self.m_next);
            self.m_plain = self.m_nextPlain;
            self.m_hasNext = false;
        } else {
            self.m_queuedBytes -= next.length;
            shortBytes = std::move(next.bytes);
        }
        // Now the write in progress, for those that wait for what touches their sectors.
        self.m_offset = next.offset;
        self.m_length = next.length;
        self.m_done.notify_all();  // another long write may wait now
    }
    self.m_busy = false;
    self.m_done.notify_all();
}

void WriteBehind::SealNext(void* argument) {
    auto& self = *static_cast<WriteBehind*>(argument);
    std::unique_lock<std::mutex> guard(self.m_lock);
    if (self.m_hasNext && self.m_nextPlain && !self.m_sealing) {
        uint8_t* const bytes = self.m_next.data();
        const size_t length = self.m_nextLength;
        const uint64_t offset = self.m_nextOffset;
        self.m_sealing = true;
        guard.unlock();
        const int error = self.m_seal(self.m_argument, bytes, length, offset);
        guard.lock();
        self.m_sealing = false;
        // On failure it stays plain: whoever writes it tries again, and fails the write then.
        self.m_nextPlain = error != 0;
    }
    --self.m_sealTasks;
    self.m_done.notify_all();
}

}  // namespace quvo
