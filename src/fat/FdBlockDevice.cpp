#include "fat/FdBlockDevice.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace quvo::fat {
namespace {

// From this length on, a write is sent to the device at once.
constexpr size_t kWritebackFrom = 256 * 1024;

}  // namespace

FdBlockDevice::FdBlockDevice(int fd, uint64_t firstByte, uint64_t sectorCount, bool readOnly)
    : m_fd(fd), m_firstByte(firstByte), m_sectorCount(sectorCount), m_readOnly(readOnly) {}

bool FdBlockDevice::InRange(uint64_t sector, uint32_t count) const {
    return sector <= m_sectorCount && count <= m_sectorCount - sector;
}

int FdBlockDevice::ReadSectors(uint64_t sector, uint32_t count, void* buffer) {
    if (!InRange(sector, count)) {
        return -EIO;
    }
    auto* bytes = static_cast<uint8_t*>(buffer);
    const size_t total = static_cast<size_t>(count) * kSectorSize;
    const uint64_t start = m_firstByte + sector * kSectorSize;
    for (size_t done = 0; done < total;) {
        const ssize_t n = pread(m_fd, bytes + done, total - done, static_cast<off_t>(start + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // End of file inside the range: the image is shorter than it claims to be.
            return n < 0 ? -errno : -EIO;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

int FdBlockDevice::WriteSectors(uint64_t sector, uint32_t count, const void* buffer) {
    if (m_readOnly) {
        return -EROFS;
    }
    if (!InRange(sector, count)) {
        return -EIO;
    }
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    const size_t total = static_cast<size_t>(count) * kSectorSize;
    const uint64_t start = m_firstByte + sector * kSectorSize;
    for (size_t done = 0; done < total;) {
        const ssize_t n =
            pwrite(m_fd, bytes + done, total - done, static_cast<off_t>(start + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n < 0 ? -errno : -EIO;
        }
        done += static_cast<size_t>(n);
    }
    // A long write goes out to the device now, while the caller goes on, rather than all at the
    // next flush; nothing becomes durable through this, and its errors are still the flush's.
    if (total >= kWritebackFrom) {
        sync_file_range(m_fd, static_cast<off_t>(start), static_cast<off_t>(total),
                        SYNC_FILE_RANGE_WRITE);
    }
    return 0;
}

int FdBlockDevice::Flush() {
    if (m_readOnly) {
        return 0;
    }
    return fdatasync(m_fd) == 0 ? 0 : -errno;
}

}  // namespace quvo::fat
