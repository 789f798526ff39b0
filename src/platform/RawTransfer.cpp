#include <cerrno>
#include <cstdint>

#include "platform/RawDevice.h"

namespace quvo {
namespace {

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
    if (!ReadAllAt(handle.fd(), buffer, inside, handle.base() + offset)) {
        return false;  // EIO when the file ended early
    }
    if (inside < length) {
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

bool FlushBuffers(const RawHandle& handle) {
    return HasDescriptor(handle) && SyncData(handle.fd());
}

}  // namespace quvo
