#include "service/ReadAhead.h"

#include <algorithm>
#include <cstring>

#include "crypto/SliceWorker.h"
#include "service/SectorDevice.h"

namespace quvo {
namespace {

// A piece is shared out in slices of this many sectors (128 KiB).
constexpr uint64_t kSliceSectors = 256;

constexpr uint64_t Claim(uint32_t piece, size_t slice) {
    return (static_cast<uint64_t>(piece) << 32) | slice;
}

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

bool ReadAhead::Covers(uint64_t offset, size_t length) const {
    const uint64_t start = m_first * VIEW_SECTOR_SIZE;
    return offset >= start && offset + length <= start + m_count * VIEW_SECTOR_SIZE;
}

bool ReadAhead::Holds(std::unique_lock<std::mutex>& guard, uint64_t offset, size_t length) {
    if (m_busy && Covers(offset, length) && m_writesAtStart == m_writes) {
        // The piece is the one wanted: help with it rather than wait.
        guard.unlock();
        FillSlices();
        guard.lock();
    }
    m_done.wait(guard, [this] { return !m_busy; });
    // Looked at again: while the lock was let go, another reader may have taken the piece and
    // begun the next.
    const bool hit = m_filled && m_writesAtStart == m_writes && Covers(offset, length);
    m_filled = false;
    return hit;
}

void ReadAhead::Follow(uint64_t offset, size_t length, uint64_t end) {
    uint32_t piece;
    size_t slices;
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
        piece = ++m_piece;
        slices = m_slices;
        m_claim = Claim(piece, 0);
        m_slicesDone = 0;
        m_failed = false;
        m_busy = true;
    }
    // One helper per slice at most; every one that is free takes slices.
    size_t sent = 0;
    while (sent < static_cast<size_t>(SLICE_LANES - 1) && sent < slices) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            ++m_tasks;
        }
        if (!RunWhenIdle(Run, this)) {
            std::lock_guard<std::mutex> guard(m_lock);
            --m_tasks;
            break;
        }
        ++sent;
    }
    if (sent == 0) {
        // The helpers have other work: no read ahead this time, unless a reader has already
        // begun filling the piece itself, in which case it ends it.
        std::lock_guard<std::mutex> guard(m_lock);
        uint64_t untouched = Claim(piece, 0);
        if (m_claim.compare_exchange_strong(untouched, Claim(piece, slices))) {
            m_busy = false;
            m_done.notify_all();
        }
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
    m_done.wait(guard, [this] { return !m_busy && m_tasks == 0; });
    m_filled = false;
}

void ReadAhead::Run(void* argument) {
    auto& self = *static_cast<ReadAhead*>(argument);
    self.FillSlices();
    // Told under the lock: once Drop sees no task left, the object may go.
    std::lock_guard<std::mutex> guard(self.m_lock);
    --self.m_tasks;
    self.m_done.notify_all();
}

void ReadAhead::FillSlices() {
    uint32_t piece;
    uint64_t pieceFirst;
    uint64_t pieceCount;
    size_t slices;
    uint8_t* buffer;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_busy) {
            return;
        }
        piece = m_piece;
        pieceFirst = m_first;
        pieceCount = m_count;
        slices = m_slices;
        buffer = m_buffer.data();
    }
    // A slice claimed keeps its piece unsettled, so the piece's buffer and figures stay as they
    // were taken until the slice is counted done.
    for (;;) {
        uint64_t claim = m_claim.load();
        do {
            if (claim < Claim(piece, 0) || claim >= Claim(piece, slices)) {
                return;
            }
        } while (!m_claim.compare_exchange_weak(claim, claim + 1));
        const uint64_t first = (claim - Claim(piece, 0)) * kSliceSectors;
        const uint64_t count = std::min(kSliceSectors, pieceCount - first);
        if (m_fill(m_argument, pieceFirst + first, count, buffer + first * VIEW_SECTOR_SIZE) != 0) {
            m_failed = true;
        }
        if (m_slicesDone.fetch_add(1) + 1 == slices) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_filled = !m_failed;
            m_busy = false;
            m_done.notify_all();
        }
    }
}

}  // namespace quvo
