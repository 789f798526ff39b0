#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

// The whole transfers beneath ReadAt and WriteAt, and their test seam, for every caller of
// this layer.
#include "platform/FileIo.h"

// Raw access to disks and volumes by the Windows-style names the stick logic uses, resolved
// through the letter table and its dosdevices folder:
//   "\\.\PhysicalDrive<n>", "\Device\Harddisk<n>\Partition0"  the whole disk
//   "\\.\X:", "\\?\X:"                                          the share volume of X
// A handle of a volume that is a byte range of an image addresses that range only: offset 0
// is the volume's first byte and nothing beyond its length is read or written.
// Failures return false (or an invalid handle) and leave errno set.
namespace quvo {

enum class Access { None, Read, Write, ReadWrite };

class RawHandle {
  public:
    RawHandle() = default;
    ~RawHandle();
    RawHandle(RawHandle&& other) noexcept;
    RawHandle& operator=(RawHandle&& other) noexcept;
    RawHandle(const RawHandle&) = delete;
    RawHandle& operator=(const RawHandle&) = delete;

    bool valid() const { return m_fd >= 0 || m_noAccess; }
    int fd() const { return m_fd; }  // -1 for a handle opened without access rights
    int diskNumber() const { return m_disk; }
    char letter() const { return m_letter; }  // 0 for a whole-disk handle
    bool isVolume() const { return m_letter != 0; }
    bool isBlockDevice() const { return m_block; }
    uint64_t base() const { return m_base; }      // byte offset of the handle's 0 on the file
    uint64_t length() const { return m_length; }  // bytes addressable through the handle
    // Closes now; false (errno set) when the close itself fails.
    bool Close();

  private:
    friend RawHandle OpenDevice(const std::string& path, Access access, bool exclusive);
    int m_fd = -1;
    bool m_noAccess = false;
    int m_disk = -1;
    char m_letter = 0;
    bool m_block = false;
    uint64_t m_base = 0;
    uint64_t m_length = 0;
};

// Opens a disk or volume by its Windows-style name. `exclusive` asks for no sharing
// (O_EXCL on block devices, which the kernel refuses while a partition is mounted).
RawHandle OpenDevice(const std::string& path, Access access, bool exclusive = false);

struct DiskGeometry {
    uint64_t cylinders = 0;
    uint32_t tracksPerCylinder = 255;
    uint32_t sectorsPerTrack = 63;
    uint32_t bytesPerSector = 512;
};

bool QueryGeometry(const RawHandle& handle, DiskGeometry& geometry);  // BLKSSZGET, or 512
bool QueryLength(const RawHandle& handle, uint64_t& bytes);           // BLKGETSIZE64 / size
bool QueryBusType(const RawHandle& handle, int& busType);             // storage device descriptor
bool QueryDeviceNumber(const RawHandle& handle, int& diskNumber);
// Disk of a volume; fails (EINVAL) for a whole-disk handle, as for a volume spanning disks.
bool QueryVolumeDiskExtent(const RawHandle& handle, int& diskNumber);

// Positioned transfers relative to the handle's base; all bytes or false. A transfer that
// would reach past the handle's length fails with ENOSPC (write) or reads short (false).
bool ReadAt(const RawHandle& handle, uint64_t offset, void* buffer, size_t length);
bool WriteAt(const RawHandle& handle, uint64_t offset, const void* buffer, size_t length);
bool FlushBuffers(const RawHandle& handle);  // SyncData (FileIo.h) on the handle

// The share volume's exclusive lock: granted when no file system of the volume is mounted or
// when all of them could be unmounted now (refused with EBUSY while one is in use).
bool LockVolumeRequest(const RawHandle& volume);
// Unmounts every mount of the volume's file system. False with EBUSY when one is busy:
// unlike the original platform, Linux does not pull a file system from under its users.
bool DismountVolumeRequest(const RawHandle& volume);
// Asks the kernel to re-read the partition table of a block device; nothing for an image.
bool RereadPartitionTable(const RawHandle& disk);

// Test seam: replaces the unmount system call (target mount point) so that a busy share
// volume can be simulated without privileges. nullptr restores umount2.
using UnmountFunction = int (*)(const char* mountPoint);
void SetUnmountFunction(UnmountFunction function);

}  // namespace quvo
