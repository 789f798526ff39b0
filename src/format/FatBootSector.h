#pragma once

#include <cstdint>

#include "format/FatLayout.h"

// The sectors at the start of a FAT file system: the boot sector with its parameter block and,
// for FAT32, the FSInfo sector.
namespace quvo {

// FAT32 places its FSInfo sector and the backup boot sector at these reserved sectors.
constexpr uint16_t FAT32_FSINFO_SECTOR = 1;
constexpr uint16_t FAT32_BACKUP_BOOT_SECTOR = 6;
constexpr uint32_t FAT32_ROOT_CLUSTER = 2;

// Writes the 512-byte boot sector of `layout` into `sector`, with `layout.volumeSerial` as the
// volume serial number.
void BuildFatBootSector(const FatLayout& layout, uint8_t* sector);

// Writes the 512-byte FAT32 FSInfo sector into `sector`: the free-cluster count (everything
// but the root directory's cluster) and the next-free hint.
void BuildFsInfoSector(uint8_t* sector, const FatLayout& layout);

}  // namespace quvo
