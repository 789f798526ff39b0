#pragma once

#include <cstdint>

// The shape of a FAT file system of a given size: type, cluster size, FAT length and the
// boot-sector values that follow from them.
namespace quvo {

constexpr uint32_t FAT_SECTOR_SIZE = 512;
constexpr uint32_t FAT_LABEL_LENGTH = 11;

// The caller fills the label, the sector count and the cluster size, then ComputeFatLayout
// the rest; afterwards the caller may override hidden sectors, heads and sectors per track
// (the share partition gives its own geometry). Value-initialise it: the serial fields below
// must not hold garbage.
struct FatLayout {
    char volumeLabel[FAT_LABEL_LENGTH] = {};  // blank-padded, no terminator
    uint32_t sectorCount = 0;                 // sectors of the file system
    uint32_t clusterSize = 0;                 // sectors per cluster; 0 asks for the default
    uint32_t clusterCount = 0;                // estimated, before the FATs are subtracted exactly
    uint32_t rootDirectorySize = 0;           // bytes
    uint32_t fatType = 0;                     // 12, 16 or 32
    uint32_t fatCount = 0;
    uint32_t media = 0;
    uint32_t fatLength = 0;  // sectors per FAT
    uint32_t rootEntries = 0;
    uint32_t sectorSize = 0;
    uint32_t hiddenSectors = 0;  // sectors in front of the file system on its disk
    uint16_t reservedSectors = 0;
    uint16_t totalSectors16 = 0;  // the count when it fits and the type is not FAT32, else 0
    uint32_t totalSectors32 = 0;  // the count otherwise, else 0
    uint32_t heads = 0;
    uint32_t sectorsPerTrack = 0;

    // Not set by ComputeFatLayout. WriteFatFileSystem draws the serial from the random pool
    // into `volumeSerial` unless `fixedSerial` asks it to keep the one given (byte-exact
    // golden images and comparisons of two formats).
    bool fixedSerial = false;
    uint32_t volumeSerial = 0;
};

// Fills everything after the first three fields from them; never fails. Sector counts below
// the fixed overhead of 34 sectors give a cluster count of 0.
void ComputeFatLayout(FatLayout& layout);

// True when the computed layout's boot area, FATs and root directory leave room for at least
// one cluster within its sector count; a formatter must not write a layout that does not.
bool FatLayoutFits(const FatLayout& layout);

}  // namespace quvo
