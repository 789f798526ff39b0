#include "service/ContextPool.h"

#include <atomic>
#include <new>

#include "crypto/VolumeStatus.h"

namespace quvo {
namespace {

// Idle contexts kept, per drive and in the whole process. A context of the three-cipher
// algorithms holds some 70 KiB of the library's locked memory; a drive kept every context its
// busiest moment made, so a few busy drives used it all up and transfers failed with ENOMEM.
// The service runs at most 14 transfers at once, and a stream needs one or two.
constexpr size_t kIdlePerDrive = 4;
constexpr int kIdleInProcess = 16;

std::atomic<int> g_idleInProcess{0};

}  // namespace

ContextPool::ContextPool(ContextPtr keys) : m_keys(std::move(keys)) {}

ContextPool::Lease::~Lease() {
    if (m_context) {
        m_pool.GiveBack(std::move(m_context));
    }
}

ContextPool::Lease ContextPool::Borrow() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_idle.empty()) {
            ContextPtr context = std::move(m_idle.back());
            m_idle.pop_back();
            --g_idleInProcess;
            return Lease(*this, std::move(context));
        }
    }
    ContextPtr context(AllocVolumeContext());
    if (context && InitContextKeys(*context, m_keys->algorithm, m_keys->mode,
                                   m_keys->masterKeyArea) != VS_OK) {
        context.reset();
    }
    return Lease(*this, std::move(context));
}

void ContextPool::GiveBack(ContextPtr context) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Past either limit, or without memory to keep it, the context is wiped and freed here:
    // the next borrower keys a new one.
    if (m_idle.size() >= kIdlePerDrive) {
        return;
    }
    if (g_idleInProcess.fetch_add(1) >= kIdleInProcess) {
        --g_idleInProcess;
        return;
    }
    try {
        m_idle.push_back(std::move(context));
    } catch (const std::bad_alloc&) {
        --g_idleInProcess;
    }
}

ContextPool::~ContextPool() {
    std::lock_guard<std::mutex> guard(m_lock);
    g_idleInProcess -= static_cast<int>(m_idle.size());
}

}  // namespace quvo
