#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "platform/RawDevice.h"

namespace quvo {
namespace {

// Atomic: the format's writer thread writes through the same calls.
std::atomic<ssize_t (*)(int, const void*, size_t, off_t)> g_write{nullptr};
std::atomic<int (*)(int)> g_sync{nullptr};

ssize_t PositionedWrite(int fd, const void* data, size_t size, off_t offset) {
    const auto write = g_write.load();
    return write != nullptr ? write(fd, data, size, offset) : ::pwrite(fd, data, size, offset);
}

bool HasDescriptor(const RawHandle& handle) {
    if (handle.fd() < 0) {
        errno = EBADF;  // closed, or opened without access rights
        return false;
    }
    return true;
}

// How many of `length` bytes from `offset` lie inside the handle.
size_t BytesInside(const RawHandle& handle, uint64_t offset, size_t length) {
    if (offset >= handle.length()) {
        return 0;
    }
    const uint64_t room = handle.length() - offset;
    return room < length ? static_cast<size_t>(room) : length;
}

}  // namespace

bool ReadAt(const RawHandle& handle, uint64_t offset, void* buffer, size_t length) {
    if (!HasDescriptor(handle)) {
        return false;
    }
    const size_t inside = BytesInside(handle, offset, length);
    auto* bytes = static_cast<uint8_t*>(buffer);
    uint64_t position = handle.base() + offset;
    size_t done = 0;
    while (done < inside) {
        const ssize_t got =
            ::pread(handle.fd(), bytes + done, inside - done, static_cast<off_t>(position));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (got == 0) {
            break;  // the file ended early
        }
        done += static_cast<size_t>(got);
        position += static_cast<uint64_t>(got);
    }
    if (done < length) {
        errno = EIO;  // a short read: past the end of the handle
        return false;
    }
    return true;
}

bool WriteAt(const RawHandle& handle, uint64_t offset, const void* buffer, size_t length) {
    if (!HasDescriptor(handle)) {
        return false;
    }
    // All or nothing: a transfer that would leave the disk or the volume writes no byte.
    if (BytesInside(handle, offset, length) < length) {
        errno = ENOSPC;
        return false;
    }
    return WriteAllAt(handle.fd(), buffer, length, handle.base() + offset);
}

bool ReadAllAt(int fd, void* data, size_t size, uint64_t offset) {
    auto* bytes = static_cast<uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::pread(fd, bytes, size, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

bool WriteAllAt(int fd, const void* data, size_t size, uint64_t offset) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = PositionedWrite(fd, bytes, size, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            // No progress and no error: retrying would spin forever.
            errno = EIO;
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

bool SyncData(int fd) {
    const auto sync = g_sync.load();
    return (sync != nullptr ? sync(fd) : ::fdatasync(fd)) == 0;
}

bool FlushBuffers(const RawHandle& handle) {
    return HasDescriptor(handle) && SyncData(handle.fd());
}

void SetRawWriteCalls(RawWriteCalls calls) {
    g_write = calls.write;
    g_sync = calls.sync;
}

}  // namespace quvo
