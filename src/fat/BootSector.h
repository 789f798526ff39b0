#pragma once

#include <cstdint>

// The boot sector's parameter block, checked and turned into the places of a FAT volume's
// regions.
namespace quvo::fat {

// Cluster counts that decide the FAT type; the counts of the published FAT definition.
constexpr uint32_t kMaxFat12Clusters = 4084;
constexpr uint32_t kMaxFat16Clusters = 65524;
constexpr uint32_t kMaxFat32Clusters = 0x0FFFFFF5 - 2;

struct VolumeGeometry {
    int fatType = 0;  // 12, 16 or 32
    uint32_t sectorsPerCluster = 0;
    uint32_t clusterBytes = 0;
    uint32_t reservedSectors = 0;
    uint32_t fatCount = 0;
    uint32_t fatSectors = 0;       // per FAT
    uint32_t activeFat = 0;        // the FAT that is read; all are written unless `mirrored` is off
    bool mirrored = true;          // FAT32 may turn mirroring off and name one active FAT
    uint64_t rootSector = 0;       // FAT12/16: the fixed root directory
    uint32_t rootSectors = 0;      // FAT12/16; 0 on FAT32
    uint64_t firstDataSector = 0;  // cluster 2
    // Usable data clusters: valid numbers are 2 .. clusterCount + 1. The data region's count,
    // cut to what the FAT has entries for: formatters that size the FAT from an estimate
    // leave it a few entries short of the region now and then.
    uint32_t clusterCount = 0;
    uint32_t regionClusters = 0;  // whole clusters in the data region; decides the type
    uint64_t totalSectors = 0;
    uint32_t rootCluster = 0;       // FAT32
    uint32_t fsInfoSector = 0;      // FAT32; 0 when the volume names none
    uint32_t backupBootSector = 0;  // FAT32: the copy of sector 0; 0 when there is none
    uint32_t serial = 0;
    // Where the 11-byte label lies in the boot sector; 0 without the extended signature.
    uint32_t labelOffset = 0;
    char label[11] = {};  // from the boot sector, blank-padded

    bool ValidCluster(uint32_t cluster) const { return cluster >= 2 && cluster - 2 < clusterCount; }
    uint64_t ClusterSector(uint32_t cluster) const {
        return firstDataSector + static_cast<uint64_t>(cluster - 2) * sectorsPerCluster;
    }
};

// The FAT type a data region of `clusters` clusters has: 12, 16 or 32, as the published FAT
// definition and other systems count.
int FatTypeForClusters(uint64_t clusters);

// Checks the 512-byte boot sector of a device of `deviceSectors` sectors and fills
// `geometry`. 0, or -EINVAL when it is no FAT volume this module can serve: no boot
// signature or jump, a sector size other than 512, a cluster size that is not a power of two
// up to 64 KiB, no reserved sector, no FAT or more than four, regions that overlap or do not
// fit the device, or a cluster count that does not fit the parameter block.
//
// The data region's cluster count decides FAT12 or FAT16. A FAT32 parameter block (no 16-bit
// FAT length, no fixed root directory) cannot be read any other way, so it is FAT32 from
// 4085 clusters on, also below the 65525 that FAT32 should have: other systems read it so,
// and formatters that estimate the count make such volumes near 256 MiB. A 16-bit parameter
// block with FAT32's count is refused. The usable count is then cut to the FAT's entries
// less the two reserved ones; a FAT so short that the usable count would fall into another
// type's range is damage, not slack, and refused.
int ParseBootSector(const uint8_t* sector, uint64_t deviceSectors, VolumeGeometry& geometry);

class BlockDevice;
// Reads sector 0 of `device` and parses it as above: 0 or an errno value.
int ReadBootSector(BlockDevice& device, VolumeGeometry& geometry);

}  // namespace quvo::fat
