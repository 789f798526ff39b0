#include "platform/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace quvo {
namespace {

// Atomic: the format's writer thread writes through the same calls.
std::atomic<ssize_t (*)(int, const void*, size_t, off_t)> g_write{nullptr};
std::atomic<int (*)(int)> g_sync{nullptr};
std::atomic<int (*)(int)> g_writeback{nullptr};

ssize_t PositionedWrite(int fd, const void* data, size_t size, off_t offset) {
    const auto write = g_write.load();
    return write != nullptr ? write(fd, data, size, offset) : ::pwrite(fd, data, size, offset);
}

// The one transfer loop: `step(done)` moves some of the bytes from `done` on and returns what
// its system call returned.
template <typename Step>
bool TransferAll(size_t size, Step step) {
    size_t done = 0;
    while (done < size) {
        const ssize_t moved = step(done);
        if (moved < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (moved == 0) {
            // The end of the file, or no progress and no error: retrying would spin forever.
            errno = EIO;
            return false;
        }
        done += static_cast<size_t>(moved);
    }
    return true;
}

// Closes `fd`; the first failure's errno wins, so a failed write is not hidden by the close.
bool CloseAfter(int fd, bool ok) {
    const int saved = errno;
    const bool closed = ::close(fd) == 0;
    if (!ok) {
        errno = saved;
    }
    return ok && closed;
}

void SyncFolder(const std::string& folder) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace

bool ReadAllAt(int fd, void* data, size_t size, uint64_t offset) {
    auto* bytes = static_cast<uint8_t*>(data);
    return TransferAll(size, [&](size_t done) {
        return ::pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    });
}

bool WriteAllAt(int fd, const void* data, size_t size, uint64_t offset) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    return TransferAll(size, [&](size_t done) {
        return PositionedWrite(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    });
}

bool WriteAll(int fd, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    return TransferAll(size, [&](size_t done) { return ::write(fd, bytes + done, size - done); });
}

bool ReadToEnd(int fd, std::string& content, size_t limit) {
    std::string text;
    char buffer[8192];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (got == 0) {
            break;
        }
        text.append(buffer, static_cast<size_t>(got));
        if (text.size() > limit) {
            errno = EFBIG;
            return false;
        }
    }
    content = std::move(text);
    return true;
}

bool WriteWholeFile(const std::string& path, std::string_view bytes, mode_t mode) {
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        return false;
    }
    return CloseAfter(fd, WriteAll(fd, bytes.data(), bytes.size()));
}

bool ReplaceFile(const std::string& path, std::string_view bytes, mode_t mode) {
    const size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string prefix = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // mkostemp creates the file itself (O_EXCL), so no link planted there is followed.
    std::string temporary = prefix + "." + name + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool written =
        ::fchmod(fd, mode) == 0 && WriteAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    if (!CloseAfter(fd, written) || ::rename(temporary.c_str(), path.c_str()) != 0) {
        const int saved = errno;
        ::unlink(temporary.c_str());
        errno = saved;
        return false;
    }
    SyncFolder(folder);
    return true;
}

bool SyncData(int fd) {
    const auto sync = g_sync.load();
    return (sync != nullptr ? sync(fd) : ::fdatasync(fd)) == 0;
}

bool StartWriteback(int fd) {
    const auto writeback = g_writeback.load();
    // The whole file (length 0 = to its end); without SYNC_FILE_RANGE_WAIT_AFTER no error of
    // the write-out is taken from the descriptor, so the next SyncData still reports it.
    return (writeback != nullptr ? writeback(fd)
                                 : ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE)) == 0;
}

void SetRawWriteCalls(RawWriteCalls calls) {
    g_write = calls.write;
    g_sync = calls.sync;
    g_writeback = calls.writeback;
}

}  // namespace quvo
