#include "disk/DiskInfo.h"

#include <cerrno>
#include <cstring>

#include "disk/SectorIo.h"
#include "disk/UsbDisk.h"
#include "disk/WriteProtect.h"
#include "platform/Messages.h"

namespace quvo {
namespace {

// The disk's last sector, where the record's backup lives; false when the size is unknown or
// the sector number does not fit.
bool LastSector(char letter, uint32_t& sector) {
    uint64_t size = 0;
    uint32_t bytesPerSector = 0;
    if (!GetDiskTotalSize(letter, size, &bytesPerSector) || bytesPerSector == 0) {
        return false;
    }
    const uint64_t count = size / bytesPerSector;
    if (count < 2 || count - 1 > 0xFFFFFFFFu) {
        return false;
    }
    sector = static_cast<uint32_t>(count - 1);
    return true;
}

}  // namespace

bool WriteDiskInfo(char letter, DiskInfoRecord& record, bool valid) {
    uint8_t sector[STICK_SECTOR_SIZE];
    if (!ReadSectors(letter, DISK_INFO_SECTOR, 1, sector)) {
        return false;
    }
    record.magic = valid ? DISK_INFO_MAGIC : 0;
    EncodeDiskInfo(record, sector);
    if (!WriteSectors(letter, DISK_INFO_SECTOR, 1, sector)) {
        return false;
    }
    uint32_t last = 0;
    if (!LastSector(letter, last)) {
        return false;
    }
    return WriteSectors(letter, last, 1, sector);
}

bool CheckDiskInfo(char letter, DiskInfoRecord& record) {
    uint8_t sector[STICK_SECTOR_SIZE];
    // A sector 1 worn past reading is as lost as a wiped one: the copy may still name the area,
    // and without it the start would offer to create an area over the one there.
    if (ReadSectors(letter, DISK_INFO_SECTOR, 1, sector)) {
        record = DecodeDiskInfo(sector);
        if (record.magic == DISK_INFO_MAGIC) {
            return true;
        }
    }
    uint32_t last = 0;
    if (!LastSector(letter, last) || !ReadSectors(letter, last, 1, sector)) {
        return false;
    }
    record = DecodeDiskInfo(sector);
    if (record.magic != DISK_INFO_MAGIC) {
        return false;
    }
    if (g_stickWriteProtected) {
        return true;  // the copy serves; the stick takes no repair
    }
    // The copy still names the area, so it opens either way; but saying the record was
    // restored when the write failed would leave the stick one copy from losing it.
    if (!WriteSectors(letter, DISK_INFO_SECTOR, 1, sector)) {
        ShowSystemError(errno);
        return true;
    }
    ShowWarning(
        MessageText::Fixed("磁盘信息出现错误,已经成功恢复. 温馨提醒: "
                           "不要使用启动盘工具之类的磁盘工具对优盘进行操作,否则会导致数据丢失!"));
    return true;
}

}  // namespace quvo
