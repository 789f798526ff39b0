// The shell side of the client: drive-change announcements, drive windows, the system version.
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "client/DetachedProcess.h"
#include "client/ZscClient.h"
#include "client/ZscConnection.h"
#include "client/ZscDriveLetters.h"
#include "platform/DriveTable.h"
#include "platform/Environment.h"

namespace quvo {
namespace {

std::atomic<uint32_t> g_serviceLetters{0};  // the last set handed to the letter table

}  // namespace

void RefreshServiceDriveLetters(uint32_t added, uint32_t removed) {
    auto list = std::make_unique<MountedList>();
    uint32_t letters = (g_serviceLetters.load() | added) & ~removed;
    if (ZscDeviceIoControl(IOCTL_ZSC_LIST_MOUNTED, list.get(), sizeof *list)) {
        letters = list->driveMask;
    }
    g_serviceLetters = letters;
    SetExtraDriveLetters(letters);
}

void AnnounceDriveChange(uint32_t event, int driveNumber, uint32_t driveMask) {
    uint32_t units = driveMask;
    if (units == 0 && driveNumber >= 0 && driveNumber < static_cast<int>(ZSC_DRIVE_COUNT)) {
        units = 1u << driveNumber;
    }
    // No shell to notify and no windows to broadcast to: only the letter table follows.
    if (event == DBT_DEVICEARRIVAL) {
        RefreshServiceDriveLetters(units, 0);
    } else if (event == DBT_DEVICEREMOVECOMPLETE) {
        RefreshServiceDriveLetters(0, units);
    }
}

void OpenDriveWindow(int driveNumber) {
    if (driveNumber < 0 || driveNumber >= static_cast<int>(ZSC_DRIVE_COUNT) || !DesktopPresent()) {
        return;
    }
    const std::string folder =
        RuntimeDirectory() + "/drives/" + static_cast<char>('A' + driveNumber);
    // A service that serves block views only presents no folder to open.
    if (::access(folder.c_str(), F_OK) != 0) {
        return;
    }
    SpawnDetached({"xdg-open", folder});
}

void CloseDriveWindows(OwnerWindow, int) {}

bool OsAtLeast(int versionId) {
    struct Version {
        int id;
        int major;
        int minor;
    };
    static constexpr Version kVersions[] = {{OS_WIN2000, 5, 0},
                                            {OS_WINXP, 5, 1},
                                            {OS_WIN2003, 5, 2},
                                            {OS_VISTA, 6, 0},
                                            {OS_WIN7, 6, 1}};
    // Read once. This platform answers as the newest system the ids know.
    static const bool systemKnown = [] {
        utsname name;
        return ::uname(&name) == 0;
    }();
    if (!systemKnown) {
        // Nothing is shown: a warning beep, and the program ends.
        std::fputc('\a', stderr);
        std::exit(1);
    }
    constexpr int kSystemMajor = 6;
    constexpr int kSystemMinor = 1;
    for (const Version& version : kVersions) {
        if (version.id == versionId) {
            return kSystemMajor > version.major ||
                   (kSystemMajor == version.major && kSystemMinor >= version.minor);
        }
    }
    return false;
}

}  // namespace quvo
