#include "service/ReadAhead.h"

#include <algorithm>
#include <cstring>

#include "crypto/SliceWorker.h"
#include "service/SectorDevice.h"

namespace quvo {
namespace {

// A piece is shared out in slices of this many sectors (128 KiB).
constexpr uint64_t kSliceSectors = 256;

}  // namespace

ReadAhead::ReadAhead(Fill fill, void* argument) : m_fill(fill), m_argument(argument) {}

ReadAhead::~ReadAhead() {
    Drop();
}

bool ReadAhead::Take(uint64_t offset, size_t length, IoBuffer& scratch, const uint8_t*& data) {
    std::unique_lock<std::mutex> guard(m_lock);
    if (!Holds(guard, offset, length)) {
        return false;
    }
    scratch.Swap(m_buffer);
    data = scratch.data() + (offset - m_first * VIEW_SECTOR_SIZE);
    return true;
}

bool ReadAhead::TakeInto(uint64_t offset, size_t length, uint8_t* into) {
    std::unique_lock<std::mutex> guard(m_lock);
    if (!Holds(guard, offset, length)) {
        return false;
    }
    std::memcpy(into, m_buffer.data() + (offset - m_first * VIEW_SECTOR_SIZE), length);
    return true;
}

bool ReadAhead::Holds(std::unique_lock<std::mutex>& guard, uint64_t offset, size_t length) {
    const uint64_t start = m_first * VIEW_SECTOR_SIZE;
    const bool covers = offset >= start && offset + length <= start + m_count * VIEW_SECTOR_SIZE;
    if (m_busy && covers && m_writesAtStart == m_writes) {
        // The piece is the one wanted: help with it rather than wait.
        guard.unlock();
        FillSlices();
        guard.lock();
    }
    m_done.wait(guard, [this] { return !m_busy; });
    const bool hit = m_filled && m_writesAtStart == m_writes && covers;
    m_filled = false;
    return hit;
}

void ReadAhead::Follow(uint64_t offset, size_t length, uint64_t end) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const bool sequential = offset == m_expected;
        m_expected = offset + length;
        const uint64_t next = offset + length;
        if (!sequential || m_busy || m_writing > 0 || length == 0 || next >= end) {
            return;
        }
        const uint64_t last = std::min<uint64_t>(next + length, end) - 1;
        m_first = next / VIEW_SECTOR_SIZE;
        m_count = last / VIEW_SECTOR_SIZE - m_first + 1;
        if (m_buffer.Reserve(m_count * VIEW_SECTOR_SIZE) == nullptr) {
            return;
        }
        m_filled = false;
        m_writesAtStart = m_writes;
        m_slices = (m_count + kSliceSectors - 1) / kSliceSectors;
        m_nextSlice = 0;
        m_slicesDone = 0;
        m_failed = false;
        m_busy = true;
    }
    if (!RunWhenIdle(Run, this)) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_busy = false;  // the helper has other work: no read ahead this time
        m_done.notify_all();
    }
}

void ReadAhead::BeginWrite() {
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_writes;
    ++m_writing;
    m_filled = false;
}

void ReadAhead::EndWrite() {
    std::lock_guard<std::mutex> guard(m_lock);
    --m_writing;
}

void ReadAhead::Drop() {
    std::unique_lock<std::mutex> guard(m_lock);
    m_done.wait(guard, [this] { return !m_busy; });
    m_filled = false;
}

void ReadAhead::Run(void* argument) {
    static_cast<ReadAhead*>(argument)->FillSlices();
}

void ReadAhead::FillSlices() {
    // The buffer and the piece's figures are not changed by anyone while m_busy is set.
    for (size_t slice; (slice = m_nextSlice.fetch_add(1)) < m_slices;) {
        const uint64_t first = slice * kSliceSectors;
        const uint64_t count = std::min(kSliceSectors, m_count - first);
        if (m_fill(m_argument, m_first + first, count,
                   m_buffer.data() + first * VIEW_SECTOR_SIZE) != 0) {
            m_failed = true;
        }
        if (m_slicesDone.fetch_add(1) + 1 == m_slices) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_filled = !m_failed;
            m_busy = false;
            m_done.notify_all();
        }
    }
}

}  // namespace quvo
