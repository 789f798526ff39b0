#include "service/DriveFileSystem.h"

#include "log/Log.h"
#include "service/DriveFolder.h"
#include "service/MountedDrive.h"
#include "service/NtfsFolder.h"
#include "service/ViewOnlyDrive.h"

namespace quvo {

std::unique_ptr<DriveFileSystem> OpenDriveFileSystem(MountedDrive& drive,
                                                     const std::string& runtimeDir,
                                                     bool serveFolders) {
    const char letter = static_cast<char>('A' + drive.settings().driveNumber);
    const std::string blockView = runtimeDir + "/blk/" + letter;
    if (!serveFolders) {
        return std::make_unique<ViewOnlyDrive>(drive, blockView);
    }
    std::unique_ptr<DriveFolder> folder;
    const int error = DriveFolder::Open(drive, folder);
    if (error == 0) {
        if (folder->volume().WasDirtyAtMount()) {
            LogAt(LOG_WARNING, "Drive %c: the file system was not unmounted cleanly", letter);
        }
        return folder;
    }
    if (NtfsFolder::HoldsNtfs(drive)) {
        return std::make_unique<NtfsFolder>(blockView, runtimeDir + "/drives/" + letter,
                                            drive.settings().readOnly);
    }
    LogAt(LOG_INFO, "Drive %c: no FAT or NTFS file system to serve, error %d", letter, error);
    return std::make_unique<ViewOnlyDrive>(drive, blockView);
}

}  // namespace quvo
