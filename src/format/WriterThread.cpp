#include "format/WriterThread.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#include "format/AutoResetEvent.h"
#include "format/SectorWriter.h"
#include "format/WriteBuffer.h"
#include "platform/FileIo.h"
#include "platform/RawDevice.h"

namespace quvo {
namespace {

struct WriterThreadState {
    AutoResetEvent bufferFree{true};
    AutoResetEvent writeRequest{false};
    WriteBuffer buffer;  // WRITE_BUFFER_SIZE bytes
    // The hand-over record. Owned by the formatting thread from its wait for bufferFree until
    // it sets writeRequest, then by the writer until it sets bufferFree; the events' mutexes
    // order the accesses.
    int fd = -1;
    uint64_t offset = 0;
    size_t size = 0;
    int error = 0;  // errno of the last write, 0 after a good one
    bool stop = false;
    std::thread thread;
};

// Only the formatting thread touches the pointer; the writer gets the state itself.
std::unique_ptr<WriterThreadState> g_writer;

// The writer should never wait behind the encryption it overlaps with. A real-time class would
// put it above the whole desktop while it copies 10 MiB into the page cache, so only its nice
// value is lowered: to -20 when allowed, else as far as RLIMIT_NICE lets an unprivileged
// process go. Failure leaves it at the normal priority.
void RaiseWriterPriority() {
    const pid_t self = gettid();
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(self), -20) == 0) {
        return;
    }
    rlimit limit{};
    if (getrlimit(RLIMIT_NICE, &limit) != 0 || limit.rlim_cur == 0 ||
        limit.rlim_cur == RLIM_INFINITY) {
        return;
    }
    const int lowest = 20 - static_cast<int>(limit.rlim_cur);  // RLIMIT_NICE counts 1 to 40
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, static_cast<id_t>(self));
    if (errno == 0 && lowest < current) {
        setpriority(PRIO_PROCESS, static_cast<id_t>(self), lowest);
    }
}

void WriterMain(WriterThreadState* state) {
    RaiseWriterPriority();
    for (;;) {
        state->writeRequest.Wait();
        if (state->stop) {
            return;
        }
        state->error =
            WriteAllAt(state->fd, state->buffer.data(), state->size, state->offset) ? 0 : errno;
        // The device writes the buffer out while the format goes on, not all at its final sync.
        if (state->error == 0) {
            StartWriteback(state->fd);
        }
        state->bufferFree.Set();
    }
}

}  // namespace

bool StartWriterThread() {
    if (g_writer) {
        errno = EBUSY;
        return false;
    }
    std::unique_ptr<WriterThreadState> state(new (std::nothrow) WriterThreadState);
    if (!state) {
        errno = ENOMEM;
        return false;
    }
    if (!state->buffer.Allocate(WRITE_BUFFER_SIZE)) {
        errno = ENOMEM;
        return false;
    }
    try {
        state->thread = std::thread(WriterMain, state.get());
    } catch (const std::system_error& e) {
        errno = e.code().value();
        return false;
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return false;
    }
    g_writer = std::move(state);
    return true;
}

void StopWriterThread() {
    if (!g_writer) {
        return;
    }
    g_writer->bufferFree.Wait();
    g_writer->stop = true;
    g_writer->writeRequest.Set();
    g_writer->thread.join();
    g_writer.reset();
}

bool WriterThreadRunning() {
    return g_writer != nullptr;
}

bool SubmitToWriterThread(int fd, WriteBuffer& buffer, size_t size, uint64_t offset) {
    WriterThreadState& state = *g_writer;
    state.bufferFree.Wait();
    if (state.error != 0) {
        errno = state.error;
        state.error = 0;         // reported once: a later run starts clean
        state.bufferFree.Set();  // the buffer is still free; a later wait must not hang
        return false;
    }
    state.buffer.Swap(buffer);
    state.fd = fd;
    state.offset = offset;
    state.size = size;
    state.writeRequest.Set();
    return true;
}

bool WaitForWriterThread() {
    WriterThreadState& state = *g_writer;
    state.bufferFree.Wait();
    const int error = state.error;
    state.error = 0;
    state.bufferFree.Set();
    if (error != 0) {
        errno = error;
        return false;
    }
    return true;
}

}  // namespace quvo
