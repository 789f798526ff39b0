#pragma once

#include <cstddef>
#include <cstdint>

#include "format/WriteBuffer.h"

// The writer thread of a device format: it writes one buffer while the formatting thread
// encrypts the next, so at most one write is in flight. Process-wide, one format at a time;
// every function here is called from the formatting thread only.
namespace quvo {

// Starts the thread with its second write buffer. False with errno set (EBUSY when it already
// runs, ENOMEM, or the thread library's error); whatever was made is freed again.
bool StartWriterThread();
// Waits for the write in flight, ends the thread and frees its buffer. Nothing when it does
// not run. An error of that last write is not reported here: WaitForWriterThread reports it.
void StopWriterThread();

bool WriterThreadRunning();
// Once the previous write is done, hands the first `size` bytes of `buffer` (a write buffer of
// the full size) to the thread, which writes them at `offset` of `fd`, and gives the caller
// the thread's free buffer in exchange: the buffers change hands instead of their bytes being
// copied. False with errno when that previous write failed (nothing changes hands then); an
// error is reported once, here or by WaitForWriterThread.
bool SubmitToWriterThread(int fd, WriteBuffer& buffer, size_t size, uint64_t offset);
// Waits until the write in flight is done. False with errno when it failed.
bool WaitForWriterThread();

}  // namespace quvo
