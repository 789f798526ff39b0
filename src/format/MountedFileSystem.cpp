#include "format/MountedFileSystem.h"

#include <unistd.h>

#include <string>

#include "platform/DriveTable.h"

namespace quvo {
namespace {

// The table entry of the disk whose share volume is the whole device, or nullptr.
const DiskEntry* WholeDeviceVolume(const std::string& path) {
    RawHandle disk = OpenDevice(path, Access::None);
    if (!disk.valid()) {
        return nullptr;
    }
    const DiskEntry* entry = FindDiskByNumber(disk.diskNumber());
    uint64_t length = 0;
    if (entry == nullptr || !QueryLength(disk, length)) {
        return nullptr;
    }
    const bool whole = entry->volumeOffset == 0 && entry->volumeLength == length;
    return whole ? entry : nullptr;
}

std::string VolumePath(char letter) {
    return std::string("\\\\.\\") + letter + ":";
}

}  // namespace

bool IsFileSystemMounted(const std::string& path) {
    const DiskEntry* entry = WholeDeviceVolume(path);
    // Mounted now: the table's list is as old as the table, and the share may have been
    // unmounted since (by the repartitioning before the format, for one).
    return entry != nullptr && !CurrentMountPoints(entry->letter).empty();
}

RawHandle DismountFileSystem(const std::string& path) {
    const DiskEntry* entry = WholeDeviceVolume(path);
    if (entry == nullptr) {
        return RawHandle();
    }
    RawHandle volume = OpenDevice(VolumePath(entry->letter), Access::ReadWrite);
    if (!volume.valid()) {
        return RawHandle();
    }
    for (int attempt = 0; attempt <= 10; ++attempt) {
        if (attempt > 0) {
            usleep(50 * 1000);
        }
        if (DismountVolumeRequest(volume)) {
            return OpenDevice(path, Access::Write);
        }
    }
    return RawHandle();
}

}  // namespace quvo
