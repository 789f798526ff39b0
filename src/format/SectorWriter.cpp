#include "format/SectorWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "crypto/VolumeCipher.h"
#include "format/FormatProgress.h"
#include "format/WriterThread.h"
#include "platform/RawDevice.h"

namespace quvo {
namespace {

constexpr auto kReportInterval = std::chrono::milliseconds(25);

}  // namespace

bool BeginSectorWrites(SectorWriteState& state, uint64_t firstSector) {
    if (!state.buffer.Allocate(WRITE_BUFFER_SIZE)) {
        errno = ENOMEM;
        return false;
    }
    state.firstSector = firstSector;
    state.sector = firstSector;
    state.bufferedBytes = 0;
    state.lastReport = std::chrono::steady_clock::now();
    return true;
}

namespace {

// Flushes a full buffer and reports progress at most every kReportInterval.
bool AfterQueued(int fd, SectorWriteState& state, VolumeCryptoContext* context) {
    if (state.bufferedBytes == WRITE_BUFFER_SIZE && !FlushSectors(fd, state, context)) {
        return false;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - state.lastReport > kReportInterval) {
        ReportProgress(static_cast<uint32_t>(state.sector - state.firstSector));
        state.lastReport = now;
    }
    return true;
}

}  // namespace

bool QueueSector(int fd, const uint8_t* sector, SectorWriteState& state,
                 VolumeCryptoContext* context) {
    std::memcpy(state.buffer.data() + state.bufferedBytes, sector, WRITER_SECTOR_SIZE);
    state.bufferedBytes += WRITER_SECTOR_SIZE;
    ++state.sector;
    return AfterQueued(fd, state, context);
}

bool QueueZeroSectors(int fd, uint64_t count, SectorWriteState& state,
                      VolumeCryptoContext* context) {
    while (count > 0) {
        // Up to the end of the buffer at most, so each full buffer is flushed as it fills.
        const uint64_t room = (WRITE_BUFFER_SIZE - state.bufferedBytes) / WRITER_SECTOR_SIZE;
        const uint64_t taken = std::min(count, room);
        std::memset(state.buffer.data() + state.bufferedBytes, 0, taken * WRITER_SECTOR_SIZE);
        state.bufferedBytes += taken * WRITER_SECTOR_SIZE;
        state.sector += taken;
        count -= taken;
        if (!AfterQueued(fd, state, context)) {
            return false;
        }
    }
    return true;
}

bool FlushSectors(int fd, SectorWriteState& state, VolumeCryptoContext* context) {
    if (state.bufferedBytes == 0) {
        return true;
    }
    const uint64_t count = state.bufferedBytes / WRITER_SECTOR_SIZE;
    const uint64_t first = state.sector - count;
    if (context != nullptr) {
        EncryptUnits(state.buffer.data(), first, count, *context);
    }
    const uint64_t offset = first * WRITER_SECTOR_SIZE;
    const bool written = WriterThreadRunning()
                             ? SubmitToWriterThread(fd, state.buffer, state.bufferedBytes, offset)
                             : WriteAllAt(fd, state.buffer.data(), state.bufferedBytes, offset);
    state.bufferedBytes = 0;
    return written;
}

bool WaitForSectorWrites() {
    return !WriterThreadRunning() || WaitForWriterThread();
}

}  // namespace quvo
