#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/DriveTable.h"

// Facts of the table's disks that only the platform layer itself needs. Same thread rules as
// DriveTable.h.
namespace quvo {

class RawHandle;

struct DiskFacts {
    std::string sysName;          // real disks: the name under <sysRoot>/block
    std::string imageRealPath;    // images: the image with links resolved
    uint64_t diskLength = 0;      // bytes, when the table was built
    std::string volumeDevNumber;  // real disks: major:minor of the volume's node
};

// The disk behind a handle while it is still in the table; nullptr with EBADF (no handle) or
// ENODEV (the disk is gone).
const DiskEntry* DiskOf(const RawHandle& handle);
// The settings the table was last built with (defaults before InitDriveTable).
const PlatformSettings& TableSettings();
bool FindDiskFacts(int number, DiskFacts& facts);
// Whether the disk is still there: its image file, or its sysfs entry.
bool DiskPresent(const DiskEntry& disk);
// The volume's mount points as mountinfo and the loop devices show them now.
std::vector<std::string> CurrentVolumeMountPoints(const DiskEntry& disk);
// 1 when the volume is the MBR's first partition, 0 when it is the whole disk.
int VolumePartitionNumber(const DiskEntry& disk);

}  // namespace quvo
