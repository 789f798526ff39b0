#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "service/IoBuffer.h"

// The piece of a view that a sequential reader will ask for next, read and decrypted by the
// cipher helpers while the reader's last piece is on its way to it. The piece is cut into
// slices that every free helper takes in turn, and a reader that asks for the piece before
// they are done takes the slices nobody has begun, rather than wait idle: reading and
// decrypting a piece took one helper longer than the reader needed for the rest of a request.
// A piece read before or while the view is written is never served.
namespace quvo {

class ReadAhead {
  public:
    // Reads and decrypts `count` sectors of the view from `first` into `buffer`: 0 or an errno
    // value.
    using Fill = int (*)(void* argument, uint64_t first, uint64_t count, uint8_t* buffer);

    ReadAhead(Fill fill, void* argument);
    // Waits for a read ahead in progress.
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Bytes [offset, offset + length) of the view when the piece read ahead holds them all:
    // the piece's memory goes to `scratch`, in exchange for its own, and `data` points into it.
    // Waits for a read ahead in progress first; the piece is dropped either way.
    bool Take(uint64_t offset, size_t length, IoBuffer& scratch, const uint8_t*& data);
    // The same for a caller with memory of its own: the bytes are copied into `into`.
    bool TakeInto(uint64_t offset, size_t length, uint8_t* into);
    // Tells of a read of [offset, offset + length) just served. When it continues the read
    // before it, the next `length` bytes, cut at `end`, are read ahead.
    void Follow(uint64_t offset, size_t length, uint64_t end);
    // Around every write of the view.
    void BeginWrite();
    void EndWrite();
    // Waits for a read ahead in progress, and for every helper sent to it, and forgets what it
    // holds.
    void Drop();

  private:
    static void Run(void* self);
    // Reads the slices of the piece in progress that nobody has begun, on the calling thread;
    // whoever ends the last one settles the piece. Nothing when no piece is in progress.
    void FillSlices();
    // Waits for a read ahead in progress; true when the piece holds the bytes. The piece is
    // dropped either way, so that it is served once. Called with m_lock held by `guard`.
    bool Holds(std::unique_lock<std::mutex>& guard, uint64_t offset, size_t length);
    // The piece holds [offset, offset + length). With m_lock held.
    bool Covers(uint64_t offset, size_t length) const;

    const Fill m_fill;
    void* const m_argument;
    std::mutex m_lock;
    std::condition_variable m_done;  // the read ahead in progress is done
    // All protected by m_lock; the buffer and its figures belong to the helper while m_busy.
    IoBuffer m_buffer{IoBuffer::Pages::Large};
    uint64_t m_first = 0;  // the sectors the piece holds
    uint64_t m_count = 0;
    bool m_busy = false;
    bool m_filled = false;  // the piece was read without error
    // While m_busy: the piece's slices, those done, any failed. A slice is claimed through
    // m_claim, which holds the piece's number (high half) and the next slice nobody has begun
    // (low half): a thread that took one piece's figures can never claim a slice of the next
    // piece with them, however late it comes.
    uint32_t m_piece = 0;  // pieces begun so far
    size_t m_slices = 0;
    std::atomic<uint64_t> m_claim{0};
    std::atomic<size_t> m_slicesDone{0};
    std::atomic<bool> m_failed{false};
    int m_tasks = 0;                   // helpers sent to fill slices that have not yet returned
    uint64_t m_writes = 0;             // writes begun so far
    uint64_t m_writesAtStart = 0;      // ... when the piece was begun
    int m_writing = 0;                 // writes begun and not ended
    uint64_t m_expected = UINT64_MAX;  // where a sequential reader reads next
};

}  // namespace quvo
