#include <linux/fs.h>
#include <sys/ioctl.h>

#include <cerrno>

#include "platform/DriveTable.h"
#include "platform/DriveTableInternal.h"
#include "platform/RawDevice.h"

namespace quvo {
namespace {

constexpr uint32_t kImageSectorSize = 512;

}  // namespace

const DiskEntry* DiskOf(const RawHandle& handle) {
    if (!handle.valid()) {
        errno = EBADF;
        return nullptr;
    }
    const DiskEntry* disk = FindDiskByNumber(handle.diskNumber());
    if (disk == nullptr) {
        errno = ENODEV;
    }
    return disk;
}

bool QueryGeometry(const RawHandle& handle, DiskGeometry& geometry) {
    if (!handle.valid()) {
        errno = EBADF;
        return false;
    }
    DiskGeometry result;
    if (handle.isBlockDevice() && handle.fd() >= 0) {
        int sectorSize = 0;
        if (::ioctl(handle.fd(), BLKSSZGET, &sectorSize) != 0) {
            return false;
        }
        result.bytesPerSector = static_cast<uint32_t>(sectorSize);
    } else {
        result.bytesPerSector = kImageSectorSize;
    }
    uint64_t length = 0;
    if (!QueryLength(handle, length)) {
        return false;
    }
    result.cylinders = length / (static_cast<uint64_t>(result.tracksPerCylinder) *
                                 result.sectorsPerTrack * result.bytesPerSector);
    geometry = result;
    return true;
}

bool QueryLength(const RawHandle& handle, uint64_t& bytes) {
    if (!handle.valid()) {
        errno = EBADF;
        return false;
    }
    // A volume that is a window of its disk (an image's, or a disk granted by the disk manager)
    // is as long as its window, not as its file.
    if (handle.isBlockDevice() && handle.fd() >= 0 && handle.base() == 0) {
        return ::ioctl(handle.fd(), BLKGETSIZE64, &bytes) == 0;
    }
    bytes = handle.length();
    return true;
}

bool QueryBusType(const RawHandle& handle, int& busType) {
    const DiskEntry* disk = DiskOf(handle);
    if (disk == nullptr) {
        return false;
    }
    busType = disk->busType;
    return true;
}

bool QueryDeviceNumber(const RawHandle& handle, int& diskNumber) {
    if (DiskOf(handle) == nullptr) {
        return false;
    }
    diskNumber = handle.diskNumber();
    return true;
}

bool QueryVolumeDiskExtent(const RawHandle& handle, int& diskNumber) {
    if (DiskOf(handle) == nullptr) {
        return false;
    }
    if (!handle.isVolume()) {
        errno = EINVAL;
        return false;
    }
    diskNumber = handle.diskNumber();
    return true;
}

}  // namespace quvo
