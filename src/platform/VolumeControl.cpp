#include "platform/VolumeControl.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "log/Log.h"
#include "platform/DriveTable.h"
#include "platform/DriveTableInternal.h"
#include "platform/GrantedDevices.h"
#include "platform/MountInfo.h"
#include "platform/SysfsDisks.h"
#include "platform/TextFile.h"
#include "platform/Udisks.h"

namespace quvo {
namespace {

int SystemUnmount(const char* mountPoint) {
    return ::umount2(mountPoint, 0);
}

std::atomic<UnmountFunction> g_unmount{&SystemUnmount};

// Deep enough for device-mapper over device-mapper; a loop in the links stops here too.
constexpr int kMaxHolderDepth = 8;

// The device whose sysfs directory is `dir`, and whatever is stacked on it (its holders, as
// device-mapper on a partition), since a file system on those writes to the device too.
void AddDevice(const PlatformSettings& settings, const std::string& dir, const std::string& name,
               const std::string& devNumber, int depth, BlockDevices& devices) {
    devices.nodes.push_back(settings.devRoot + "/" + name);
    devices.devNumbers.push_back(devNumber);
    if (depth >= kMaxHolderDepth) {
        return;
    }
    for (const std::string& holder : ListDirectory(dir + "/holders")) {
        const std::string holderDir = settings.sysRoot + "/block/" + holder;
        AddDevice(settings, holderDir, holder, ReadAttribute(holderDir + "/dev"), depth + 1,
                  devices);
    }
}

template <typename Device>
void AddWithPartitions(const PlatformSettings& settings, const Device& device,
                       BlockDevices& devices) {
    const std::string dir = settings.sysRoot + "/block/" + device.name;
    AddDevice(settings, dir, device.name, device.devNumber, 0, devices);
    for (const SysfsPartition& partition : device.partitions) {
        AddDevice(settings, dir + "/" + partition.name, partition.name, partition.devNumber, 0,
                  devices);
    }
}

// Every block device through which the disk's sectors can be mounted: a real disk with its
// partitions, or each loop device over the image, at any offset, with its partitions.
BlockDevices DiskDevices(const DiskEntry& disk, const DiskFacts& facts,
                         const PlatformSettings& settings,
                         const std::vector<SysfsLoopDevice>& loops) {
    BlockDevices devices;
    if (disk.isImage) {
        for (const SysfsLoopDevice& loop : loops) {
            if (loop.backingFile == facts.imageRealPath) {
                AddWithPartitions(settings, loop, devices);
            }
        }
        return devices;
    }
    for (const SysfsUsbDisk& usb : ScanUsbDisks(settings.sysRoot)) {
        if (usb.name == facts.sysName) {
            AddWithPartitions(settings, usb, devices);
        }
    }
    return devices;
}

}  // namespace

void SetUnmountFunction(UnmountFunction function) {
    g_unmount.store(function != nullptr ? function : &SystemUnmount);
}

// Only the share volume is tracked, so a whole-disk handle is granted the lock on the same
// terms: the raw writes through it touch the sectors around that volume. Exclusive access on
// this platform means that no file system of the volume is mounted, so a volume handle asks
// for it by unmounting, which the kernel refuses while files are open: then the lock is
// refused too, and the caller's retries give the user time to close them.
bool LockVolumeRequest(const RawHandle& volume) {
    const DiskEntry* disk = DiskOf(volume);
    if (disk == nullptr) {
        return false;
    }
    if (CurrentVolumeMountPoints(*disk).empty()) {
        return true;
    }
    if (volume.isVolume() && DismountVolumeRequest(volume)) {
        return true;
    }
    errno = EBUSY;
    return false;
}

bool OnlyVolumeMounted(const RawHandle& volume) {
    const DiskEntry* disk = DiskOf(volume);
    if (disk == nullptr) {
        return false;
    }
    DiskFacts facts;
    if (!FindDiskFacts(disk->number, facts)) {
        errno = ENODEV;
        return false;
    }
    const PlatformSettings& settings = TableSettings();
    const std::vector<SysfsLoopDevice> loops = ScanLoopDevices(settings.sysRoot);
    VolumeIdentity identity;
    identity.node = disk->volumeDevicePath;
    identity.devNumber = facts.volumeDevNumber;
    identity.imageRealPath = facts.imageRealPath;
    identity.offset = disk->volumeOffset;
    const std::vector<std::string> others =
        OtherMountPointsOf(DiskDevices(*disk, facts, settings, loops), identity,
                           ReadMountInfo(settings.mountInfo), loops, settings.devRoot);
    if (others.empty()) {
        return true;
    }
    for (const std::string& mountPoint : others) {
        LogAt(LOG_ERROR, "Drive %c: %s is mounted from another part of its disk", disk->letter,
              mountPoint.c_str());
    }
    errno = EBUSY;
    return false;
}

bool DismountVolumeRequest(const RawHandle& volume) {
    const DiskEntry* disk = DiskOf(volume);
    if (disk == nullptr) {
        return false;
    }
    if (!volume.isVolume()) {
        errno = EINVAL;
        return false;
    }
    const std::vector<std::string> mountPoints = CurrentVolumeMountPoints(*disk);
    const UnmountFunction unmount = g_unmount.load();
    // Last mounted first, so a mount stacked on another comes off before the one below it.
    for (auto it = mountPoints.rbegin(); it != mountPoints.rend(); ++it) {
        errno = 0;
        const int result = unmount(it->c_str());
        if (result == 0) {
            continue;
        }
        // umount2 answers -1 with errno; a replacement may answer the error number itself.
        const int error = result > 0 ? result : (errno != 0 ? errno : EIO);
        if (error == EINVAL || error == ENOENT) {
            continue;  // no longer mounted there: someone else was quicker
        }
        if (error == EPERM && ::geteuid() != 0) {
            // A user's desktop mounted it through the disk manager, which may unmount it.
            std::string detail;
            if (UdisksUnmount(disk->volumeDevicePath, detail)) {
                LogAt(LOG_INFO, "The disk manager unmounted %s from %s",
                      disk->volumeDevicePath.c_str(), it->c_str());
                continue;
            }
            if (errno == EINVAL) {
                continue;  // the manager finds it no longer mounted
            }
            LogAt(LOG_ERROR, "Cannot dismount %s from drive %c: %s", it->c_str(), disk->letter,
                  detail.c_str());
            return false;
        }
        if (error == EBUSY) {
            LogAt(LOG_ERROR, "Cannot dismount %s from drive %c: it is busy", it->c_str(),
                  disk->letter);
        } else {
            LogAt(LOG_ERROR, "Cannot dismount %s from drive %c: %s", it->c_str(), disk->letter,
                  std::strerror(error));
        }
        errno = error;
        return false;
    }
    return true;
}

bool RereadPartitionTable(const RawHandle& disk) {
    if (!disk.valid()) {
        errno = EBADF;
        return false;
    }
    if (!disk.isBlockDevice()) {
        return true;  // an image has no kernel partition table to refresh
    }
    if (disk.fd() < 0) {
        errno = EBADF;
        return false;
    }
    if (::ioctl(disk.fd(), BLKRRPART) == 0) {
        return true;
    }
    const DiskEntry* entry = FindDiskByNumber(disk.diskNumber());
    if (entry == nullptr || !MayAskForGrant(true, errno)) {
        return false;
    }
    std::string detail;
    if (UdisksRescan(entry->devicePath, detail)) {
        LogAt(LOG_INFO, "The disk manager re-read the partition table of %s",
              entry->devicePath.c_str());
        return true;
    }
    LogAt(LOG_ERROR, "The disk manager did not re-read the partition table of %s: %s",
          entry->devicePath.c_str(), detail.c_str());
    return false;
}

}  // namespace quvo
