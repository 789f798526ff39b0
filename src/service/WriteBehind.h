#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "service/IoBuffer.h"

// Writes accepted and not yet on the device, put there by the cipher helpers while the caller
// goes on: in a stream of writes, one write's transfer overlaps the round trip of the next
// request. One long write is in progress and one more may wait behind it, being encrypted
// meanwhile when it came plain; short writes queue behind both. They reach the device in the
// order they came. Whoever needs the device as the writes leave it waits first.
namespace quvo {

class WriteBehind {
  public:
    // Puts `length` bytes at byte `offset` of the device: 0 or an errno value.
    using Transfer = int (*)(void* argument, const uint8_t* bytes, size_t length, uint64_t offset);
    // Encrypts `length` bytes that go to byte `offset` of the device, in place: 0 or an errno
    // value, and then the bytes are not written.
    using Seal = int (*)(void* argument, uint8_t* bytes, size_t length, uint64_t offset);

    WriteBehind(Transfer transfer, Seal seal, void* argument);
    // Waits for the writes in progress and for the helpers' work on them.
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // Waits until a long write may wait behind the one in progress, then takes the first
    // `length` bytes of `buffer` over to write them at `offset`: `buffer` gets other memory in
    // exchange. When a write done behind has failed since its error was last taken, that error
    // is returned instead and nothing is written. When no helper can take the write, it is done
    // at once and its own error returned.
    int Post(IoBuffer& buffer, size_t length, uint64_t offset);
    // Post for bytes not yet encrypted: a helper seals them before they are written, so that
    // the caller only copies them. A failure to seal is the write's failure, reported as one
    // done behind; nothing of it reaches the device.
    int PostPlain(IoBuffer& buffer, size_t length, uint64_t offset);
    // Post for a write whose sender has been answered already: never refused. An earlier
    // error, and this write's own when it is done at once, are kept for the next Post or
    // Settle.
    void PostAnswered(IoBuffer& buffer, size_t length, uint64_t offset);
    // While a write is in progress: copies `length` bytes of `bytes` to be written at `offset`
    // after it, and after what was posted or queued before, by whoever does that write; the
    // short writes of a file system's records that follow its data then need not wait for the
    // data. False, and nothing queued, when no write is in progress, the queue is full or a
    // failure waits to be reported. Failures go to the next Post or Settle, as the write's own;
    // after one, nothing that waited behind the failed write is sent.
    bool Queue(const uint8_t* bytes, size_t length, uint64_t offset);
    // The error of a write done behind that is known by now, without waiting for the one in
    // progress; taken, as by Settle.
    int TakeError();
    // Waits until no write is in progress.
    void Wait();
    // Waits until no write in progress or waiting touches bytes [offset, offset + length): a
    // read elsewhere need not wait for the data ahead of it.
    void WaitFor(uint64_t offset, size_t length);
    // Wait, then the error of a write done behind since the last one was taken, or 0; taken, so
    // that each failure is reported once.
    int Settle();

  private:
    // A write after the one in progress: a short one's copied bytes, or the long one that
    // waits, whose bytes are m_next.
    struct Queued {
        std::vector<uint8_t> bytes;
        uint64_t offset;
        size_t length;
        bool posted;
    };

    int PostChecked(IoBuffer& buffer, size_t length, uint64_t offset, bool plain);
    // Returns the error kept for the next caller and clears it. With m_lock held.
    int TakeErrorLocked();
    // A write in progress or waiting touches [offset, offset + length). With m_lock held.
    bool Touches(uint64_t offset, size_t length) const;
    // Waits until a long write may be taken, then takes this one: as the write in progress,
    // handed to a helper or done at once when none can take it (false then), or as the one
    // that waits behind it. With m_lock held through `guard`.
    bool Hand(std::unique_lock<std::mutex>& guard, IoBuffer& buffer, size_t length, uint64_t offset,
              bool plain);
    // Seals and transfers the write in progress: its error.
    int Send(uint8_t* bytes, size_t length, uint64_t offset, bool plain);
    static void Run(void* self);
    // A helper seals the long write that waits while the one ahead of it is transferred.
    static void SealNext(void* self);

    const Transfer m_transfer;
    const Seal m_seal;
    void* const m_argument;
    std::mutex m_lock;
    std::condition_variable m_done;  // a write, or a helper's seal of m_next, is done
    // All protected by m_lock. The write in progress, with m_buffer, belongs to the helper
    // while m_busy; m_offset and m_length describe it: the posted one, then each one that
    // waited, in turn.
    IoBuffer m_buffer;
    size_t m_length = 0;
    uint64_t m_offset = 0;
    bool m_plain = false;  // m_buffer is still to be sealed
    bool m_busy = false;
    int m_error = 0;
    // The long write that waits: posted in m_queue, its bytes here. They belong to a helper
    // sealing them while m_sealing.
    IoBuffer m_next;
    size_t m_nextLength = 0;
    uint64_t m_nextOffset = 0;
    bool m_hasNext = false;
    bool m_nextPlain = false;
    bool m_sealing = false;
    int m_sealTasks = 0;  // SealNext calls handed to helpers and not yet returned
    // The writes after the one in progress, in order, and the short ones' bytes in all.
    std::deque<Queued> m_queue;
    size_t m_queuedBytes = 0;
};

}  // namespace quvo
