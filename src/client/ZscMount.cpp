// Mounting: ZscIsMounted, ZscMountDrive, ZscSendMount.
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "client/ZscClient.h"
#include "client/ZscConnection.h"
#include "crypto/SecureBuffer.h"
#include "platform/DriveTable.h"
#include "platform/Messages.h"
#include "protocol/ZscText.h"

namespace quvo {
namespace {

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    const size_t length = std::strlen(prefix);
    return text.size() >= length && ::strncasecmp(text.c_str(), prefix, length) == 0;
}

// A file on a host volume: its sector size, and whether that volume or the file forces
// read-only.
void HostFileParameters(const std::string& path, MountRequest& request) {
    request.bytesPerSector = 512;
    struct statvfs volume;
    if ((::statvfs(path.c_str(), &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0) ||
        ::access(path.c_str(), W_OK) != 0) {
        request.readOnly = 1;
    }
}

// Fills the request as the mount rules say; false (errno set) when the path does not fit.
bool FillMountRequest(MountRequest& request, int driveNumber, const char* volumePath,
                      const VolumePassword* password, int cachePassword,
                      const MountOptions& options, uint64_t headerOffset) {
    std::memset(&request, 0, sizeof request);
    std::string path = volumePath;
    request.readOnly = options.readOnly;
    if (!StartsWithNoCase(path, "\\DEVICE")) {
        if (path.rfind("\\\\", 0) == 0) {
            path = "UNC" + path.substr(1);
        }
        HostFileParameters(volumePath, request);
    }
    if (!StoreWireText(Utf8ToUtf16(path), request.volumePath, ZSC_PATH_UNITS)) {
        errno = ENAMETOOLONG;
        return false;
    }
    if (password != nullptr) {
        request.password = *password;
    }
    request.cachePassword = static_cast<uint32_t>(cachePassword);
    request.driveNumber = static_cast<uint32_t>(driveNumber);
    request.removable = options.removable;
    request.exclusiveAccess = 1;
    request.useMountManager = OsAtLeast(OS_WINXP) ? 1 : 0;
    request.preserveTimestamps = options.preserveTimestamps;
    int disk = 0;
    if (options.systemEncryptionScope != 0 &&
        std::sscanf(path.c_str(), "\\Device\\Harddisk%d\\Partition", &disk) == 1) {
        request.systemEncryptionScope = 1;
        request.systemEncryptionDisk = static_cast<uint32_t>(disk);
    }
    request.protectHiddenVolume = options.protectHiddenVolume;
    request.protectedVolumePassword = options.protectedVolumePassword;
    request.headerOffset = headerOffset;
    return true;
}

// `backupHeaderOffset` 0: the mount request; else the backup mount request.
int SendMount(int driveNumber, const char* volumePath, const VolumePassword* password,
              int cachePassword, int sharedAccess, MountOptions& options, int quiet,
              uint64_t headerOffset, uint64_t backupHeaderOffset, int* returnCode) {
    if (ZscIsMounted(volumePath)) {
        if (quiet == 0) {
            ShowKeyError("VOL_ALREADY_MOUNTED");
        }
        errno = 0;  // not a system call's failure
        return -1;
    }
    if (driveNumber < 0 || driveNumber >= static_cast<int>(ZSC_DRIVE_COUNT) ||
        (GetLogicalDrives() & (1u << driveNumber)) != 0) {
        ShowKeyError("DRIVE_LETTER_UNAVAILABLE");
        errno = 0;  // shown already: the caller has no system error to add
        return -1;
    }
    if (password == nullptr || password->Length == 0) {
        uint32_t handles = 0;
        if (ZscDeviceIoControl(IOCTL_ZSC_REFCOUNT, &handles, sizeof handles) && handles != 0) {
            ShowKeyError("Password null");
            return 0;
        }
    }
    // The request holds the passwords: locked memory, wiped as soon as the request returns.
    SecureBuffer memory(sizeof(BackupMountRequest));
    if (!memory.valid()) {
        errno = ENOMEM;
        return -1;
    }
    auto& backup = *reinterpret_cast<BackupMountRequest*>(memory.data());
    MountRequest& request = backup.mount;
    bool shared = sharedAccess != 0;
    ZscGiveGrantedDisks();
    while (true) {
        if (!FillMountRequest(request, driveNumber, volumePath, password, cachePassword, options,
                              headerOffset)) {
            return -1;
        }
        request.exclusiveAccess = shared ? 0 : 1;
        backup.backupHeaderOffset = backupHeaderOffset;
        const bool sent = backupHeaderOffset != 0
                              ? ZscDeviceIoControl(IOCTL_ZSC_MOUNT_BACKUP, &backup, sizeof backup)
                              : ZscDeviceIoControl(IOCTL_ZSC_MOUNT, &request, sizeof request);
        const int error = errno;
        SecureWipe(&request.password, sizeof request.password);
        SecureWipe(&request.protectedVolumePassword, sizeof request.protectedVolumePassword);
        if (returnCode != nullptr) {
            *returnCode = static_cast<int>(request.returnCode);
        }
        if (!sent) {
            // A sharing violation is retried once with shared access, and only when quiet.
            if (error == EBUSY && !shared && quiet != 0) {
                shared = true;
                continue;
            }
            // The return code is still 0 here: a failed call is no mount.
            errno = error;
            return -1;
        }
        break;
    }
    if (request.returnCode != 0) {
        return 0;
    }
    AnnounceDriveChange(DBT_DEVICEARRIVAL, driveNumber);
    return shared ? 2 : 1;
}

bool MountDrive(int driveNumber, const char* volumePath, const VolumePassword* password,
                MountOptions& options, uint64_t headerOffset, uint64_t backupHeaderOffset,
                int* returnCode) {
    struct WipeProtectedPassword {
        MountOptions& options;
        ~WipeProtectedPassword() {
            SecureWipe(&options.protectedVolumePassword, sizeof options.protectedVolumePassword);
        }
    } wipe{options};
    if (volumePath == nullptr || volumePath[0] == '\0') {
        return false;
    }
    if (ZscIsMounted(volumePath)) {
        ShowKeyWarning("VOL_ALREADY_MOUNTED");
        errno = 0;  // shown already: the caller has no system error to add
        return false;
    }
    return SendMount(driveNumber, volumePath, password, 0, 0, options, 0, headerOffset,
                     backupHeaderOffset, returnCode) > 0;
}

}  // namespace

bool ZscIsMounted(const char* volumePath) {
    std::string path = volumePath;
    if (path.rfind("\\Device\\", 0) != 0) {
        path = "\\??\\" + path;
    }
    const std::u16string wanted = Utf8ToUtf16(path);
    auto list = std::make_unique<MountedList>();
    if (!ZscDeviceIoControl(IOCTL_ZSC_LIST_MOUNTED, list.get(), sizeof *list)) {
        return false;
    }
    for (const auto& entry : list->volumePaths) {
        std::u16string mounted;
        if (LoadWireText(entry, ZSC_PATH_UNITS, mounted) && mounted == wanted) {
            return true;
        }
    }
    return false;
}

bool ZscMountDrive(OwnerWindow, int driveNumber, const char* volumePath,
                   const VolumePassword* password, MountOptions& options, uint64_t headerOffset,
                   int* returnCode) {
    return MountDrive(driveNumber, volumePath, password, options, headerOffset, 0, returnCode);
}

int ZscSendMount(OwnerWindow, int driveNumber, const char* volumePath,
                 const VolumePassword* password, int cachePassword, int sharedAccess,
                 MountOptions& options, int quiet, uint64_t headerOffset, int* returnCode) {
    return SendMount(driveNumber, volumePath, password, cachePassword, sharedAccess, options, quiet,
                     headerOffset, 0, returnCode);
}

bool ZscMountDriveFromBackup(int driveNumber, const char* volumePath,
                             const VolumePassword* password, MountOptions& options,
                             uint64_t headerOffset, uint64_t backupHeaderOffset, int* returnCode) {
    return MountDrive(driveNumber, volumePath, password, options, headerOffset, backupHeaderOffset,
                      returnCode);
}

}  // namespace quvo
