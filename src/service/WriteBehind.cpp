#include "service/WriteBehind.h"

#include "crypto/SliceWorker.h"

namespace quvo {

WriteBehind::WriteBehind(Transfer transfer, void* argument)
    : m_transfer(transfer), m_argument(argument) {}

WriteBehind::~WriteBehind() {
    Wait();
}

int WriteBehind::Post(IoBuffer& buffer, size_t length, uint64_t offset) {
    std::unique_lock<std::mutex> guard(m_lock);
    m_done.wait(guard, [this] { return !m_busy; });
    if (m_error != 0) {
        const int error = m_error;
        m_error = 0;
        return error;
    }
    return Hand(guard, buffer, length, offset) ? 0 : Settle();
}

void WriteBehind::PostAnswered(IoBuffer& buffer, size_t length, uint64_t offset) {
    std::unique_lock<std::mutex> guard(m_lock);
    Hand(guard, buffer, length, offset);
}

int WriteBehind::TakeError() {
    std::lock_guard<std::mutex> guard(m_lock);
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

int WriteBehind::Settle() {
    std::unique_lock<std::mutex> guard(m_lock);
    m_done.wait(guard, [this] { return !m_busy; });
    const int error = m_error;
    m_error = 0;
    return error;
}

void WriteBehind::Run(void* argument) {
    auto& self = *static_cast<WriteBehind*>(argument);
    // The buffer and its figures are not touched by anyone else while m_busy is set.
    const int error =
        self.m_transfer(self.m_argument, self.m_buffer.data(), self.m_length, self.m_offset);
    std::lock_guard<std::mutex> guard(self.m_lock);
    if (error != 0 && self.m_error == 0) {
        self.m_error = error;
    }
    self.m_busy = false;
    self.m_done.notify_all();
}

}  // namespace quvo
