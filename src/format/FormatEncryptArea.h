#pragma once

#include <cstdint>
#include <string>

#include "protocol/VolumePassword.h"

// Turning a region of the stick's disk into a new encrypted volume: primary header, data area
// (FAT through the project's formatter, NTFS through the system's formatter on a temporary
// mount), backup header and the reserved header areas.
namespace quvo {

enum : int { FS_NONE = 0, FS_FAT = 1, FS_NTFS = 2 };

class PreparedHeaders;

struct FormatParams {
    int device = 1;  // 1: the path is a disk device; 0: a file container (never used here)
    int hidden = 0;
    std::string path;         // "\Device\Harddisk<n>\Partition0"
    uint64_t volumeSize = 0;  // bytes, both header groups included
    uint64_t hiddenHostSize = 0;
    int algorithm = 1;
    int prf = 1;
    uint32_t headerFlags = 0;
    int fileSystem = FS_FAT;
    uint32_t clusterSize = 0;  // sectors per cluster; 0 = default
    int sparse = 0;
    int quickFormat = 1;
    uint32_t* realClusterSize = nullptr;  // out: FAT cluster size in bytes
    const VolumePassword* password = nullptr;
    uint64_t headerOffset = 0;  // H
    // Headers started ahead for this volume (PreparedHeaders.h); null: they are built here,
    // the backup's alongside the data area.
    PreparedHeaders* prepared = nullptr;
};

// VS_OK or a status of the volume engine; on failure errno is what the failing call left.
// VS_REPORTED means the user has already seen a message. The random pool must be running.
int FormatEncryptArea(const FormatParams& params);

// Positions at the first data sector, reports progress for the data area and writes nothing
// of it (quick format; the NTFS formatter writes what it needs through the mounted drive).
int FormatDataArea(uint64_t firstSector, uint64_t sectorCount, int fd, bool quick);

// First drive number from 3 (D) to 25 (Z) that is not in the logical-drive mask, else -1;
// LastFreeDrive searches from 25 down to 3.
int FirstFreeDrive();
int LastFreeDrive();

// The engine's own message table is never loaded: a key's text is the key wrapped as
// "[?]KEY[?]".
std::string KeyText(const char* key);

}  // namespace quvo
