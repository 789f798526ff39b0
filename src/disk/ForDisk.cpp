#include <cerrno>

#include "disk/Partition.h"
#include "disk/SectorIo.h"
#include "disk/StickLayout.h"
#include "disk/UsbDisk.h"
#include "format/FatLayout.h"
#include "log/Log.h"
#include "platform/Messages.h"
#include "platform/VolumeControl.h"

namespace quvo {

// "引导盘" in GBK, then blanks to 11 bytes.
const uint8_t SHARE_VOLUME_LABEL[11] = {0xD2, 0xFD, 0xB5, 0xBC, 0xC5, 0xCC,
                                        ' ',  ' ',  ' ',  ' ',  ' '};

namespace {

// Refuses a share size that the stick or an MBR entry cannot hold, before anything is
// opened for writing: the formatter must never write past the end of the stick.
bool ShareSizeFits(char letter, uint64_t shareSize) {
    if (shareSize % STICK_SECTOR_SIZE != 0 || shareSize / STICK_SECTOR_SIZE > 0xFFFFFFFFu) {
        LogAt(LOG_ERROR, "Bad share size:%llu", static_cast<unsigned long long>(shareSize));
        errno = EINVAL;
        return false;
    }
    uint64_t diskSize = 0;
    if (!GetDiskTotalSize(letter, diskSize)) {
        return false;
    }
    FatLayout layout{};
    layout.sectorCount = static_cast<uint32_t>(shareSize / STICK_SECTOR_SIZE);
    ComputeFatLayout(layout);
    if (shareSize != 0 && !FatLayoutFits(layout)) {
        LogAt(LOG_ERROR, "Share size %llu is too small for a FAT file system",
              static_cast<unsigned long long>(shareSize));
        errno = ENOSPC;
        return false;
    }
    if (diskSize < SHARE_OFFSET || shareSize > diskSize - SHARE_OFFSET) {
        LogAt(LOG_ERROR, "Share size %llu does not fit the disk of %llu bytes",
              static_cast<unsigned long long>(shareSize),
              static_cast<unsigned long long>(diskSize));
        errno = ENOSPC;
        return false;
    }
    return true;
}

}  // namespace

bool ForDisk(char letter, uint64_t shareSize) {
    ForDiskStage reached = ForDiskStage::NothingWritten;
    return ForDisk(letter, shareSize, reached);
}

bool ForDisk(char letter, uint64_t shareSize, ForDiskStage& reached) {
    reached = ForDiskStage::NothingWritten;
    const std::string path = GetUSBDDiskPath(letter);
    // The table and the share's file system count 512-byte sectors; on another sector size
    // both would be wrong, so nothing is unmounted or written.
    if (!StickSectorSizeSupported(letter)) {
        const int error = errno;
        ShowError(MessageText::Key("IDS_STRING_SECTOR_SIZE_NOT_SUPPORT", 476));
        errno = error;
        return false;
    }
    if (!ShareSizeFits(letter, shareSize)) {
        return false;
    }

    RawHandle volume = OpenVolume(letter);
    if (!volume.valid()) {
        return false;
    }
    // Only the share volume is unmounted here: a file system mounted from another part of the
    // stick would stay and go on writing into the new table, share and area.
    if (!OnlyVolumeMounted(volume)) {
        const int error = errno;
        LogAt(LOG_ERROR, "Dismount Volume Error:%d, another part of the disk is mounted", error);
        volume.Close();
        errno = error;
        return false;
    }
    LockVolume(volume);
    // Linux does not pull a file system from under its users: a share volume that cannot be
    // unmounted stops the repartitioning before anything is written beneath it.
    if (!DismountVolume(volume)) {
        const int error = errno != 0 ? errno : EBUSY;
        LogAt(LOG_ERROR, "Dismount Volume Error:%d, the share volume is busy", error);
        volume.Close();
        errno = error;
        return false;
    }

    {
        RawHandle disk = OpenDevice(path, Access::ReadWrite, true);
        if (!disk.valid()) {
            const int error = errno;
            LogAt(LOG_ERROR, "Error: %d", error);
            volume.Close();
            errno = error;
            return false;
        }
        reached = ForDiskStage::TableWritten;  // a failed write may have reached the disk
        if (!WritePartitionTable(disk, shareSize)) {
            const int error = errno;
            volume.Close();
            errno = error;
            return false;
        }
    }

    RawHandle disk = OpenDevice(path, Access::Write, true);
    if (!disk.valid()) {
        const int error = errno;
        ShowError(MessageText::Key("IDS_STRING_SHAREED_VIOLATION", 463));
        volume.Close();
        errno = error;
        return false;
    }

    bool result = true;
    int keptError = 0;
    if (shareSize != 0) {
        reached = ForDiskStage::FormatBegun;
    }
    // The format counts once its sectors are on the device.
    if (shareSize != 0 && (FormatShareFat(disk, SHARE_OFFSET, shareSize, SHARE_VOLUME_LABEL) != 0 ||
                           !FlushBuffers(disk))) {
        keptError = errno;
        LogAt(LOG_ERROR, "格式化错误");
        result = false;
    }
    // The kernel re-reads a disk's table only while none of its partitions is open, so the
    // share volume's handle goes first. The system learns the new table later for a USB hard
    // disk, whose partitions the user removes by hand.
    const bool volumeClosed = volume.Close();
    if (!g_isUsbHardDisk && !RereadPartitionTable(disk)) {
        LogAt(LOG_WARNING, "Reread partition table error:%d", errno);
    }
    disk.Close();
    if (!volumeClosed) {
        return false;
    }
    errno = keptError;
    return result;
}

}  // namespace quvo
