#include "disk/SectorIo.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "disk/UsbDisk.h"
#include "log/Log.h"

namespace quvo {
namespace {

// Callers' buffers hold 512 bytes per sector whatever the disk reports.
constexpr size_t kBufferSectorSize = 512;

}  // namespace

bool ReadSectorsFromHandle(const RawHandle& disk, uint32_t sector, uint16_t count,
                           uint8_t* buffer) {
    DiskGeometry geometry;
    const bool haveGeometry = QueryGeometry(disk, geometry);
    if (haveGeometry) {
        LogAt(LOG_INFO, "BytesPerSector:%d", static_cast<int>(geometry.bytesPerSector));
    } else {
        LogAt(LOG_ERROR, "Get Disk free space  error;%d", errno);
    }
    // A sector smaller than the caller's 512 bytes cannot fill its buffer.
    const bool usableSize = geometry.bytesPerSector >= kBufferSectorSize;
    const size_t sectorSize = usableSize ? geometry.bytesPerSector : kBufferSectorSize;

    std::vector<uint8_t> transfer(size_t{count} * sectorSize);
    if (!ReadAt(disk, uint64_t{sector} * sectorSize, transfer.data(), transfer.size())) {
        LogAt(LOG_ERROR, "Read file error:%d", errno);
        LogTrace(TRACE_EXIT, "ReadSectors");
        return false;
    }
    // Only the first 512 bytes of each transfer reach the caller.
    std::memcpy(buffer, transfer.data(), size_t{count} * kBufferSectorSize);
    LogTrace(TRACE_EXIT, "ReadSectors");
    return haveGeometry && usableSize;
}

bool WriteSectorsToHandle(const RawHandle& disk, uint32_t sector, uint16_t count,
                          const uint8_t* buffer) {
    // No lock request before the write: on this platform the lock only says whether the share
    // is mounted, and these sectors lie outside it. Waiting for a mounted share to go away
    // would delay every record and settings write by two seconds and change nothing.
    DiskGeometry geometry;
    if (QueryGeometry(disk, geometry)) {
        LogAt(LOG_INFO, "BytesPerSector:%d", static_cast<int>(geometry.bytesPerSector));
        if (!IsLayoutSectorSize(geometry.bytesPerSector)) {
            return false;
        }
    } else {
        LogAt(LOG_ERROR, "Get Disk free space error;%d", errno);
    }
    // The stick's records are its only copy: the write counts once it is on the device.
    if (!WriteAt(disk, uint64_t{sector} * kBufferSectorSize, buffer,
                 size_t{count} * kBufferSectorSize) ||
        !FlushBuffers(disk)) {
        LogAt(LOG_ERROR, "Write File error:%d", errno);
        return false;
    }
    return true;
}

bool ReadSectors(char letter, uint32_t sector, uint16_t count, uint8_t* buffer) {
    LogTrace(TRACE_ENTER, "ReadSectors");
    if (letter == 0) {
        return false;
    }
    const std::string path = GetUSBDDiskPath(letter);
    LogAt(LOG_INFO, "Disk Path is:%s", path.c_str());
    if (path.empty()) {
        return false;  // errno says why: ENODEV when another disk took its place
    }
    RawHandle disk = OpenDevice(path, Access::Read);
    if (!disk.valid() || !IsResolvedDisk(letter, disk)) {
        LogAt(LOG_ERROR, "Error: %d", errno);
        return false;
    }
    const bool result = ReadSectorsFromHandle(disk, sector, count, buffer);
    disk.Close();
    LogTrace(TRACE_EXIT, "ReadSectors");
    return result;
}

bool WriteSectors(char letter, uint32_t sector, uint16_t count, const uint8_t* buffer) {
    if (letter == 0) {
        return false;
    }
    const std::string path = GetUSBDDiskPath(letter);
    if (path.empty()) {
        return false;
    }
    // Nothing is written unless the share volume can be opened: it proves the stick is there.
    RawHandle volume = OpenVolume(letter);
    if (!volume.valid()) {
        return false;
    }
    // The sectors written here lie outside the share partition, and this platform does not
    // remount a volume behind a raw write, so the share stays mounted: no lock, no dismount.
    RawHandle disk = OpenDevice(path, Access::ReadWrite);
    // The share volume may be another stick's that took the node: the disk says who it is.
    if (!disk.valid() || !IsResolvedDisk(letter, disk)) {
        LogAt(LOG_ERROR, "Create file error:%s, %d", path.c_str(), errno);
        return false;
    }
    const bool result = WriteSectorsToHandle(disk, sector, count, buffer);
    disk.Close();
    if (!volume.Close()) {
        return false;
    }
    return result;
}

}  // namespace quvo
