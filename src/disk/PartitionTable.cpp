#include <cerrno>
#include <cstring>

#include "disk/Partition.h"
#include "disk/SectorIo.h"
#include "disk/StickLayout.h"
#include "log/Log.h"
#include "platform/ByteOrder.h"

namespace quvo {
namespace {

constexpr size_t kFirstEntry = 446;
constexpr uint8_t kFat16PartitionType = 0x06;

}  // namespace

bool ReadShareEntry(const uint8_t* sector, ShareEntry& entry) {
    const uint8_t* first = sector + kFirstEntry;
    if (sector[510] != 0x55 || sector[511] != 0xAA || first[4] == 0) {
        return false;
    }
    entry.type = first[4];
    entry.firstSector = ReadLittleEndian<uint32_t>(first + 8);
    entry.sectorCount = ReadLittleEndian<uint32_t>(first + 12);
    return true;
}

bool WritePartitionTable(const RawHandle& disk, uint64_t shareSize) {
    // Sector 0 is built here in full rather than by a create-disk request: no boot code,
    // disk signature 0, one entry, the boot signature. Read first so that a disk that cannot
    // even be read is not written.
    uint8_t sector[STICK_SECTOR_SIZE];
    if (!ReadSectorsFromHandle(disk, 0, 1, sector)) {
        LogAt(LOG_ERROR, "Read first sec data error");
        return false;
    }
    std::memset(sector, 0, sizeof sector);

    DiskGeometry geometry;
    if (!QueryGeometry(disk, geometry)) {
        geometry.bytesPerSector = STICK_SECTOR_SIZE;
    }
    uint8_t* entry = sector + kFirstEntry;
    // Type 6 whatever FAT variant the formatter picks; the first and last CHS stay 0.
    entry[4] = kFat16PartitionType;
    WriteLittleEndian<uint32_t>(entry + 8, SHARE_FIRST_SECTOR);
    WriteLittleEndian<uint32_t>(entry + 12,
                                static_cast<uint32_t>(shareSize / geometry.bytesPerSector));
    sector[510] = 0x55;
    sector[511] = 0xAA;

    if (!WriteSectorsToHandle(disk, 0, 1, sector)) {
        LogAt(LOG_ERROR, "Write sector error");
        return false;
    }
    RereadPartitionTable(disk);
    return true;
}

}  // namespace quvo
