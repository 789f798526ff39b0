#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "service/IoBuffer.h"

// One write accepted and not yet on the device, put there by the cipher helper while the caller
// goes on: in a stream of writes, one write's transfer overlaps the round trip of the next
// request. Whoever needs the device as the writes leave it waits first.
namespace quvo {

class WriteBehind {
  public:
    // Puts `length` bytes at byte `offset` of the device: 0 or an errno value.
    using Transfer = int (*)(void* argument, const uint8_t* bytes, size_t length, uint64_t offset);

    WriteBehind(Transfer transfer, void* argument);
    // Waits for the write in progress.
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // Waits for the write in progress, then takes the first `length` bytes of `buffer` over to
    // write them at `offset`: `buffer` gets the memory of the previous write in exchange. When
    // a write done behind has failed since its error was last taken, that error is returned
    // instead and nothing is written. When the helper cannot take the write, it is done at
    // once and its own error returned.
    int Post(IoBuffer& buffer, size_t length, uint64_t offset);
    // Post for a write whose sender has been answered already: never refused. An earlier
    // error, and this write's own when it is done at once, are kept for the next Post or
    // Settle.
    void PostAnswered(IoBuffer& buffer, size_t length, uint64_t offset);
    // While a write is in progress: copies `length` bytes of `bytes` to be written at `offset`
    // after it, and after what was queued before, by whoever does that write; the short writes
    // of a file system's records that follow its data then need not wait for the data. False,
    // and nothing queued, when no write is in progress or the queue is full. Failures go to the
    // next Post or Settle, as the write's own.
    bool Queue(const uint8_t* bytes, size_t length, uint64_t offset);
    // The error of a write done behind that is known by now, without waiting for the one in
    // progress; taken, as by Settle.
    int TakeError();
    // Waits until no write is in progress.
    void Wait();
    // Waits until no write in progress or queued touches bytes [offset, offset + length): a
    // read elsewhere need not wait for the data ahead of it.
    void WaitFor(uint64_t offset, size_t length);
    // Wait, then the error of a write done behind since the last one was taken, or 0; taken, so
    // that each failure is reported once.
    int Settle();

  private:
    // Returns the error kept for the next caller and clears it. With m_lock held.
    int TakeErrorLocked();
    // A write in progress or queued touches [offset, offset + length). With m_lock held.
    bool Touches(uint64_t offset, size_t length) const;
    // Waits for the write in progress, then hands this one to the helper, or does it at once
    // when the helper cannot take it: false then.
    bool Hand(std::unique_lock<std::mutex>& guard, IoBuffer& buffer, size_t length,
              uint64_t offset);
    static void Run(void* self);

    const Transfer m_transfer;
    void* const m_argument;
    std::mutex m_lock;
    std::condition_variable m_done;  // the write in progress is done
    // All protected by m_lock; the buffer and its figures belong to the helper while m_busy.
    // m_offset and m_length describe the write in progress: the posted one, then each queued
    // one in turn.
    IoBuffer m_buffer;
    size_t m_length = 0;
    uint64_t m_offset = 0;
    bool m_busy = false;
    int m_error = 0;
    // Short writes after the one in progress, in order, and their bytes in all.
    struct Queued {
        std::vector<uint8_t> bytes;
        uint64_t offset;
    };
    std::deque<Queued> m_queue;
    size_t m_queuedBytes = 0;
};

}  // namespace quvo
