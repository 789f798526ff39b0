// Start-up: everything that must hold before the main window opens, in its fixed order.
#include "app/VUDIdovo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "app/AppQuit.h"
#include "app/PlatformCheck.h"
#include "app/Relaunch.h"
#include "app/SkinResource.h"
#include "app/UiSession.h"
#include "app/VUDIdovoDlg.h"
#include "client/ZscClient.h"
#include "dialogs/DialogHandlers.h"
#include "dialogs/ErrorDlg.h"
#include "disk/DiskHandlers.h"
#include "disk/SectorIo.h"
#include "disk/UsbDisk.h"
#include "disk/WriteProtect.h"
#include "lang/LanguageManager.h"
#include "lang/LoadMessageText.h"
#include "log/Log.h"
#include "platform/DriveTable.h"
#include "platform/Environment.h"
#include "platform/GrantedDevices.h"
#include "platform/InstanceLock.h"
#include "platform/Profile.h"
#include "platform/StickLock.h"
#include "platform/UnicodeText.h"

namespace quvo {
namespace {

// Held for the whole life of the process; the system releases it at exit.
InstanceLock g_instanceLock;
StickLock g_stickLock;

void FatalMessage(std::string_view key, int fallbackId) {
    FatalErrorExit(WideToUtf8(LoadMessageText(key, fallbackId)));
}

}  // namespace

void InstallFatalErrorExit() {
    FatalExitSteps steps;
    steps.release = [] {
        ZscDismountDrive(nullptr, CVUDIdovoDlg::ENCRYPT_DRIVE_NUMBER, 1);
        ZscDismountAll(nullptr, 1, 0, 2, 1000);
        ZscRelease();
    };
    steps.quit = [] { PostQuitMessage(0); };
    InstallDialogHandlers(std::move(steps));
}

CVUDIdovoApp::CVUDIdovoApp(IUiSession& session, std::vector<std::string> arguments, bool repair)
    : m_session(session), m_arguments(std::move(arguments)), m_repair(repair) {}

bool CVUDIdovoApp::RelaunchFromTemporaryDirectory() {
    std::string tempDirectory;
    std::string error;
    if (!GetPrivateTempDirectory(tempDirectory, error)) {
        LogAt(LOG_ERROR, "No temporary directory: %s", error.c_str());
        return false;
    }
    const std::string executable = CurrentExecutablePath();
    if (DecideRelaunch(executable, tempDirectory) == RelaunchDecision::Stay) {
        return false;
    }
    RelaunchCopy(executable, tempDirectory, m_arguments);
    LogAt(LOG_ERROR, "CreateProcess failed (%d).\n", errno);
    return true;
}

bool CVUDIdovoApp::UnpackSkin() {
    std::string tempDirectory;
    std::string error;
    if (!GetPrivateTempDirectory(tempDirectory, error)) {
        CErrorDlg(L"系统错误, 请重启计算机").DoModal();
        return false;
    }
    m_skinPath = tempDirectory + "/" + kSkinFileName;
    const std::string_view skin = SkinResource();
    if (skin.empty()) {
        CErrorDlg(L"找不到资源").DoModal();
        return false;
    }
    const int fd =
        ::open(m_skinPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        CErrorDlg(L"系统错误, 请重启计算机").DoModal();
        return false;
    }
    // One write, its result not checked: a missing skin only costs the look.
    [[maybe_unused]] const ssize_t written = ::write(fd, skin.data(), skin.size());
    ::close(fd);
    return true;
}

bool CVUDIdovoApp::InitInstance() {
    if (RelaunchFromTemporaryDirectory()) {
        return false;
    }

    // The language manager reads the saved language from this profile when it starts.
    const Profile profile(kProfileKey);
    LogAt(LOG_INFO, "Profile: %s", profile.path().c_str());

    CLanguageManger& languages = GetLanguageManager();
    languages.SetLanguage(languages.GetLanguageId(), false);

    if (g_instanceLock.Acquire(RuntimeDirectory(), kInstanceName) !=
        InstanceLock::Result::Acquired) {
        FatalMessage("IDS_STRING_SOFT_AREADY_RUN", 153);
        return false;
    }

    if (!UnpackSkin()) {
        return false;
    }

    if (!PlatformSupported()) {
        FatalMessage("IDS_STRING_SYSTEM_NOT_SUPPORT", 110);
        return false;
    }

    const char letter = GetUSBDiskLetter();
    if (QuitPosted()) {
        return false;  // the disk choice was cancelled and has left through the fatal exit
    }
    if (letter == 0) {
        // A stick is there but the system's disk manager refused it to this user.
        if (AnyGrantRefused()) {
            FatalMessage("IDS_STRING_NOT_AUTHORIZED", 499);
            return false;
        }
        FatalMessage("IDS_STRING_NOT_FIND_U_DISK", 154);
        return false;
    }
    // Every flow after this addresses the stick in 512-byte sectors (the record, the settings,
    // the table, the share and the encrypt area): a stick with other sectors is refused here,
    // before any of them reads or writes it.
    if (!StickSectorSizeSupported(letter)) {
        FatalMessage("IDS_STRING_SECTOR_SIZE_NOT_SUPPORT", 476);
        return false;
    }

    // The runtime folder's lock does not see an instance of another user on the same stick:
    // the stick itself is held too, before anything reads or writes it.
    if (const DiskEntry* disk = FindDiskByLetter(letter); disk != nullptr) {
        switch (g_stickLock.Acquire(disk->devicePath)) {
            case StickLock::Result::Acquired:
                break;
            case StickLock::Result::HeldElsewhere:
                FatalErrorExit(WideToUtf8(LoadMessageText("IDS_STRING_SOFT_AREADY_RUN", 153)) +
                               "\n" + disk->devicePath);
                return false;
            case StickLock::Result::Failed:
                LogAt(LOG_WARNING, "Cannot hold the stick %s: %d", disk->devicePath.c_str(), errno);
                break;
        }
    }

    g_stickWriteProtected = StickWriteProtected(letter);

    g_usbSerial = GetUSBDiskSerial(letter);
    LogAt(LOG_INFO, "USB SN:%s", g_usbSerial.c_str());
    // The Device ID is key material of the settings block: its text never reaches the log.
    g_deviceId = MakeDeviceId(g_usbSerial);
    LogAt(LOG_INFO, "Device ID formed (%zu characters)", g_deviceId.size());

    m_session.ApplySkin(m_skinPath);

    CVUDIdovoDlg dialog(m_repair);
    dialog.DoModal(m_session.MainWindowView());
    return false;
}

}  // namespace quvo
