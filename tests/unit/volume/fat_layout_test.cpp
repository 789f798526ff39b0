#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "format/FatLayout.h"

namespace quvo {
namespace {

FatLayout Compute(uint32_t sectorCount, uint32_t clusterSize = 0) {
    FatLayout layout{};
    std::memcpy(layout.volumeLabel, "NO NAME    ", FAT_LABEL_LENGTH);
    layout.sectorCount = sectorCount;
    layout.clusterSize = clusterSize;
    ComputeFatLayout(layout);
    return layout;
}

struct LayoutCase {
    uint32_t sectors;
    uint32_t requestedClusterSize;  // 0: the default
    uint32_t clusterSize;
    uint32_t fatType;
    uint32_t clusterCount;
    uint32_t fatLength;
    uint16_t reserved;
    uint16_t total16;
    uint32_t total32;
};

// The sizes the stick's volumes and share partitions meet at the type changes.
TEST(FatLayoutTest, EdgeSizesGiveTheExpectedLayout) {
    const LayoutCase cases[] = {
        // 2 GiB: FAT32 with 4 KiB clusters.
        {4194304, 0, 8, 32, 523262, 4088, 32, 0, 4194304},
        // Exactly 32 MiB: the bound belongs to 2-sector clusters, and the count no longer
        // fits the 16-bit field.
        {65536, 0, 2, 16, 32623, 128, 2, 0, 65536},
        {20000, 0, 1, 16, 19811, 78, 2, 20000, 0},
        {2000, 0, 1, 12, 1954, 6, 2, 2000, 0},
        // A caller's cluster size is kept: (65536 - 34) × 512 / (2048 + 4).
        {65536, 4, 4, 16, 16343, 64, 2, 0, 65536},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.sectors) + " sectors");
        const FatLayout layout = Compute(c.sectors, c.requestedClusterSize);
        EXPECT_EQ(layout.clusterSize, c.clusterSize);
        EXPECT_EQ(layout.fatType, c.fatType);
        EXPECT_EQ(layout.clusterCount, c.clusterCount);
        EXPECT_EQ(layout.fatLength, c.fatLength);
        EXPECT_EQ(layout.reservedSectors, c.reserved);
        EXPECT_EQ(layout.totalSectors16, c.total16);
        EXPECT_EQ(layout.totalSectors32, c.total32);
        EXPECT_EQ(layout.rootDirectorySize, c.fatType == 32 ? c.clusterSize * 512 : 16384u);

        EXPECT_EQ(layout.sectorCount, c.sectors);
        EXPECT_EQ(layout.fatCount, 2u);
        EXPECT_EQ(layout.media, 0xF8u);
        EXPECT_EQ(layout.rootEntries, 512u);
        EXPECT_EQ(layout.sectorSize, 512u);
        EXPECT_EQ(layout.hiddenSectors, 0u);
        EXPECT_EQ(layout.heads, 1u);
        EXPECT_EQ(layout.sectorsPerTrack, 1u);
        EXPECT_EQ(std::string(layout.volumeLabel, FAT_LABEL_LENGTH), "NO NAME    ");
    }
}

TEST(FatLayoutTest, EveryClusterSizeBoundBelongsToTheLargerCluster) {
    struct Bound {
        const char* size;
        uint32_t sectors;  // first sector count at the bound
        uint32_t below;    // cluster size one sector below it
        uint32_t at;       // cluster size at it
    };
    const Bound bounds[] = {
        {"32 MiB", 65536, 1, 2},
        {"64 MiB", 131072, 2, 4},
        {"128 MiB", 262144, 4, 8},
        {"8 GiB", 16777216, 8, 16},
        {"16 GiB", 33554432, 16, 32},
        {"64 GiB", 134217728, 32, 64},
        {"256 GiB", 536870912, 64, 128},
        // 4 GiB is a bound of its own, with the cluster size of the range around it.
        {"4 GiB", 8388608, 8, 8},
    };
    for (const Bound& bound : bounds) {
        SCOPED_TRACE(bound.size);
        EXPECT_EQ(Compute(bound.sectors - 1).clusterSize, bound.below);
        EXPECT_EQ(Compute(bound.sectors).clusterSize, bound.at);
    }
    EXPECT_EQ(Compute(0xFFFFFFFF).clusterSize, 128u);  // the largest count a layout can hold
    EXPECT_EQ(Compute(1).clusterSize, 1u);
}

TEST(FatLayoutTest, TypeChangesAtTheirClusterCounts) {
    struct TypeBound {
        uint32_t sectors;
        uint32_t fatType;
    };
    // FAT12 → FAT16 from an estimate of 4085 clusters: (4143 - 34) × 512 / 515 = 4085.06,
    // while 4142 sectors give 4084.07. FAT16 → FAT32 from 65525 with 4 KiB clusters:
    // (524746 - 34) × 512 / 4100 = 65525.01, while 524745 sectors give 65524.9.
    const TypeBound bounds[] = {
        {4142, 12},
        {4143, 16},
        {524745, 16},
        {524746, 32},
    };
    for (const TypeBound& bound : bounds) {
        SCOPED_TRACE(std::to_string(bound.sectors) + " sectors");
        const FatLayout layout = Compute(bound.sectors);
        EXPECT_EQ(layout.fatType, bound.fatType);
        EXPECT_EQ(layout.reservedSectors, bound.fatType == 32 ? 32 : 2);
    }
}

TEST(FatLayoutTest, CountsBelowTheFixedOverheadGiveNoClusters) {
    for (uint32_t sectors : {0u, 1u, 34u}) {
        SCOPED_TRACE(sectors);
        const FatLayout layout = Compute(sectors);
        EXPECT_EQ(layout.fatType, 12u);
        EXPECT_EQ(layout.clusterCount, 0u);
        EXPECT_EQ(layout.fatLength, 1u);  // room for the two reserved entries
        EXPECT_EQ(layout.totalSectors16, sectors);
    }
}

// Clusters that really fit behind the FATs (and the FAT12/16 root directory) must each have a
// FAT entry, besides the two reserved ones; checkers refuse the volume otherwise.
TEST(FatLayoutTest, EveryClusterHasAFatEntry) {
    const uint32_t sizes[] = {2000,     4142,      20000,     65536,     524745,     524746,
                              1234567,  4194304,   8388608,   16777216,  33554432,   67108864,
                              75497472, 134217728, 268435456, 536870912, 4294967295u};
    for (uint32_t sectors : sizes) {
        SCOPED_TRACE(std::to_string(sectors) + " sectors");
        const FatLayout layout = Compute(sectors);
        const uint64_t rootSectors = layout.fatType == 32 ? 0 : 32;
        const uint64_t used = layout.reservedSectors + 2ull * layout.fatLength + rootSectors;
        ASSERT_LT(used, sectors);
        const uint64_t clusters = (sectors - used) / layout.clusterSize;
        const uint64_t entries = static_cast<uint64_t>(layout.fatLength) * 512 * 8 / layout.fatType;
        EXPECT_GE(entries, clusters + 2);
    }
}

}  // namespace
}  // namespace quvo
