#include "service/VolumeMount.h"

#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "crypto/VolumeStatus.h"
#include "platform/RawDevice.h"
#include "protocol/ZscText.h"
#include "service/DataIdentity.h"
#include "service/DeviceResolver.h"
#include "service/UniqueFd.h"
#include "service/VolumePlace.h"
#include "volume/VolumeHeader.h"

namespace quvo {
namespace {

int DeviceLength(int fd, bool blockDevice, uint64_t& length) {
    if (blockDevice) {
        return ::ioctl(fd, BLKGETSIZE64, &length) == 0 ? 0 : errno;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        return errno;
    }
    length = static_cast<uint64_t>(info.st_size);
    return 0;
}

int ReadHeader(int fd, uint64_t offset, uint8_t* header) {
    return ReadAllAt(fd, header, VOLUME_HEADER_SIZE, offset) ? 0 : errno;
}

MountOutcome Status(uint32_t returnCode) {
    MountOutcome outcome;
    outcome.returnCode = returnCode;
    return outcome;
}

MountOutcome Failure(int error) {
    MountOutcome outcome;
    outcome.error = error;
    return outcome;
}

}  // namespace

MountOutcome MountVolume(const MountRequest& request, const std::string& dosdevicesFolder,
                         uint64_t inode, uint64_t backupHeaderOffset, const GivenDevices* given) {
    std::u16string path;
    if (!LoadWireText(request.volumePath, ZSC_PATH_UNITS, path) ||
        request.password.Length > MAX_PASSWORD) {
        return Failure(EINVAL);
    }
    ResolvedDevice device;
    if (const int error = ResolveDevicePath(dosdevicesFolder, Utf16ToUtf8(path),
                                            LINK_DISK | LINK_RAW_ALIAS, device);
        error != 0) {
        return Failure(error);
    }
    const bool readOnly = request.readOnly != 0 || backupHeaderOffset != 0;
    UniqueFd fd(OpenResolvedDevice(device, readOnly, given));
    if (!fd.valid()) {
        return Failure(errno);
    }
    // The service's own sharing rule: an exclusive mount excludes every other mount of the
    // device, a shared one only exclusive ones.
    if (::flock(fd.get(), (request.exclusiveAccess != 0 ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        return Failure(errno == EWOULDBLOCK ? EBUSY : errno);
    }
    DataIdentity data;
    if (const int error = IdentifyData(fd.get(), data); error != 0) {
        return Failure(error);
    }
    uint64_t length = 0;
    if (const int error = DeviceLength(fd.get(), device.blockDevice, length); error != 0) {
        return Failure(error);
    }
    const VolumePlace place{request.headerOffset, backupHeaderOffset, length};
    uint64_t readAt = 0;
    if (!HeaderReadOffset(place, readAt)) {
        return Status(VS_BAD_SIZE);
    }
    uint8_t header[VOLUME_HEADER_SIZE];
    if (const int error = ReadHeader(fd.get(), readAt, header); error != 0) {
        return Failure(error);
    }
    VolumeCryptoContext* opened = nullptr;
    const int status = OpenVolumeHeader(header, request.password, &opened);
    ContextPtr keys(opened);
    if (status != VS_OK) {
        return Status(static_cast<uint32_t>(status));
    }
    DriveSettings settings;
    settings.driveNumber = static_cast<int>(request.driveNumber);
    settings.volumePath = path;
    settings.readOnly = readOnly;
    settings.removable = request.removable != 0;
    settings.inode = inode;
    settings.data = data;
    if (!DataAreaOf(place, keys->encryptedAreaLength, settings.dataStart, settings.dataSize)) {
        return Status(VS_BAD_SIZE);
    }
    MountOutcome outcome;
    try {
        outcome.drive = std::make_shared<MountedDrive>(settings, fd.get(), std::move(keys));
    } catch (const std::bad_alloc&) {
        return Status(VS_NO_MEMORY);
    }
    fd.release();
    return outcome;
}

}  // namespace quvo
