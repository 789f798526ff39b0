#include "platform/RawDevice.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/DevicePath.h"
#include "platform/DriveTable.h"
#include "platform/DriveTableInternal.h"
#include "platform/GrantedDevices.h"

namespace quvo {
namespace {

int OpenFlags(Access access) {
    switch (access) {
        case Access::Read:
            return O_RDONLY;
        case Access::Write:
            return O_WRONLY;
        case Access::ReadWrite:
        case Access::None:
            break;
    }
    return O_RDWR;
}

// Bytes of `file` the handle may address: an image's window (cut at the file's end, so
// nothing past it is ever written), a block device's size, or a plain file's size (a fake
// device node in tests).
bool AddressableRange(const DiskEntry& disk, bool volume, int fd, const struct stat& info,
                      uint64_t& base, uint64_t& length) {
    base = 0;
    if (S_ISBLK(info.st_mode)) {
        if (fd >= 0) {
            return ::ioctl(fd, BLKGETSIZE64, &length) == 0;
        }
        DiskFacts facts;
        length =
            volume ? disk.volumeLength : (FindDiskFacts(disk.number, facts) ? facts.diskLength : 0);
        return true;
    }
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    if (disk.isImage && volume) {
        base = disk.volumeOffset;
        const uint64_t end = std::min(size, disk.volumeOffset + disk.volumeLength);
        length = end > base ? end - base : 0;
        return true;
    }
    length = size;
    return true;
}

}  // namespace

RawHandle::~RawHandle() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

RawHandle::RawHandle(RawHandle&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)),
      m_noAccess(std::exchange(other.m_noAccess, false)),
      m_disk(std::exchange(other.m_disk, -1)),
      m_letter(std::exchange(other.m_letter, 0)),
      m_block(std::exchange(other.m_block, false)),
      m_base(std::exchange(other.m_base, 0)),
      m_length(std::exchange(other.m_length, 0)) {}

RawHandle& RawHandle::operator=(RawHandle&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = std::exchange(other.m_fd, -1);
        m_noAccess = std::exchange(other.m_noAccess, false);
        m_disk = std::exchange(other.m_disk, -1);
        m_letter = std::exchange(other.m_letter, 0);
        m_block = std::exchange(other.m_block, false);
        m_base = std::exchange(other.m_base, 0);
        m_length = std::exchange(other.m_length, 0);
    }
    return *this;
}

bool RawHandle::Close() {
    const int fd = std::exchange(m_fd, -1);
    m_noAccess = false;
    return fd < 0 || ::close(fd) == 0;
}

RawHandle OpenDevice(const std::string& path, Access access, bool exclusive) {
    RawHandle handle;
    DeviceName name;
    const DiskEntry* disk = nullptr;
    if (ParseDeviceName(path, name)) {
        disk = name.letter != 0 ? FindDiskByLetter(name.letter) : FindDiskByNumber(name.disk);
    }
    // A partition number names the share volume only when that is what the disk has.
    if (disk != nullptr && name.partition != 0 && name.partition != VolumePartitionNumber(*disk)) {
        disk = nullptr;
    }
    if (disk == nullptr) {
        errno = ENOENT;
        return handle;
    }
    const bool volume = name.letter != 0 || name.partition != 0;
    const std::string& file = volume && !disk->isImage ? disk->volumeDevicePath : disk->devicePath;

    struct stat info;
    if (::stat(file.c_str(), &info) != 0) {
        return handle;
    }
    if (!S_ISBLK(info.st_mode) && !S_ISREG(info.st_mode)) {
        errno = ENOTBLK;
        return handle;
    }
    int fd = -1;
    if (access != Access::None) {
        int flags = OpenFlags(access) | O_CLOEXEC;
        // O_EXCL without O_CREAT means "no other user" on block devices only.
        if (exclusive && S_ISBLK(info.st_mode)) {
            flags |= O_EXCL;
        }
        fd = ::open(file.c_str(), flags);
        if (fd < 0 && MayAskForGrant(S_ISBLK(info.st_mode), errno)) {
            // Through the disk manager only the whole disk is granted: a volume is its window.
            // The grant is shared and held for the process, so `exclusive` cannot be honoured
            // here; a repartitioning checks the disk's mounts itself (OnlyVolumeMounted).
            fd = DuplicateGrantedDevice(disk->devicePath, access != Access::Read);
            if (fd < 0) {
                return handle;
            }
            handle.m_fd = fd;
            handle.m_disk = disk->number;
            handle.m_letter = volume ? disk->letter : 0;
            handle.m_block = true;
            if (volume) {
                handle.m_base = disk->volumeOffset;
                handle.m_length = disk->volumeLength;
            } else if (::ioctl(fd, BLKGETSIZE64, &handle.m_length) != 0) {
                return RawHandle();
            }
            return handle;
        }
        if (fd < 0) {
            return handle;
        }
        // The node may have changed since stat; describe what was really opened.
        struct stat opened;
        if (::fstat(fd, &opened) != 0) {
            const int saved = errno;
            ::close(fd);
            errno = saved;
            return handle;
        }
        if (!S_ISBLK(opened.st_mode) && !S_ISREG(opened.st_mode)) {
            ::close(fd);
            errno = ENOTBLK;
            return handle;
        }
        info = opened;
    }
    uint64_t base = 0;
    uint64_t length = 0;
    if (!AddressableRange(*disk, volume, fd, info, base, length)) {
        const int saved = errno;
        if (fd >= 0) {
            ::close(fd);
        }
        errno = saved;
        return handle;
    }
    handle.m_fd = fd;
    handle.m_noAccess = fd < 0;
    handle.m_disk = disk->number;
    handle.m_letter = volume ? disk->letter : 0;
    handle.m_block = S_ISBLK(info.st_mode);
    handle.m_base = base;
    handle.m_length = length;
    return handle;
}

}  // namespace quvo
