// The program's life line to the service: the watch request, and how the program learns that
// its drive went away without it.
#include <memory>
#include <string>

#include "client/ZscClient.h"
#include "client/ZscConnection.h"
#include "client/ZscDriveLetters.h"
#include "platform/DeadMount.h"
#include "platform/Environment.h"

namespace quvo {

bool ZscWatchConnection() {
    uint32_t answer = 0;
    return ZscDeviceIoControl(IOCTL_ZSC_WATCH_CONNECTION, &answer, sizeof answer);
}

ZscDriveState ZscDriveStateOf(int driveNumber) {
    if (ZscHandleHungUp()) {
        return ZscDriveState::ServiceGone;
    }
    auto list = std::make_unique<MountedList>();
    if (!ZscDeviceIoControl(IOCTL_ZSC_LIST_MOUNTED, list.get(), sizeof *list)) {
        return ZscDriveState::ServiceGone;
    }
    return (list->driveMask & (1u << driveNumber)) != 0 ? ZscDriveState::Mounted
                                                        : ZscDriveState::NotMounted;
}

void ZscForgetService() {
    ZscCloseHandle();
    const std::string runtime = RuntimeDirectory();
    ClearDeadMount(runtime + "/drives");
    ClearDeadMount(runtime + "/blk");
    // Without a handle the refresh cannot ask: every letter the service had goes.
    RefreshServiceDriveLetters(0, ~0u);
}

}  // namespace quvo
