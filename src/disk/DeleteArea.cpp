#include "disk/DeleteArea.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "disk/DiskInfo.h"
#include "disk/Partition.h"
#include "disk/SectorIo.h"
#include "disk/StickLayout.h"
#include "disk/UsbDisk.h"
#include "log/Log.h"
#include "platform/VolumeControl.h"

namespace quvo {
namespace {

// The sectors a deletion changes before the format: the table and both record copies.
class KeptSectors {
  public:
    uint32_t last = 0;
    uint8_t table[STICK_SECTOR_SIZE];
    uint8_t record[STICK_SECTOR_SIZE];
    uint8_t recordCopy[STICK_SECTOR_SIZE];

    bool Read(char letter, uint64_t diskSize) {
        const uint64_t sectors = diskSize / STICK_SECTOR_SIZE;
        if (sectors < 2 || sectors - 1 > UINT32_MAX) {
            errno = EINVAL;
            return false;
        }
        last = static_cast<uint32_t>(sectors - 1);
        return ReadSectors(letter, 0, 1, table) &&
               ReadSectors(letter, DISK_INFO_SECTOR, 1, record) &&
               ReadSectors(letter, last, 1, recordCopy);
    }
    // Writes back what differs from the kept sectors; true when the stick then holds them.
    bool Restore(char letter, bool withTable) const {
        const int error = errno;
        bool restored = (!withTable || Put(letter, 0, table)) &&
                        Put(letter, DISK_INFO_SECTOR, record) && Put(letter, last, recordCopy);
        if (!restored) {
            LogAt(LOG_ERROR, "Restoring the stick after a failed repartition failed:%d", errno);
        }
        errno = error;
        return restored;
    }

  private:
    static bool Put(char letter, uint32_t sector, const uint8_t* kept) {
        uint8_t now[STICK_SECTOR_SIZE];
        if (ReadSectors(letter, sector, 1, now) && std::memcmp(now, kept, sizeof now) == 0) {
            return true;  // a write that failed may have written nothing
        }
        return WriteSectors(letter, sector, 1, kept);
    }
};

// ForDisk's own first steps, taken before anything is written: a share volume that cannot be
// unmounted, or another mounted part of the stick, stops the deletion while the stick is still
// intact.
bool ShareVolumeFree(char letter) {
    RawHandle volume = OpenVolume(letter);
    if (!volume.valid()) {
        return false;
    }
    if (!OnlyVolumeMounted(volume)) {
        const int error = errno;
        volume.Close();
        errno = error;
        return false;
    }
    LockVolume(volume);
    const bool free = DismountVolume(volume);
    const int error = errno;
    volume.Close();
    errno = error;
    return free;
}

// What a repartition needs before it writes: the disk's size and the sectors it changes
// first, read, and the share volume free. False with errno set.
bool ReadyToRepartition(char letter, uint64_t& diskSize, KeptSectors& kept) {
    if (!GetDiskTotalSize(letter, diskSize) || diskSize <= SHARE_OFFSET ||
        !kept.Read(letter, diskSize) || !ShareVolumeFree(letter)) {
        LogAt(LOG_ERROR, "Repartition refused before any write:%d", errno);
        return false;
    }
    return true;
}

DeleteOutcome RepartitionKept(char letter, const KeptSectors& kept, uint64_t shareSize) {
    DiskInfoRecord invalid{};
    if (!WriteDiskInfo(letter, invalid, false)) {
        return kept.Restore(letter, false) ? DeleteOutcome::NothingChanged
                                           : DeleteOutcome::HalfDone;
    }
    ForDiskStage reached = ForDiskStage::NothingWritten;
    if (ForDisk(letter, shareSize, reached)) {
        return DeleteOutcome::Deleted;
    }
    if (reached == ForDiskStage::FormatBegun) {
        return DeleteOutcome::HalfDone;
    }
    return kept.Restore(letter, reached == ForDiskStage::TableWritten)
               ? DeleteOutcome::NothingChanged
               : DeleteOutcome::HalfDone;
}

}  // namespace

DeleteOutcome DeleteEncryptArea(char letter) {
    uint64_t diskSize = 0;
    KeptSectors kept;
    if (!ReadyToRepartition(letter, diskSize, kept)) {
        return DeleteOutcome::NothingChanged;
    }
    return RepartitionKept(letter, kept, diskSize - SHARE_OFFSET);
}

DeleteOutcome RepartitionWithoutRecord(char letter, uint64_t shareSize) {
    uint64_t diskSize = 0;
    KeptSectors kept;
    if (!ReadyToRepartition(letter, diskSize, kept)) {
        return DeleteOutcome::NothingChanged;
    }
    return RepartitionKept(letter, kept, shareSize);
}

}  // namespace quvo
