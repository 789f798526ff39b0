#pragma once

#include "disk/StickLayout.h"

// The disk-information record in sector 1 with its backup in the disk's last sector.
namespace quvo {

// Sets the record's magic from `valid` (DISK_INFO_MAGIC, else 0), writes it over the first
// 64 bytes of sector 1 and the same sector to sector N - 1. True when both were written.
bool WriteDiskInfo(char letter, DiskInfoRecord& record, bool valid);

// Reads the record from sector 1, or else (sector 1 unreadable or not valid) from sector
// N - 1, in which case sector 1 is restored from it and the user is warned. True when a valid
// record was found.
bool CheckDiskInfo(char letter, DiskInfoRecord& record);

}  // namespace quvo
