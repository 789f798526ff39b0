/*
 * Works out and writes the metadata of an empty FAT12, FAT16 or FAT32 volume without using the
 * project's formatter. ComputeIndependentLayout() picks the cluster size and type and derives the
 * region sizes; IndependentFatMetadata() turns that layout into bytes, and WriteIndependentFat()
 * puts them into an existing file. The layout must come from the first step, since the later ones
 * use its numbers unchecked. Sectors are 512 bytes throughout.
 */
#include "IndependentFat.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace quvo::test {
namespace {

// Stores the low 16 bits in little-endian order, byte by byte, so neither the host's byte order
// nor an odd address matters.
void Put16(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void Put32(uint8_t* at, uint32_t value) {
    Put16(at, value & 0xFFFF);
    Put16(at + 2, value >> 16);
}

// Sectors per cluster by volume size, first match, every bound included.
uint32_t DefaultClusterSize(uint64_t bytes) {
    constexpr uint64_t kMiB = 1ull << 20;
    constexpr uint64_t kGiB = 1ull << 30;
    const struct {
        uint64_t atLeast;
        uint32_t sectors;
    } steps[] = {{256 * kGiB, 128}, {64 * kGiB, 64}, {16 * kGiB, 32}, {8 * kGiB, 16},
                 {4 * kGiB, 8},     {128 * kMiB, 8}, {64 * kMiB, 4},  {32 * kMiB, 2}};
    // The steps run from large to small, so the first match is the largest bound reached: 100 MiB
    // misses 128 MiB, matches 64 MiB and gives 4 sectors per cluster.
    for (const auto& step : steps) {
        if (bytes >= step.atLeast) {
            return step.sectors;
        }
    }
    return 1;
}

}  // namespace

// Finds the type by trial: the cluster count is worked out for FAT12, then for FAT16 if it reaches
// 4085, then for FAT32 if the FAT16 count reaches 65525. A volume of 131072 sectors has 4 sectors
// per cluster, ends as FAT16 with 32695 clusters and 128 sectors per FAT, and its data starts at
// sector 290. The subtractions are unsigned, so `sectorCount` must be larger than the reserved,
// FAT and root sectors together.
IndependentFatLayout ComputeIndependentLayout(uint32_t sectorCount) {
    IndependentFatLayout l;
    l.sectorCount = sectorCount;
    l.sectorsPerCluster = DefaultClusterSize(uint64_t{sectorCount} * 512);
    const uint64_t clusterBytes = uint64_t{l.sectorsPerCluster} * 512;
    // FAT12: 2 reserved + 32 root sectors; two FATs at 1.5 bytes per cluster.
    l.fatType = 12;
    l.reservedSectors = 2;
    l.rootSectors = 32;
    // Each cluster costs its own bytes plus its entries in both FATs, 2 * 1.5 = 3 bytes here, 4
    // for FAT16 and 8 for FAT32.
    uint64_t count = (uint64_t{sectorCount} - 34) * 512 / (clusterBytes + 3);
    // Rounds half a byte up: 3 clusters need 4.5 bytes and get 5.
    uint64_t fatBytes = (count * 3 + 1) / 2;
    if (count >= 4085) {
        l.fatType = 16;
        count = (uint64_t{sectorCount} - 34) * 512 / (clusterBytes + 4);
        fatBytes = count * 2;
        if (count >= 65525) {
            l.fatType = 32;
            l.reservedSectors = 32;
            l.rootSectors = 0;
            count = (uint64_t{sectorCount} - 32) * 512 / (clusterBytes + 8);
            fatBytes = count * 4;
        }
    }
    l.estimatedClusters = static_cast<uint32_t>(count);
    l.fatSectors = static_cast<uint32_t>((fatBytes + 511) / 512);
    l.firstDataSector = l.reservedSectors + 2ull * l.fatSectors + l.rootSectors;
    l.regionClusters = (sectorCount - l.firstDataSector) / l.sectorsPerCluster;
    // The FAT was sized for the estimate without adding the two reserved entries, so it can cover
    // fewer clusters than the region has. An estimate of 32768 on FAT16 fills 128 sectors exactly,
    // which leaves entries for 32766 clusters.
    l.fatClusters = uint64_t{l.fatSectors} * 512 * 8 / static_cast<uint64_t>(l.fatType) - 2;
    return l;
}

std::vector<uint8_t> IndependentFatMetadata(const IndependentFatLayout& l, uint32_t serial,
                                            uint32_t hiddenSectors, uint16_t heads,
                                            uint16_t sectorsPerTrack) {
    const bool fat32 = l.fatType == 32;
    // On FAT12 and FAT16 the root directory lies before the first data sector and is already
    // counted; on FAT32 it is the first data cluster and has to be added.
    const uint64_t sectors = l.firstDataSector + (fat32 ? l.sectorsPerCluster : 0);
    // The zeros stand for free FAT entries and an empty root directory, so only the other fields
    // are filled in below.
    std::vector<uint8_t> bytes(sectors * 512, 0);
    uint8_t* boot = bytes.data();
    std::memcpy(boot, "\xEB\x3C\x90MSDOS5.0", 11);
    Put16(boot + 11, 512);
    boot[13] = static_cast<uint8_t>(l.sectorsPerCluster);
    Put16(boot + 14, l.reservedSectors);
    boot[16] = 2;
    // 512 entries of 32 bytes take the 32 root sectors of the layout; the two must agree.
    Put16(boot + 17, fat32 ? 0 : 512);
    // The 16-bit sector count holds at most 65535. Larger volumes, and every FAT32 volume, store 0
    // there and use the 32-bit field at 32.
    const bool small = l.sectorCount < 65536 && !fat32;
    Put16(boot + 19, small ? l.sectorCount : 0);
    boot[21] = 0xF8;
    Put16(boot + 22, fat32 ? 0 : l.fatSectors);
    Put16(boot + 24, sectorsPerTrack);
    Put16(boot + 26, heads);
    Put32(boot + 28, hiddenSectors);
    Put32(boot + 32, small ? 0 : l.sectorCount);
    // FAT32 inserts 28 bytes of its own fields, so the signature, serial, label and type name move
    // from 38, 39, 43 and 54 to 66, 67, 71 and 82.
    size_t base = 36;
    if (fat32) {
        Put32(boot + 36, l.fatSectors);
        Put32(boot + 44, 2);  // root directory cluster
        Put16(boot + 48, 1);  // FSInfo
        Put16(boot + 50, 6);  // backup boot sector
        base = 64;
    }
    boot[base + 2] = 0x29;
    Put32(boot + base + 3, serial);
    std::memcpy(boot + base + 7, "NO NAME    ", 11);
    std::memcpy(boot + base + 18,
                fat32             ? "FAT32   "
                : l.fatType == 16 ? "FAT16   "
                                  : "FAT12   ",
                8);
    boot[510] = 0x55;
    boot[511] = 0xAA;
    if (fat32) {
        uint8_t* info = bytes.data() + 512;
        std::memcpy(info, "RRaA", 4);
        std::memcpy(info + 484, "rrAa", 4);
        // The estimate less the root directory's cluster: more than a short FAT can give.
        Put32(info + 488, l.estimatedClusters - 1);
        Put32(info + 492, 2);
        info[510] = 0x55;
        info[511] = 0xAA;
        for (int sector = 2; sector <= 5; ++sector) {
            bytes[sector * 512 + 510] = 0x55;
            bytes[sector * 512 + 511] = 0xAA;
        }
        // Copies the boot sector and FSInfo to sectors 6 and 7, so it has to come after both are
        // complete.
        std::memcpy(bytes.data() + 6 * 512, bytes.data(), 1024);
    }
    // Entries 0 and 1 are reserved and carry the media byte 0xF8 and end marks. FAT32 gets a third
    // entry, the end mark that makes cluster 2 a root directory of one cluster. FAT12's two
    // entries take three bytes; the fourth is zero and changes nothing.
    for (uint32_t copy = 0; copy < 2; ++copy) {
        uint8_t* fat = bytes.data() + (l.reservedSectors + uint64_t{copy} * l.fatSectors) * 512;
        const uint8_t start12[] = {0xF8, 0xFF, 0xFF, 0x00};
        const uint8_t start16[] = {0xF8, 0xFF, 0xFF, 0xFF};
        const uint8_t start32[] = {0xF8, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF,
                                   0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F};
        if (fat32) {
            std::memcpy(fat, start32, sizeof start32);
        } else {
            std::memcpy(fat, l.fatType == 16 ? start16 : start12, 4);
        }
    }
    return bytes;
}

// Opens without creating or truncating, so the file must exist and the bytes around the metadata
// stay. A short write counts as failure, and the descriptor is closed either way.
bool WriteIndependentFat(const std::string& path, uint64_t offset,
                         const IndependentFatLayout& layout) {
    const std::vector<uint8_t> bytes = IndependentFatMetadata(layout);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool ok = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) ==
                    static_cast<ssize_t>(bytes.size());
    return ::close(fd) == 0 && ok;
}

bool MaySkipForMissingTool() {
    const char* ci = std::getenv("CI");
    return ci == nullptr || *ci == '\0';
}

}  // namespace quvo::test
