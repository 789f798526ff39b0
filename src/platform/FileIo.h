#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Moving bytes between memory and descriptors or whole files. Every transfer here continues
// after short transfers and interrupted calls, so that no caller writes that loop again.
// Failures return false and leave errno set.
namespace quvo {

// Reads all `size` bytes at the absolute byte `offset` of `fd`; the end of the file or device
// first is EIO.
bool ReadAllAt(int fd, void* data, size_t size, uint64_t offset);
// Writes all `size` bytes at the absolute byte `offset` of `fd`; a write that makes no progress
// is EIO.
bool WriteAllAt(int fd, const void* data, size_t size, uint64_t offset);
// Writes all `size` bytes at the descriptor's own position (a pipe, a new file).
bool WriteAll(int fd, const void* data, size_t size);
// Reads from the descriptor's position to its end into `content`; more than `limit` bytes is
// EFBIG. Works for /proc and /sys files, whose size reads as 0. `content` is left as it was on
// failure.
bool ReadToEnd(int fd, std::string& content, size_t limit);

// Creates `path` with `mode`, or empties the file there, and writes `bytes` into it. A link
// at `path` is not followed (ELOOP).
bool WriteWholeFile(const std::string& path, std::string_view bytes, mode_t mode);
// Replaces the file at `path` whole: `bytes` go to a new file with `mode` in the same folder,
// which is synced and renamed over `path`; then the folder is synced, since the rename lasts
// only once the folder is on disk. A reader sees the old file or the new one, never a part,
// and no link planted under either name is followed. On failure `path` is untouched.
bool ReplaceFile(const std::string& path, std::string_view bytes, mode_t mode);

// Puts what was written through the descriptor on the device (fdatasync): a write counts as
// done only after this. False with the sync's errno.
bool SyncData(int fd);
// Starts the write-out of every page written through the descriptor that the kernel holds and
// has not begun to write, and returns without waiting for it (sync_file_range). Nothing is
// durable through this: only SyncData makes it so, and a write-out's error is still SyncData's.
// False with errno where the descriptor does not allow it (a pipe).
bool StartWriteback(int fd);

// Test seam: replaces the positioned write beneath WriteAllAt, the data sync of SyncData and the
// start of a write-out beneath StartWriteback, so that a test can see their order or make one
// fail. A null member keeps the system's call.
struct RawWriteCalls {
    ssize_t (*write)(int fd, const void* data, size_t size, off_t offset) = nullptr;
    int (*sync)(int fd) = nullptr;
    int (*writeback)(int fd) = nullptr;  // beneath StartWriteback
};
void SetRawWriteCalls(RawWriteCalls calls);

}  // namespace quvo
