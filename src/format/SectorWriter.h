#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "crypto/VolumeCryptoContext.h"
#include "format/WriteBuffer.h"

// Sectors of a format run on their way to the disk: collected in a 10 MiB buffer, encrypted
// there when the run has a context, and written in one piece, through the writer thread when
// it runs (WriterThread.h), else directly.
namespace quvo {

constexpr size_t WRITE_BUFFER_SIZE = 10485760;
constexpr size_t WRITER_SECTOR_SIZE = 512;

struct SectorWriteState {
    WriteBuffer buffer;        // WRITE_BUFFER_SIZE bytes during a run
    uint64_t firstSector = 0;  // absolute sector where the run began; progress counts from it
    uint64_t sector = 0;       // absolute sector of the next sector to queue
    size_t bufferedBytes = 0;
    std::chrono::steady_clock::time_point lastReport;
};

// Allocates the buffer and numbers the next sector `firstSector`. False (errno ENOMEM) when
// the memory cannot be had.
bool BeginSectorWrites(SectorWriteState& state, uint64_t firstSector);

// Appends one 512-byte sector, flushes a full buffer and reports progress at most every
// 25 ms. False with errno when a flush failed.
bool QueueSector(int fd, const uint8_t* sector, SectorWriteState& state,
                 VolumeCryptoContext* context);
// Appends `count` zero sectors, as that many QueueSector calls would.
bool QueueZeroSectors(int fd, uint64_t count, SectorWriteState& state,
                      VolumeCryptoContext* context);
// Encrypts the buffered sectors with `context` (data unit = absolute sector number) unless it
// is null, and writes them or hands them to the writer thread. False with errno on failure.
bool FlushSectors(int fd, SectorWriteState& state, VolumeCryptoContext* context);
// Returns once everything flushed so far is on the device (only the writer thread can still
// have a write in flight). False with errno when that write failed.
bool WaitForSectorWrites();

}  // namespace quvo
