#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/SysfsDisks.h"

// The mounts of this process's mount namespace, from a mountinfo file, and the share volume
// or disk they belong to.
namespace quvo {

struct MountEntry {
    std::string devNumber;   // "8:17"
    std::string source;      // "/dev/sdb1", unescaped
    std::string mountPoint;  // unescaped
};

// The entries in file order; empty when the file cannot be read. Malformed lines are skipped.
std::vector<MountEntry> ReadMountInfo(const std::string& path);

// How a share volume shows up as the source of a mount.
struct VolumeIdentity {
    std::string node;           // device node of a real disk's volume
    std::string devNumber;      // its major:minor; empty when unknown
    std::string imageRealPath;  // an image's resolved path; empty for a real disk
    uint64_t offset = 0;        // the volume's byte offset in the image
};

// Mount points of the volume, in file order: mounts of its node, of its device number, or
// (for an image) of a loop device over the image at the volume's offset, or of a partition
// of such a loop device that starts there.
std::vector<std::string> MountPointsOf(const VolumeIdentity& volume,
                                       const std::vector<MountEntry>& mounts,
                                       const std::vector<SysfsLoopDevice>& loops,
                                       const std::string& devRoot);

// Block devices as a mount names its source: by node or by major:minor.
struct BlockDevices {
    std::vector<std::string> nodes;       // "/dev/sdb2"
    std::vector<std::string> devNumbers;  // "8:18"; empty entries match nothing
};

// Mount points, in file order, of mounts of `disk` that are not mounts of `volume` as
// MountPointsOf finds them: the file systems that stay mounted when the volume is unmounted.
std::vector<std::string> OtherMountPointsOf(const BlockDevices& disk, const VolumeIdentity& volume,
                                            const std::vector<MountEntry>& mounts,
                                            const std::vector<SysfsLoopDevice>& loops,
                                            const std::string& devRoot);

}  // namespace quvo
