// The mount and dismount requests of the request handler.
#include <cerrno>
#include <memory>
#include <string>

#include "crypto/SecureBuffer.h"
#include "crypto/VolumeStatus.h"
#include "log/Log.h"
#include "protocol/ZscText.h"
#include "service/DriveFileSystem.h"
#include "service/RequestHandler.h"
#include "service/VolumeMount.h"

namespace quvo {
namespace {

char Letter(int driveNumber) {
    return static_cast<char>('A' + driveNumber);
}

}  // namespace

int RequestHandler::Mount(MountRequest& request, uint64_t backupHeaderOffset,
                          const GivenDevices* given) {
    // The reply carries the record back: no password goes with it, whatever happens.
    struct WipePasswords {
        MountRequest& request;
        ~WipePasswords() {
            SecureWipe(&request.password, sizeof request.password);
            SecureWipe(&request.protectedVolumePassword, sizeof request.protectedVolumePassword);
        }
    } wipe{request};

    if (request.driveNumber >= ZSC_DRIVE_COUNT) {
        return EINVAL;
    }
    const int number = static_cast<int>(request.driveNumber);
    if (m_table.IsTaken(number)) {
        return EEXIST;
    }
    if (backupHeaderOffset != 0) {
        request.readOnly = 1;
    }
    MountOutcome outcome = MountVolume(request, m_config.dosdevicesFolder, m_table.NextInode(),
                                       backupHeaderOffset, given);
    request.driverFields[0] = request.driverFields[1] = request.driverFields[2] = 0;
    if (outcome.error != 0) {
        LogAt(LOG_WARNING, "Mount of drive %c: refused, error %d", Letter(number), outcome.error);
        return outcome.error;
    }
    request.returnCode = outcome.returnCode;
    if (outcome.returnCode != VS_OK) {
        LogAt(LOG_INFO, "Mount of drive %c: failed, status %u", Letter(number), outcome.returnCode);
        return 0;
    }
    // Two writers on one volume, through any two names of its data, would each overwrite the
    // other's file system: checked before the folder's mount marks the volume in use, and again
    // as the drive enters the table.
    if (!outcome.drive->settings().readOnly &&
        m_table.WrittenElsewhere(outcome.drive->settings().data)) {
        LogAt(LOG_WARNING, "Mount of drive %c: refused, its data is mounted read-write already",
              Letter(number));
        return EBUSY;
    }
    outcome.drive->AttachFileSystem(
        OpenDriveFileSystem(*outcome.drive, m_config.runtimeDir, !m_config.blockViewsOnly));
    const DriveSettings settings = outcome.drive->settings();
    DriveFileSystem& fileSystem = outcome.drive->fileSystem();
    if (const int error = m_table.Insert(std::move(outcome.drive)); error != 0) {
        return error;  // another request took the letter while the header was being opened
    }
    // A drive whose helper cannot serve its file system is no drive to the user: its folder
    // would never appear. Taken out again, and the mount fails.
    if (const int error = fileSystem.Start(); error != 0) {
        LogAt(LOG_WARNING, "Drive %c: its file system cannot be served, error %d; not mounted",
              Letter(number), error);
        Dismount(number, true);
        return error;
    }
    LogAt(LOG_INFO, "Drive %c: mounted, %s, data area %llu bytes at %llu%s%s", Letter(number),
          Utf16ToUtf8(settings.volumePath).c_str(),
          static_cast<unsigned long long>(settings.dataSize),
          static_cast<unsigned long long>(settings.dataStart),
          settings.readOnly ? ", read-only" : "",
          backupHeaderOffset != 0 ? ", through the backup header" : "");
    return 0;
}

RemoveResult RequestHandler::Dismount(int driveNumber, bool force, int* lost) {
    int first = 0;
    const auto keep = [&first](int error) {
        if (first == 0) {
            first = error;
        }
    };
    // A file system served by a helper goes first: its unmount tells whether files are open
    // on it, and it writes out what it holds through the block view, which must still be there.
    if (const auto found = m_table.Find(driveNumber); found != nullptr) {
        if (!force && m_table.InUse(driveNumber)) {
            return RemoveResult::FilesOpen;
        }
        const int error = found->fileSystem().StopBeforeRemoval(force);
        if (error == EBUSY) {
            return RemoveResult::FilesOpen;
        }
        if (error != 0) {
            LogAt(LOG_ERROR, "Drive %c: unmount of its file system's helper failed, error %d",
                  Letter(driveNumber), error);
            keep(error);
        }
    }
    std::shared_ptr<MountedDrive> drive;
    const RemoveResult result = m_table.Remove(driveNumber, force, drive);
    if (result == RemoveResult::Removed) {
        // The file system is marked clean and flushed while the device is still there; files
        // still open after a forced dismount keep their handles, which fail from now on.
        if (const int error = drive->fileSystem().StopAfterRemoval(); error != 0) {
            LogAt(LOG_ERROR, "Drive %c: unmount of its file system failed, error %d",
                  Letter(driveNumber), error);
            keep(error);
        }
        // Views still open after a forced dismount keep the object, not the device.
        if (const int error = drive->Detach(); error != 0) {
            LogAt(LOG_ERROR, "Drive %c: flush at dismount failed, error %d", Letter(driveNumber),
                  error);
            keep(error);
        }
        LogAt(LOG_INFO, "Drive %c: dismounted%s", Letter(driveNumber), force ? " (forced)" : "");
    }
    if (lost != nullptr) {
        *lost = result == RemoveResult::Removed ? first : 0;
    }
    return result;
}

int RequestHandler::Unmount(UnmountRequest& request) {
    if (request.driveNumber >= ZSC_DRIVE_COUNT) {
        return EINVAL;
    }
    request.driverField = 0;
    int lost = 0;
    switch (Dismount(static_cast<int>(request.driveNumber), request.ignoreOpenFiles != 0, &lost)) {
        case RemoveResult::Removed:
            // Gone either way; but the user must hear that the stick may not hold what was
            // written, rather than take it out believing it does.
            request.returnCode = ZSC_UNMOUNT_DONE;
            return lost;
        case RemoveResult::FilesOpen:
            request.returnCode = ZSC_UNMOUNT_FILES_OPEN;
            return 0;
        case RemoveResult::NotMounted:
            break;
    }
    return ENXIO;
}

int RequestHandler::UnmountAll(UnmountRequest& request) {
    request.driverField = 0;
    request.returnCode = ZSC_UNMOUNT_DONE;
    int firstLost = 0;
    for (int number = 0; number < static_cast<int>(ZSC_DRIVE_COUNT); ++number) {
        int lost = 0;
        if (Dismount(number, request.ignoreOpenFiles != 0, &lost) == RemoveResult::FilesOpen) {
            request.returnCode = ZSC_UNMOUNT_FILES_OPEN;
        }
        if (firstLost == 0) {
            firstLost = lost;
        }
    }
    return firstLost;
}

void RequestHandler::DismountAllForExit() {
    for (int number = 0; number < static_cast<int>(ZSC_DRIVE_COUNT); ++number) {
        Dismount(number, true);
    }
}

}  // namespace quvo
