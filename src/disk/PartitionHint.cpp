/*
 * Checks that sector 0 holds a share entry of the expected type and first sector, then computes
 * from its size where the encrypt area would start. `hint` is written only once every check has
 * passed.
 */
#include "disk/PartitionHint.h"

#include "disk/Partition.h"
#include "disk/SectorIo.h"
#include "disk/StickLayout.h"
#include "disk/UsbDisk.h"

namespace quvo {
namespace {

constexpr uint8_t kShareType = 0x06;

}  // namespace

bool ReadPartitionHint(char letter, PartitionHint& hint) {
    uint8_t sector[STICK_SECTOR_SIZE];
    uint64_t diskSize = 0;
    ShareEntry entry;
    if (!ReadSectors(letter, 0, 1, sector) || !GetDiskTotalSize(letter, diskSize) ||
        !ReadShareEntry(sector, entry) || entry.type != kShareType ||
        entry.firstSector != SHARE_FIRST_SECTOR) {
        return false;
    }
    // Widened before multiplying: 8,388,608 sectors of 512 bytes are 4 GiB, one more than 32 bits
    // can hold.
    const uint64_t shareSize = uint64_t{entry.sectorCount} * STICK_SECTOR_SIZE;
    const uint64_t implied = EncryptAreaStart(shareSize);
    if (shareSize == 0 || implied >= diskSize) {
        return false;
    }
    hint.areaStart = implied;
    hint.shareEnd = uint64_t{SHARE_FIRST_SECTOR} * STICK_SECTOR_SIZE + shareSize;
    return true;
}

bool ImpliedEncryptAreaStart(char letter, uint64_t& start) {
    PartitionHint hint;
    if (!ReadPartitionHint(letter, hint)) {
        return false;
    }
    start = hint.areaStart;
    return true;
}

}  // namespace quvo
