#include "format/FatBootSector.h"

#include <cstring>

#include "platform/ByteOrder.h"

namespace quvo {
namespace {

constexpr uint8_t kJump[3] = {0xEB, 0x3C, 0x90};
constexpr char kOemName[8] = {'M', 'S', 'D', 'O', 'S', '5', '.', '0'};

// Extended parameter block: right after the common block for FAT12/16, after the FAT32
// block for FAT32.
constexpr size_t kExtendedBaseFat16 = 36;
constexpr size_t kExtendedBaseFat32 = 64;

// Where a FAT32 driver starts looking for a free cluster.
constexpr uint32_t kNextFreeHint = 2;

void PutBytes(uint8_t* sector, size_t offset, const void* bytes, size_t size) {
    std::memcpy(sector + offset, bytes, size);
}

}  // namespace

void BuildFatBootSector(const FatLayout& layout, uint8_t* sector) {
    std::memset(sector, 0, FAT_SECTOR_SIZE);
    const bool fat32 = layout.fatType == 32;

    // Common parameter block.
    PutBytes(sector, 0, kJump, sizeof kJump);                          // 0   3 jump
    PutBytes(sector, 3, kOemName, sizeof kOemName);                    // 3   8 OEM name
    WriteLittleEndian<uint16_t>(sector + 11, layout.sectorSize);       // 11  2 bytes/sector
    sector[13] = static_cast<uint8_t>(layout.clusterSize);             // 13  1 sectors/cluster
    WriteLittleEndian<uint16_t>(sector + 14, layout.reservedSectors);  // 14  2 reserved
    sector[16] = static_cast<uint8_t>(layout.fatCount);                // 16  1 FATs
    WriteLittleEndian<uint16_t>(sector + 17, fat32 ? 0 : layout.rootEntries);  // 17 2 root entries
    WriteLittleEndian<uint16_t>(sector + 19, layout.totalSectors16);         // 19  2 total (16-bit)
    sector[21] = static_cast<uint8_t>(layout.media);                         // 21  1 media
    WriteLittleEndian<uint16_t>(sector + 22, fat32 ? 0 : layout.fatLength);  // 22  2 FAT length
    WriteLittleEndian<uint16_t>(sector + 24, layout.sectorsPerTrack);        // 24  2 sectors/track
    WriteLittleEndian<uint16_t>(sector + 26, layout.heads);                  // 26  2 heads
    WriteLittleEndian<uint32_t>(sector + 28, layout.hiddenSectors);          // 28  4 hidden
    WriteLittleEndian<uint32_t>(sector + 32, layout.totalSectors32);         // 32  4 total (32-bit)

    size_t base = kExtendedBaseFat16;
    if (fat32) {
        WriteLittleEndian<uint32_t>(sector + 36, layout.fatLength);     // 36  4 FAT length
        WriteLittleEndian<uint16_t>(sector + 40, 0);                    // 40  2 flags: mirrored
        WriteLittleEndian<uint16_t>(sector + 42, 0);                    // 42  2 version 0.0
        WriteLittleEndian<uint32_t>(sector + 44, FAT32_ROOT_CLUSTER);   // 44  4 root cluster
        WriteLittleEndian<uint16_t>(sector + 48, FAT32_FSINFO_SECTOR);  // 48  2 FSInfo
        WriteLittleEndian<uint16_t>(sector + 50, FAT32_BACKUP_BOOT_SECTOR);  // 50 2 backup boot
        // 52 12 reserved, left zero
        base = kExtendedBaseFat32;
    }

    // Extended parameter block.
    sector[base + 0] = 0x00;  // +0  1 drive number
    sector[base + 1] = 0;     // +1  1 reserved
    sector[base + 2] = 0x29;  // +2  1 extended signature
    WriteLittleEndian<uint32_t>(sector + base + 3, layout.volumeSerial);  // +3 4 serial number
    PutBytes(sector, base + 7, layout.volumeLabel, FAT_LABEL_LENGTH);     // +7  11 label
    const char* type = fat32 ? "FAT32   " : layout.fatType == 16 ? "FAT16   " : "FAT12   ";
    PutBytes(sector, base + 18, type, 8);  // +18 8 type text

    // No boot code: zeros up to the signature.
    sector[510] = 0x55;  // 510 2 boot signature
    sector[511] = 0xAA;
}

void BuildFsInfoSector(uint8_t* sector, const FatLayout& layout) {
    std::memset(sector, 0, FAT_SECTOR_SIZE);
    const uint32_t rootClusters = layout.rootDirectorySize / FAT_SECTOR_SIZE / layout.clusterSize;

    PutBytes(sector, 0, "RRaA", 4);                                                 // 0   4 lead
    PutBytes(sector, 484, "rrAa", 4);                                               // 484 4 struct
    WriteLittleEndian<uint32_t>(sector + 488, layout.clusterCount - rootClusters);  // 488 4 free
    WriteLittleEndian<uint32_t>(sector + 492, kNextFreeHint);  // 492 4 next-free hint
    // 508 4 trail signature 00 00 55 AA
    sector[510] = 0x55;
    sector[511] = 0xAA;
}

}  // namespace quvo
