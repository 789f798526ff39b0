#include "format/FatLayout.h"

namespace quvo {
namespace {

constexpr uint64_t kMiB = 1ULL << 20;
constexpr uint64_t kGiB = 1ULL << 30;

// Sectors per cluster by volume size; every bound belongs to the larger cluster.
uint32_t DefaultClusterSize(uint64_t volumeBytes) {
    struct Step {
        uint64_t minimumBytes;
        uint32_t clusterSize;
    };
    static constexpr Step kSteps[] = {
        {256 * kGiB, 128},
        {64 * kGiB, 64},
        {16 * kGiB, 32},
        {8 * kGiB, 16},
        {128 * kMiB, 8},  // 4 GiB lies above this bound, so it needs no step of
                          // its own
        {64 * kMiB, 4},
        {32 * kMiB, 2},
    };
    for (const Step& step : kSteps) {
        if (volumeBytes >= step.minimumBytes) {
            return step.clusterSize;
        }
    }
    return 1;
}

// Clusters that fit after `overhead` sectors when every cluster also costs `fatBytesForBoth`
// bytes in the two FATs together.
uint32_t EstimateClusters(uint32_t sectorCount, uint32_t overhead, uint32_t clusterBytes,
                          uint32_t fatBytesForBoth) {
    if (sectorCount <= overhead) {
        return 0;
    }
    return static_cast<uint32_t>(static_cast<uint64_t>(sectorCount - overhead) * FAT_SECTOR_SIZE /
                                 (clusterBytes + fatBytesForBoth));
}

uint32_t SectorsFor(uint64_t bytes) {
    return static_cast<uint32_t>((bytes + FAT_SECTOR_SIZE - 1) / FAT_SECTOR_SIZE);
}

// A FAT needs an entry for every cluster plus the two reserved entries 0 and 1; sized for the
// clusters alone it comes up one entry short on some volumes (16 GiB among them), and the
// last cluster would have no entry.
uint64_t FatEntries(const FatLayout& layout) {
    return static_cast<uint64_t>(layout.clusterCount) + 2;
}

}  // namespace

void ComputeFatLayout(FatLayout& layout) {
    if (layout.clusterSize == 0) {
        layout.clusterSize =
            DefaultClusterSize(static_cast<uint64_t>(layout.sectorCount) * FAT_SECTOR_SIZE);
    }
    const uint32_t clusterBytes = layout.clusterSize * FAT_SECTOR_SIZE;

    layout.fatCount = 2;
    layout.reservedSectors = 2;
    layout.hiddenSectors = 0;
    layout.heads = 1;
    layout.sectorsPerTrack = 1;
    layout.rootEntries = 512;
    layout.media = 0xF8;
    layout.sectorSize = FAT_SECTOR_SIZE;
    layout.rootDirectorySize = 512 * 32;  // 512 entries of 32 bytes

    // 34 = 2 reserved + 32 root directory sectors. FAT12 costs 1.5 bytes per cluster and FAT,
    // so 3 bytes for both FATs.
    layout.fatType = 12;
    layout.clusterCount = EstimateClusters(layout.sectorCount, 34, clusterBytes, 3);
    layout.fatLength = SectorsFor((FatEntries(layout) * 3 + 1) / 2);

    if (layout.clusterCount >= 0xFF5) {
        layout.fatType = 16;
        layout.clusterCount = EstimateClusters(layout.sectorCount, 34, clusterBytes, 4);
        layout.fatLength = SectorsFor(FatEntries(layout) * 2);
    }
    if (layout.clusterCount >= 0xFFF5) {
        // The root directory becomes an ordinary cluster chain starting at cluster 2.
        layout.fatType = 32;
        layout.reservedSectors = 32;
        layout.rootDirectorySize = clusterBytes;
        layout.clusterCount = EstimateClusters(layout.sectorCount, 32, clusterBytes, 8);
        layout.fatLength = SectorsFor(FatEntries(layout) * 4);
    }

    if (layout.sectorCount < 65536 && layout.fatType != 32) {
        layout.totalSectors16 = static_cast<uint16_t>(layout.sectorCount);
        layout.totalSectors32 = 0;
    } else {
        layout.totalSectors16 = 0;
        layout.totalSectors32 = layout.sectorCount;
    }
}

bool FatLayoutFits(const FatLayout& layout) {
    const uint64_t systemSectors = uint64_t{layout.reservedSectors} +
                                   uint64_t{layout.fatCount} * layout.fatLength +
                                   layout.rootDirectorySize / FAT_SECTOR_SIZE;
    return layout.clusterCount != 0 && systemSectors < layout.sectorCount;
}

}  // namespace quvo
