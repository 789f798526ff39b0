#include <cerrno>
#include <string>

#include "client/ZscClient.h"
#include "client/ZscConnection.h"
#include "log/Log.h"
#include "platform/DriveTable.h"
#include "platform/GrantedDevices.h"
#include "platform/UnicodeText.h"
#include "protocol/ZscProtocol.h"
#include "protocol/ZscText.h"

namespace quvo {

void ZscGiveGrantedDisks() {
    for (const DiskEntry& disk : Disks()) {
        bool writable = false;
        const int fd = disk.isImage ? -1 : HeldGrant(disk.devicePath, writable);
        if (fd < 0) {
            continue;
        }
        DeviceGrantRequest request{};
        const std::string path =
            "\\Device\\Harddisk" + std::to_string(disk.number) + "\\Partition0";
        if (!StoreWireText(Utf8ToUtf16(path), request.devicePath, ZSC_PATH_UNITS)) {
            continue;
        }
        // Keyed by the device and the descriptor: a grant asked again is given again.
        const std::string key = disk.devicePath + "#" + std::to_string(fd);
        if (!ZscDeviceIoControlOnce(key, IOCTL_ZSC_GIVE_DEVICE, &request, sizeof request, fd)) {
            LogAt(LOG_ERROR, "The service did not take %s, error %d", disk.devicePath.c_str(),
                  errno);
        }
    }
}

}  // namespace quvo
