#pragma once

#include <cstdint>

#include "fat/BlockDevice.h"
#include "fat/BootSector.h"
#include "fat/DirectoryCache.h"
#include "fat/FatTable.h"

// What every operation on a mounted volume works with: the device behind a write guard, the
// geometry and the FAT. Not thread-safe: the volume's lock guards it.
namespace quvo::fat {

// Passes reads through and stops all writing after the first failed write or flush, so that
// a volume whose on-disk state is no longer known is not made worse; later writes get the
// same error. Refuses writes with -EROFS on a read-only mount. Shows every write it passes on
// to the directory cache.
class GuardedDevice final : public BlockDevice {
  public:
    GuardedDevice(BlockDevice& device, bool readOnly, DirectoryCache& directories)
        : m_device(device), m_readOnly(readOnly), m_directories(directories) {}

    int ReadSectors(uint64_t sector, uint32_t count, void* buffer) override {
        return m_device.ReadSectors(sector, count, buffer);
    }
    int WriteSectors(uint64_t sector, uint32_t count, const void* buffer) override;
    int Flush() override;
    uint64_t SectorCount() const override { return m_device.SectorCount(); }
    bool ReadOnly() const override { return m_readOnly; }
    // 0 while writes still work, else the error that stopped them.
    int Failure() const { return m_failure; }

  private:
    BlockDevice& m_device;
    const bool m_readOnly;
    DirectoryCache& m_directories;
    int m_failure = 0;
};

// Largest file: the size field is 32 bits.
constexpr uint64_t kMaxFileSize = 0xFFFFFFFFu;
// Largest directory: 65536 entries, so that entry numbers fit in 16 bits.
constexpr uint32_t kMaxDirectorySlots = 65536;

struct VolumeCore {
    VolumeCore(BlockDevice& blockDevice, const VolumeGeometry& volumeGeometry, bool readOnlyMount)
        : device(blockDevice, readOnlyMount, directories),
          geometry(volumeGeometry),
          fat(device, geometry, &directories) {}

    // First: the device and the FAT tell it of their changes from the start.
    DirectoryCache directories;
    GuardedDevice device;
    const VolumeGeometry geometry;
    FatTable fat;

    // The cluster that names the root directory: FAT32's root cluster, or 0 for the fixed
    // root region of FAT12/16 (".." entries name the root with 0 on every type).
    uint32_t RootCluster() const { return geometry.fatType == 32 ? geometry.rootCluster : 0; }
    // Chain lengths beyond which a file or a directory cannot be sound.
    uint32_t FileClusterLimit() const {
        return static_cast<uint32_t>((kMaxFileSize + geometry.clusterBytes - 1) /
                                     geometry.clusterBytes);
    }
    uint32_t DirectoryClusterLimit() const {
        return kMaxDirectorySlots * 32 / geometry.clusterBytes;
    }
    // 0 when the volume may be changed: -EROFS on a read-only mount, or the write error that
    // stopped the device.
    int CheckWritable() const;
    // Commits the FAT: 0 or a negative errno.
    int CommitFat() { return fat.Commit(); }
};

}  // namespace quvo::fat
