#include <cerrno>

#include "disk/SectorIo.h"
#include "disk/StickLayout.h"
#include "disk/UsbDisk.h"
#include "log/Log.h"

namespace quvo {

bool IsLayoutSectorSize(uint32_t bytesPerSector) {
    if (bytesPerSector == STICK_SECTOR_SIZE) {
        return true;
    }
    LogAt(LOG_ERROR, "Logical sector of %u bytes: the stick's layout needs 512",
          static_cast<unsigned>(bytesPerSector));
    errno = ENOTSUP;
    return false;
}

bool StickSectorSizeSupported(char letter) {
    RawHandle disk = OpenDevice(GetUSBDDiskPath(letter), Access::Read);
    DiskGeometry geometry;
    if (!disk.valid() || !QueryGeometry(disk, geometry)) {
        return true;  // unknown: the transfers that follow fail on their own
    }
    return IsLayoutSectorSize(geometry.bytesPerSector);
}

}  // namespace quvo
