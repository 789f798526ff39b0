#pragma once

#include <cstdint>

#include "platform/RawDevice.h"

// Opening, locking and dismounting the share volume, and whole-sector reads and writes on the
// stick's physical disk by sector number. Used for the partition table, the disk-information
// record, the settings block and single header candidates, never for bulk data. Every call
// opens its own handles and closes them on every path. Buffers hold count x 512 bytes. A write
// returns success only once its sectors are on the device (synced).
//
// Called from the UI thread and from the format worker; no shared state.
namespace quvo {

// The share volume of `letter`, read-write for removable and fixed drives, read-only for a
// CD-ROM; an invalid handle otherwise.
RawHandle OpenVolume(char letter);
// Flushes the volume and asks for its exclusive lock up to 20 times, 400 ms apart. Always
// true: a refused lock is not an error.
bool LockVolume(const RawHandle& volume);
// Unmounts the volume's file system; false (errno set) when it is busy.
bool DismountVolume(const RawHandle& volume);

bool ReadSectorsFromHandle(const RawHandle& disk, uint32_t sector, uint16_t count, uint8_t* buffer);
bool WriteSectorsToHandle(const RawHandle& disk, uint32_t sector, uint16_t count,
                          const uint8_t* buffer);

// The same on the disk of `letter`, opened for this one call; false for letter 0.
bool ReadSectors(char letter, uint32_t sector, uint16_t count, uint8_t* buffer);
bool WriteSectors(char letter, uint32_t sector, uint16_t count, const uint8_t* buffer);

// The layout counts sectors of 512 bytes, and so do the transfers above: a disk with other
// logical sectors is refused before anything is written to it. False (errno ENOTSUP, logged)
// for any other size.
bool IsLayoutSectorSize(uint32_t bytesPerSector);
// The same for the disk of `letter`; true when the disk cannot be opened or asked, since the
// transfers that follow then fail by themselves.
bool StickSectorSizeSupported(char letter);

}  // namespace quvo
