#include "disk/CopyToShare.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "disk/Partition.h"
#include "disk/StickLayout.h"
#include "disk/UsbDisk.h"
#include "fat/FatVolume.h"
#include "fat/FdBlockDevice.h"
#include "log/Log.h"
#include "platform/DriveTable.h"
#include "platform/Environment.h"
#include "platform/RawDevice.h"

namespace quvo {
namespace {

constexpr size_t kChunk = 1 << 20;

struct FdCloser {
    int fd = -1;
    ~FdCloser() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

std::string FileNamePart(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads up to `size` bytes; the count, or -1 with errno.
ssize_t ReadSome(int fd, uint8_t* buffer, size_t size) {
    for (;;) {
        const ssize_t n = read(fd, buffer, size);
        if (n >= 0 || errno != EINTR) {
            return n;
        }
    }
}

bool CopyIntoFolder(int source, const std::string& folder, const std::string& name) {
    const std::string target = folder + "/" + name;
    FdCloser out{open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0755)};
    if (out.fd < 0) {
        return false;
    }
    std::vector<uint8_t> buffer(kChunk);
    for (;;) {
        const ssize_t got = ReadSome(source, buffer.data(), buffer.size());
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put =
                write(out.fd, buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0 && errno != EINTR) {
                return false;
            }
            done += put > 0 ? put : 0;
        }
    }
    return fsync(out.fd) == 0;
}

int CopyIntoVolume(int source, fat::FatVolume& volume, const std::string& name) {
    fat::FileHandle handle = 0;
    int error = volume.Create("/" + name, O_WRONLY | O_TRUNC, handle);
    if (error != 0) {
        return error;
    }
    std::vector<uint8_t> buffer(kChunk);
    uint64_t offset = 0;
    for (;;) {
        const ssize_t got = ReadSome(source, buffer.data(), buffer.size());
        if (got < 0) {
            error = -errno;
            break;
        }
        if (got == 0) {
            break;
        }
        const int64_t put = volume.Write(handle, offset, buffer.data(), static_cast<size_t>(got));
        if (put != got) {
            error = put < 0 ? static_cast<int>(put) : -ENOSPC;
            break;
        }
        offset += static_cast<uint64_t>(got);
    }
    const int released = volume.Release(handle);
    return error != 0 ? error : released;
}

// The share partition as sector 0 describes it now: the letter table may still hold the
// layout from before a repartitioning.
bool SharePartition(const RawHandle& disk, uint64_t& firstByte, uint64_t& sectorCount) {
    uint8_t sector[512];
    if (!ReadAt(disk, 0, sector, sizeof sector)) {
        return false;
    }
    ShareEntry entry;
    if (!ReadShareEntry(sector, entry)) {
        errno = ENOENT;
        return false;
    }
    firstByte = uint64_t{entry.firstSector} * 512;
    sectorCount = entry.sectorCount;
    // The file system's writes go to the descriptor directly: an entry that reaches past the
    // stick would have them land behind it (or grow an image).
    if (sectorCount == 0 || firstByte + sectorCount * 512 > disk.length()) {
        errno = EINVAL;
        return false;
    }
    return true;
}

bool CopyIntoPartition(int source, char letter, const std::string& name) {
    RawHandle disk = OpenDevice(GetUSBDDiskPath(letter), Access::ReadWrite);
    uint64_t firstByte = 0;
    uint64_t sectorCount = 0;
    if (!disk.valid() || !SharePartition(disk, firstByte, sectorCount)) {
        return false;
    }
    fat::FdBlockDevice device(disk.fd(), disk.base() + firstByte, sectorCount, false);
    std::unique_ptr<fat::FatVolume> volume;
    int error = fat::FatVolume::Mount(device, fat::MountOptions{}, volume);
    if (error == 0) {
        error = CopyIntoVolume(source, *volume, name);
        const int unmounted = volume->Unmount();
        error = error != 0 ? error : unmounted;
    }
    if (error != 0) {
        errno = -error;
        return false;
    }
    return true;
}

}  // namespace

bool CopyAppToShareArea(char letter) {
    const std::string self = CurrentExecutablePath();
    FdCloser source{open(self.c_str(), O_RDONLY | O_CLOEXEC)};
    if (source.fd < 0) {
        LogAt(LOG_ERROR, "Open program file %s error:%d", self.c_str(), errno);
        return false;
    }
    const std::string name = FileNamePart(self);
    const std::vector<std::string> mountPoints = CurrentMountPoints(letter);
    const bool copied = mountPoints.empty() ? CopyIntoPartition(source.fd, letter, name)
                                            : CopyIntoFolder(source.fd, mountPoints.front(), name);
    if (!copied) {
        LogAt(LOG_ERROR, "Copy program to share area error:%d", errno);
    }
    return copied;
}

}  // namespace quvo
