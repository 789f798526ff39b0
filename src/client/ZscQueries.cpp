// Requests about devices and drives: partition information, links, drive letters, labels.
#include <cerrno>
#include <cstring>

#include "client/ZscClient.h"
#include "client/ZscConnection.h"
#include "protocol/ZscText.h"

namespace quvo {

bool ZscPartitionInfo(const char* devicePath, PartitionInformation& information) {
    PartitionInfoRequest request{};
    if (!StoreWireText(Utf8ToUtf16(devicePath), request.devicePath, ZSC_PATH_UNITS)) {
        errno = ENAMETOOLONG;
        return false;
    }
    ZscGiveGrantedDisks();
    if (!ZscDeviceIoControl(IOCTL_ZSC_PARTITION_INFO, &request, sizeof request)) {
        return false;
    }
    information = request.information;
    return true;
}

bool ZscResolveLink(const std::u16string& path, std::u16string& target) {
    LinkRequest request{};
    if (!StoreWireText(path, request.linkPath, ZSC_PATH_UNITS)) {
        errno = ENAMETOOLONG;
        return false;
    }
    if (!ZscDeviceIoControl(IOCTL_ZSC_RESOLVE_LINK, &request, sizeof request)) {
        return false;
    }
    if (!LoadWireText(request.target, ZSC_PATH_UNITS, target)) {
        errno = EPROTO;
        return false;
    }
    return true;
}

int DriveLetterOfDevice(const std::u16string& devicePath) {
    std::u16string target;
    if (!ZscResolveLink(devicePath, target)) {
        target = devicePath;
    }
    for (char16_t letter = u'A'; letter <= u'Z'; ++letter) {
        std::u16string letterTarget;
        if (ZscResolveLink(u"\\DosDevices\\" + std::u16string(1, letter) + u":", letterTarget) &&
            letterTarget == target) {
            return letter - u'A';
        }
    }
    return -1;
}

bool ZscSetVolumeLabel(int driveNumber, const std::u16string& label, uint32_t codePage) {
    LabelRequest request{};
    request.driveNumber = static_cast<uint32_t>(driveNumber);
    request.codePage = codePage;
    if (!StoreWireText(label, request.label, ZSC_LABEL_UNITS)) {
        errno = EINVAL;
        return false;
    }
    return ZscDeviceIoControl(IOCTL_ZSC_SET_LABEL, &request, sizeof request);
}

}  // namespace quvo
