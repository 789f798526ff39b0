// Dismounting: ZscDismountDrive, ZscUnmountRequest, ZscDismountAll.
#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>

#include "client/ZscClient.h"
#include "client/ZscConnection.h"
#include "platform/DriveTable.h"
#include "platform/Messages.h"

namespace quvo {
namespace {

constexpr int kUnmountTries = 10;
constexpr auto kUnmountRetryDelay = std::chrono::milliseconds(50);

// The mounted drives; false when the list cannot be had.
bool MountedMask(uint32_t& mask) {
    auto list = std::make_unique<MountedList>();
    if (!ZscDeviceIoControl(IOCTL_ZSC_LIST_MOUNTED, list.get(), sizeof *list)) {
        return false;
    }
    mask = list->driveMask;
    return true;
}

}  // namespace

int ZscDismountDrive(OwnerWindow owner, int driveNumber, int force, int* returnCode) {
    if (driveNumber < 0 || driveNumber >= static_cast<int>(ZSC_DRIVE_COUNT) ||
        (GetLogicalDrives() & (1u << driveNumber)) == 0) {
        return 1;
    }
    CloseDriveWindows(owner, driveNumber);
    int code = 0;
    const int result = ZscUnmountRequest(owner, driveNumber, force, &code);
    if (returnCode != nullptr) {
        *returnCode = code;
    }
    return result;
}

int ZscUnmountRequest(OwnerWindow, int driveNumber, int force, int* returnCode) {
    AnnounceDriveChange(DBT_DEVICEQUERYREMOVE, driveNumber);
    int code = 0;
    // Without a handle nothing is sent and the dismount counts as done.
    if (ZscHandleValid()) {
        for (int attempt = 0; attempt < kUnmountTries; ++attempt) {
            if (attempt > 0) {
                std::this_thread::sleep_for(kUnmountRetryDelay);
            }
            UnmountRequest request{};
            request.driveNumber = static_cast<uint32_t>(driveNumber);
            request.ignoreOpenFiles = force != 0 ? 1 : 0;
            if (!ZscDeviceIoControl(IOCTL_ZSC_UNMOUNT, &request, sizeof request)) {
                ShowSystemError(errno);
                // A drive whose last writes failed on the stick is taken down all the same, and
                // the error says so: then it is dismounted, not still there.
                uint32_t mask = 0;
                code = MountedMask(mask) && (mask & (1u << driveNumber)) == 0 ? 0 : 1;
                break;
            }
            code = static_cast<int>(request.returnCode);
            if (code != static_cast<int>(ZSC_UNMOUNT_FILES_OPEN)) {
                break;
            }
        }
    }
    if (returnCode != nullptr) {
        *returnCode = code;
    }
    if (code != 0) {
        return 0;
    }
    AnnounceDriveChange(DBT_DEVICEREMOVECOMPLETE, driveNumber);
    return 1;
}

int ZscDismountAll(OwnerWindow owner, int force, int interactive, int retries, int delayMs) {
    uint32_t before = 0;
    if (!ZscHandleValid() || !MountedMask(before)) {
        return 0;
    }
    if (before == 0) {
        return 1;
    }
    AnnounceDriveChange(DBT_DEVICEQUERYREMOVE, -1, before);
    for (int drive = 0; drive < static_cast<int>(ZSC_DRIVE_COUNT); ++drive) {
        if ((before & (1u << drive)) != 0) {
            CloseDriveWindows(owner, drive);
        }
    }
    UnmountRequest request{};
    for (int left = retries;; --left) {
        request = {};
        request.ignoreOpenFiles = force != 0 ? 1 : 0;
        if (!ZscDeviceIoControl(IOCTL_ZSC_UNMOUNT_ALL, &request, sizeof request)) {
            ShowSystemError(errno);
            return 0;
        }
        if (request.returnCode != ZSC_UNMOUNT_FILES_OPEN || left <= 0) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    }
    uint32_t after = 0;
    if (!MountedMask(after)) {
        after = before;
    }
    AnnounceDriveChange(DBT_DEVICEREMOVECOMPLETE, -1, before & ~after);
    if (request.returnCode == 0) {
        return 1;
    }
    return request.returnCode == ZSC_UNMOUNT_FILES_OPEN || interactive != 0 || force != 0 ? 0 : 1;
}

}  // namespace quvo
