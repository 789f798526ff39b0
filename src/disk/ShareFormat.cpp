#include <cstring>

#include "disk/Partition.h"
#include "disk/StickLayout.h"
#include "format/FatFormatter.h"
#include "format/FatLayout.h"
#include "pool/RandomPool.h"

namespace quvo {

int FormatShareFat(const RawHandle& disk, uint64_t startOffset, uint64_t size,
                   const uint8_t* label) {
    FatLayout layout{};
    if (label != nullptr) {
        std::memcpy(layout.volumeLabel, label, FAT_LABEL_LENGTH);
    } else {
        std::memcpy(layout.volumeLabel, "NO NAME    ", FAT_LABEL_LENGTH);
    }
    layout.sectorCount = static_cast<uint32_t>(size / STICK_SECTOR_SIZE);
    layout.clusterSize = 0;
    ComputeFatLayout(layout);
    // The share partition keeps the geometry every system expects of a stick.
    layout.heads = 255;
    layout.hiddenSectors = static_cast<uint32_t>(startOffset / STICK_SECTOR_SIZE);
    layout.sectorsPerTrack = 63;

    if (PoolStart() != 0) {
        return -1;
    }
    // The formatter positions the descriptor itself, so the handle is the whole disk. Its
    // errno on failure reaches the caller untouched.
    return WriteFatFileSystem(startOffset / STICK_SECTOR_SIZE, layout, disk.fd(), nullptr, true);
}

}  // namespace quvo
