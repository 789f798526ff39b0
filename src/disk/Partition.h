#pragma once

#include <cstdint>

#include "platform/RawDevice.h"

// Rewriting the stick's structure: one FAT share partition from sector 63 (see StickLayout.h).
namespace quvo {

// The share partition's label: "引导盘" in the GBK code page, then five blanks.
extern const uint8_t SHARE_VOLUME_LABEL[11];

// Repartitions the stick of `letter` as one share partition of `shareSize` bytes and formats
// it (nothing is formatted for 0). The share volume must be unmounted first: a busy one
// fails with EBUSY before anything is written. False with errno telling the cause.
// Called on the format worker or the UI thread.
bool ForDisk(char letter, uint64_t shareSize);
// How far a ForDisk got on the stick: whether a failure left it as it was.
enum class ForDiskStage { NothingWritten, TableWritten, FormatBegun };
bool ForDisk(char letter, uint64_t shareSize, ForDiskStage& reached);

// Writes sector 0 on the open disk: no boot code, one entry of type 6 from sector 63 with
// shareSize / sector size sectors, the boot signature.
bool WritePartitionTable(const RawHandle& disk, uint64_t shareSize);

// Partition entry 1 of a sector 0: where the share partition is, as the table says now.
struct ShareEntry {
    uint8_t type = 0;
    uint32_t firstSector = 0;
    uint32_t sectorCount = 0;
};
// False when the sector has no boot signature or entry 1 is empty.
bool ReadShareEntry(const uint8_t* sector, ShareEntry& entry);

// Formats a FAT file system of `size` bytes at byte `startOffset` of the open whole-disk
// handle, quick, with the 11 label bytes or "NO NAME    " for nullptr. 0 on success, the
// formatter's error code, or -1 when the random pool cannot start. errno is kept on failure.
int FormatShareFat(const RawHandle& disk, uint64_t startOffset, uint64_t size,
                   const uint8_t* label);

}  // namespace quvo
