#include "disk/StickScan.h"

#include <string>

#include "disk/PartitionHint.h"
#include "disk/UsbDisk.h"
#include "log/Log.h"

namespace quvo {

bool OpenStickScan(char letter, StickScan& scan) {
    const std::string path = GetUSBDDiskPath(letter);
    LogAt(LOG_INFO, "Disk Path is:%s", path.c_str());
    scan.disk = OpenDevice(path, Access::Read);
    if (!scan.disk.valid() || !QueryLength(scan.disk, scan.size)) {
        return false;
    }
    // The area sector 0's share entry implies is tried first; a lower area found below the
    // share partition's end is an older one that partition has overwritten in part.
    PartitionHint hint;
    if (ReadPartitionHint(letter, hint)) {
        scan.options.hintStart = hint.areaStart;
        scan.options.shareEnd = hint.shareEnd;
    }
    return true;
}

}  // namespace quvo
