// Attaching to the service at start and letting it go at exit.
#include <cerrno>
#include <string>

#include "client/ZscClient.h"
#include "client/ZscConnection.h"
#include "client/ZscDriveLetters.h"
#include "crypto/VolumeStatus.h"
#include "platform/Messages.h"

namespace quvo {
namespace {

constexpr int kMaxVersionMismatches = 4;

void ShowPlain(const std::string& text) {
    ShowError(MessageText::Fixed(text));
}

// Another disk-encryption product registered on the machine makes a mismatch final. This
// platform has no registry of installed products to look in.
bool OtherProductRegistered() {
    return false;
}

}  // namespace

int ZscAttach() {
    // A service that answers is kept as it is, whatever its version.
    if (ZscOpenHandle()) {
        RefreshServiceDriveLetters();
        return 0;
    }
    for (int mismatches = 0;;) {
        if (const int status = ZscInstall(); status != 0) {
            return status;
        }
        if (!ZscOpenHandle()) {
            ShowPlain("Create Driver File error: " + std::to_string(errno));
            return 1;
        }
        uint32_t version = 0;
        if (!ZscDeviceIoControl(IOCTL_ZSC_GET_VERSION, &version, sizeof version) &&
            !ZscDeviceIoControl(IOCTL_ZSC_OLD_GET_VERSION, &version, sizeof version)) {
            ShowPlain("Get Driver Version Error");
            return 1;
        }
        if (version == ENGINE_VERSION) {
            RefreshServiceDriveLetters();
            return 0;
        }
        ShowPlain("Driver Version Error");
        if (OtherProductRegistered() || ZscUnload() != 1 || ++mismatches >= kMaxVersionMismatches) {
            ZscCloseHandle();
            return VS_DRIVER_MISMATCH;
        }
    }
}

void ZscRelease() {
    if (!ZscHandleValid()) {
        return;
    }
    uint32_t blocked = 0;
    if (!ZscDeviceIoControl(IOCTL_ZSC_UNLOAD_BLOCKED, &blocked, sizeof blocked)) {
        blocked = 0;
    }
    if (blocked != 0) {
        ZscCloseHandle();
        return;
    }
    ZscUnload();
}

}  // namespace quvo
