#pragma once

#include <cstdint>

#include "crypto/VolumeCryptoContext.h"
#include "format/FatLayout.h"

namespace quvo {

// Writes the FAT file system of `layout` (computed by ComputeFatLayout) on `fd`, the whole
// disk or an image, from the absolute sector `firstSector` on: boot sector(s), FSInfo, the
// FATs and an empty root directory; with `quick` false the data area is zeroed too. With a
// context every sector is encrypted with its absolute sector number as data unit. Sectors go
// through the sector writer, so through the writer thread when it runs, and progress is
// reported. Unless `layout.fixedSerial` is set, the volume serial is drawn from the random
// pool (which must be started) into `layout.volumeSerial`.
//
// VS_OK; VS_SYSTEM_ERROR for a failed write (errno kept) or a volume too small for its file
// system and one cluster (ENOSPC, nothing written); VS_NO_MEMORY for the write buffer;
// VS_SEEK_FAILED when `fd` cannot be positioned at firstSector × 512 (errno kept);
// VS_WEAK_KEY when the pool gives no serial. Nothing is written on the last three.
int WriteFatFileSystem(uint64_t firstSector, FatLayout& layout, int fd,
                       VolumeCryptoContext* context, bool quick);

}  // namespace quvo
