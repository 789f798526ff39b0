#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A FAT file system laid out by the FAT formatter's estimate arithmetic, written here from
// that description alone (not by calling the project's formatter), so the reader can be
// checked against layouts that other programs following it make.
namespace quvo::test {

struct IndependentFatLayout {
    uint32_t sectorCount = 0;
    uint32_t sectorsPerCluster = 0;
    int fatType = 0;
    uint32_t estimatedClusters = 0;  // the arithmetic's estimate, also FSInfo's free count base
    uint32_t fatSectors = 0;         // per FAT
    uint32_t reservedSectors = 0;
    uint32_t rootSectors = 0;  // FAT12/16; FAT32's root is cluster 2
    uint64_t firstDataSector = 0;
    uint64_t regionClusters = 0;  // whole clusters behind the root directory
    uint64_t fatClusters = 0;     // clusters the FAT has entries for, the two reserved left out

    // What a reader may use: the region's clusters, cut to the FAT's entries.
    uint64_t UsableClusters() const {
        return regionClusters < fatClusters ? regionClusters : fatClusters;
    }
    bool FatShort() const { return regionClusters > fatClusters; }
};

IndependentFatLayout ComputeIndependentLayout(uint32_t sectorCount);

// Sectors 0 up to the end of the empty root directory (FAT32: of cluster 2) of a freshly
// formatted volume: boot sector, FSInfo and backup on FAT32, two FATs, the root directory.
// Label "NO NAME", serial `serial`; `hiddenSectors`, `heads`, `sectorsPerTrack` as given.
std::vector<uint8_t> IndependentFatMetadata(const IndependentFatLayout& layout,
                                            uint32_t serial = 0x5EED0001,
                                            uint32_t hiddenSectors = 0, uint16_t heads = 1,
                                            uint16_t sectorsPerTrack = 1);

// Writes the metadata of a volume of `sectorCount` sectors at byte `offset` of the file
// `path` (which must be long enough). False on any failure.
bool WriteIndependentFat(const std::string& path, uint64_t offset,
                         const IndependentFatLayout& layout);

// Whether a test that needs an outside tool may skip without it: not when CI is set, where
// the setup script installs every tool.
bool MaySkipForMissingTool();

}  // namespace quvo::test
