#include "fat/BootSector.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "fat/BlockDevice.h"
#include "fat/FatEndian.h"

namespace quvo::fat {
namespace {

// Offsets in the boot sector (all little-endian).
constexpr size_t kBytesPerSector = 11;     // 2
constexpr size_t kSectorsPerCluster = 13;  // 1
constexpr size_t kReservedSectors = 14;    // 2
constexpr size_t kFatCount = 16;           // 1
constexpr size_t kRootEntries = 17;        // 2; 0 on FAT32
constexpr size_t kTotalSectors16 = 19;     // 2
constexpr size_t kMedia = 21;              // 1
constexpr size_t kFatSectors16 = 22;       // 2; 0 on FAT32
constexpr size_t kTotalSectors32 = 32;     // 4
constexpr size_t kFatSectors32 = 36;       // 4, FAT32
constexpr size_t kExtendedFlags = 40;      // 2, FAT32: bit 7 no mirroring, bits 0-3 active FAT
constexpr size_t kVersion = 42;            // 2, FAT32: 0
constexpr size_t kRootCluster = 44;        // 4, FAT32
constexpr size_t kFsInfoSector = 48;       // 2, FAT32
constexpr size_t kBackupBootSector = 50;   // 2, FAT32
constexpr size_t kExtendedBase16 = 36;     // drive number, reserved, signature 0x29, serial, label
constexpr size_t kExtendedBase32 = 64;

bool PowerOfTwo(uint32_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

// Data clusters a FAT of `fatSectors` sectors has entries for, the two reserved left out.
uint64_t FatEntriesForClusters(int fatType, uint32_t fatSectors) {
    const uint64_t entries =
        static_cast<uint64_t>(fatSectors) * kSectorSize * 8 / static_cast<uint64_t>(fatType);
    return entries > 2 ? entries - 2 : 0;
}

void ReadLabelAndSerial(const uint8_t* sector, size_t base, VolumeGeometry& geometry) {
    std::memset(geometry.label, ' ', sizeof geometry.label);
    if (sector[base + 2] == 0x29) {
        geometry.serial = Load32(sector + base + 3);
        geometry.labelOffset = static_cast<uint32_t>(base + 7);
        std::memcpy(geometry.label, sector + base + 7, sizeof geometry.label);
    }
}

}  // namespace

int FatTypeForClusters(uint64_t clusters) {
    return clusters <= kMaxFat12Clusters ? 12 : clusters <= kMaxFat16Clusters ? 16 : 32;
}

int ParseBootSector(const uint8_t* sector, uint64_t deviceSectors, VolumeGeometry& geometry) {
    VolumeGeometry g;
    if (sector[510] != 0x55 || sector[511] != 0xAA) {
        return -EINVAL;
    }
    if (sector[0] != 0xEB && sector[0] != 0xE9) {
        return -EINVAL;
    }
    if (Load16(sector + kBytesPerSector) != kSectorSize) {
        return -EINVAL;
    }
    g.sectorsPerCluster = sector[kSectorsPerCluster];
    if (!PowerOfTwo(g.sectorsPerCluster) || g.sectorsPerCluster > 128) {
        return -EINVAL;
    }
    g.clusterBytes = g.sectorsPerCluster * kSectorSize;
    g.reservedSectors = Load16(sector + kReservedSectors);
    g.fatCount = sector[kFatCount];
    if (g.reservedSectors == 0 || g.fatCount == 0 || g.fatCount > 4) {
        return -EINVAL;
    }
    const uint8_t media = sector[kMedia];
    if (media != 0xF0 && media < 0xF8) {
        return -EINVAL;
    }
    const uint16_t total16 = Load16(sector + kTotalSectors16);
    g.totalSectors = total16 != 0 ? total16 : Load32(sector + kTotalSectors32);
    if (g.totalSectors == 0 || g.totalSectors > deviceSectors) {
        return -EINVAL;
    }

    const uint32_t rootEntries = Load16(sector + kRootEntries);
    const uint32_t fatSectors16 = Load16(sector + kFatSectors16);
    const bool fat32Layout = fatSectors16 == 0;
    if (fat32Layout) {
        g.fatSectors = Load32(sector + kFatSectors32);
        if (rootEntries != 0 || Load16(sector + kVersion) != 0) {
            return -EINVAL;
        }
        const uint16_t flags = Load16(sector + kExtendedFlags);
        g.mirrored = (flags & 0x80) == 0;
        g.activeFat = g.mirrored ? 0 : (flags & 0x0F);
        if (g.activeFat >= g.fatCount) {
            return -EINVAL;
        }
    } else {
        g.fatSectors = fatSectors16;
        if (rootEntries == 0) {
            return -EINVAL;
        }
    }
    if (g.fatSectors == 0) {
        return -EINVAL;
    }
    g.rootSectors = (rootEntries * 32 + kSectorSize - 1) / kSectorSize;
    g.rootSector = g.reservedSectors + static_cast<uint64_t>(g.fatCount) * g.fatSectors;
    g.firstDataSector = g.rootSector + g.rootSectors;
    if (g.firstDataSector >= g.totalSectors) {
        return -EINVAL;
    }
    const uint64_t clusters = (g.totalSectors - g.firstDataSector) / g.sectorsPerCluster;
    if (clusters == 0) {
        return -EINVAL;
    }

    if (clusters > kMaxFat32Clusters) {
        return -EINVAL;
    }
    const int countType = FatTypeForClusters(clusters);
    if (fat32Layout) {
        if (countType == 12) {
            return -EINVAL;
        }
        g.fatType = 32;
    } else if (countType == 32) {
        return -EINVAL;  // needs a 32-bit FAT and the FAT32 parameter block
    } else {
        g.fatType = countType;
    }
    g.regionClusters = static_cast<uint32_t>(clusters);
    const uint64_t usable =
        std::min<uint64_t>(clusters, FatEntriesForClusters(g.fatType, g.fatSectors));
    if (usable == 0 || (FatTypeForClusters(usable) == 12) != (g.fatType == 12)) {
        return -EINVAL;
    }
    g.clusterCount = static_cast<uint32_t>(usable);

    if (g.fatType == 32) {
        g.rootCluster = Load32(sector + kRootCluster);
        if (!g.ValidCluster(g.rootCluster)) {
            return -EINVAL;
        }
        const uint32_t fsInfo = Load16(sector + kFsInfoSector);
        g.fsInfoSector = fsInfo != 0 && fsInfo < g.reservedSectors ? fsInfo : 0;
        const uint32_t backup = Load16(sector + kBackupBootSector);
        g.backupBootSector =
            backup != 0 && backup < g.reservedSectors && backup != g.fsInfoSector ? backup : 0;
        ReadLabelAndSerial(sector, kExtendedBase32, g);
    } else {
        ReadLabelAndSerial(sector, kExtendedBase16, g);
    }
    geometry = g;
    return 0;
}

int ReadBootSector(BlockDevice& device, VolumeGeometry& geometry) {
    uint8_t boot[kSectorSize];
    const int rc = device.ReadSectors(0, 1, boot);
    return rc != 0 ? rc : ParseBootSector(boot, device.SectorCount(), geometry);
}

}  // namespace quvo::fat
