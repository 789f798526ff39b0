// The requests of the request handler that read the mount table or the dosdevices folder,
// and the label request.
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "log/Log.h"
#include "protocol/ZscText.h"
#include "service/DeviceResolver.h"
#include "service/RequestHandler.h"
#include "service/UniqueFd.h"

namespace quvo {

int RequestHandler::List(MountedList& list) {
    std::memset(&list, 0, sizeof list);
    for (const auto& drive : m_table.Drives()) {
        const DriveSettings& settings = drive->settings();
        const int number = settings.driveNumber;
        list.driveMask |= 1u << number;
        StoreWireText(settings.volumePath, list.volumePaths[number], ZSC_PATH_UNITS);
        list.drives[number].dataAreaSizeLow = static_cast<uint32_t>(settings.dataSize);
        list.drives[number].dataAreaSizeHigh = static_cast<uint32_t>(settings.dataSize >> 32);
        list.drives[number].readOnly = settings.readOnly ? 1 : 0;
        list.drives[number].removable = settings.removable ? 1 : 0;
    }
    return 0;
}

int RequestHandler::PartitionInfo(PartitionInfoRequest& request, const GivenDevices* given) {
    std::u16string path;
    if (!LoadWireText(request.devicePath, ZSC_PATH_UNITS, path)) {
        return EINVAL;
    }
    ResolvedDevice device;
    if (const int error = ResolveDevicePath(m_config.dosdevicesFolder, Utf16ToUtf8(path),
                                            LINK_DISK | LINK_RAW_ALIAS, device);
        error != 0) {
        return error;
    }
    const UniqueFd fd(OpenResolvedDevice(device, true, given));
    if (!fd.valid()) {
        return errno;
    }
    uint64_t length = 0;
    if (device.blockDevice) {
        if (::ioctl(fd.get(), BLKGETSIZE64, &length) != 0) {
            return errno;
        }
    } else {
        struct stat info;
        if (::fstat(fd.get(), &info) != 0) {
            return errno;
        }
        length = static_cast<uint64_t>(info.st_size);
    }
    // The whole disk as one partition, as the system reports it for partition 0.
    std::memset(&request.information, 0, sizeof request.information);
    std::memset(request.reserved, 0, sizeof request.reserved);
    request.information.partitionLength = static_cast<int64_t>(length);
    request.information.recognizedPartition = 1;
    return 0;
}

int RequestHandler::GiveDevice(DeviceGrantRequest& request, ControlClient* client) {
    request.writable = 0;
    if (client == nullptr) {
        return ENOTTY;
    }
    if (!client->attached.valid()) {
        return EBADF;
    }
    std::u16string path;
    if (!LoadWireText(request.devicePath, ZSC_PATH_UNITS, path)) {
        return EINVAL;
    }
    ResolvedDevice device;
    if (const int error = ResolveDevicePath(m_config.dosdevicesFolder, Utf16ToUtf8(path),
                                            LINK_DISK | LINK_RAW_ALIAS, device);
        error != 0) {
        return error;
    }
    bool writable = false;
    if (const int error =
            AcceptGivenDevice(device, std::move(client->attached), client->given, writable);
        error != 0) {
        LogAt(LOG_WARNING, "A descriptor given for %s was refused, error %d", device.path.c_str(),
              error);
        return error;
    }
    request.writable = writable ? 1 : 0;
    LogAt(LOG_INFO, "Given %s %s", device.path.c_str(), writable ? "read-write" : "read-only");
    return 0;
}

int RequestHandler::ResolveLink(LinkRequest& request) {
    std::u16string path;
    if (!LoadWireText(request.linkPath, ZSC_PATH_UNITS, path)) {
        return EINVAL;
    }
    ResolvedDevice device;
    if (const int error = ResolveDevicePath(m_config.dosdevicesFolder, Utf16ToUtf8(path),
                                            LINK_DISK | LINK_RAW_ALIAS | LINK_DRIVE_LETTER, device);
        error != 0) {
        return error;
    }
    return StoreWireText(Utf8ToUtf16(device.path), request.target, ZSC_PATH_UNITS) ? 0
                                                                                   : ENAMETOOLONG;
}

int RequestHandler::SetLabel(LabelRequest& request) {
    std::u16string label;
    if (request.driveNumber >= ZSC_DRIVE_COUNT ||
        !LoadWireText(request.label, ZSC_LABEL_UNITS, label)) {
        return EINVAL;
    }
    const std::shared_ptr<MountedDrive> drive = m_table.Find(static_cast<int>(request.driveNumber));
    if (drive == nullptr) {
        return ENXIO;
    }
    if (drive->settings().readOnly) {
        return EROFS;
    }
    const int error = drive->fileSystem().SetLabel(label, request.codePage);
    const char letter = static_cast<char>('A' + request.driveNumber);
    LogAt(error == 0 ? LOG_INFO : LOG_WARNING, "Drive %c: label set to \"%s\", error %d", letter,
          Utf16ToUtf8(label).c_str(), error);
    return error;
}

}  // namespace quvo
