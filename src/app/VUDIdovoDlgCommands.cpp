// The commands that change the stick or the encrypt area (change password, create, delete),
// Create at start, and the exit confirmation.
#include <cstdint>

#include "app/AppMessages.h"
#include "app/VUDIdovoDlg.h"
#include "client/ZscClient.h"
#include "crypto/VolumeStatus.h"
#include "dialogs/ChangePwdInputDlg.h"
#include "dialogs/CreateVolumeContainerDlg.h"
#include "dialogs/ErrorDlg.h"
#include "dialogs/SecretText.h"
#include "disk/CopyToShare.h"
#include "disk/DeleteArea.h"
#include "disk/DiskInfo.h"
#include "disk/Partition.h"
#include "disk/UsbDisk.h"
#include "disk/WriteProtect.h"
#include "lang/LoadMessageText.h"
#include "pool/RandomPool.h"
#include "settings/ConfigRecord.h"
#include "settings/SettingsBlock.h"

namespace quvo {
namespace {

// The hint typed in the create dialog becomes the stored one (at most 32 characters).
void KeepReminder(const CCreateVolumeContainerDlg& dialog) {
    const SecretUtf8 reminder(dialog.m_reminder.View());
    SetPasswordHint(g_config, reminder.str());
}

}  // namespace

bool CVUDIdovoDlg::CreateDialogSucceeded(int result) {
    if (result == IDOK) {
        return true;
    }
    if (result == IDCANCEL) {
        ShowErrorAndClose(LoadMessageText("IDS_STRING_OP_CANCEL", 429));
    } else {
        // The dialog said why (the random pool did not start); nothing was written, so no
        // success text and no hint of its may replace the stored one.
        EndDialog(-1);
    }
    return false;
}

bool CVUDIdovoDlg::StickChangeRefused() {
    if (!g_stickWriteProtected) {
        return false;
    }
    WarnKey("IDS_STRING_STICK_WRITE_PROTECTED", 480);
    return true;
}

bool CVUDIdovoDlg::CreateAtStart() {
    if (StickChangeRefused()) {
        return false;
    }
    if (PoolStart() != 0) {
        CErrorDlg(L"Can't init Ram ").DoModal();
        EndDialog(-1);
        return false;  // the dialog would only fail the same way and say so again
    }
    bool saved = false;
    KeepComposedSerial();
    {
        CCreateVolumeContainerDlg dialog;
        if (!CreateDialogSucceeded(dialog.DoModal())) {
            return false;
        }
        g_settingsChanged = true;
        KeepReminder(dialog);
    }
    saved = SaveCfg(GetUSBDiskLetter());
    g_settingsChanged = false;
    if (g_isUsbHardDisk) {
        InformKey("IDS_STRING_REPLUG_TO_USE", 104);
        EndDialog(-1);
        return false;
    }
    return saved;
}

void CVUDIdovoDlg::OnCreateCommand() {
    if (StickChangeRefused()) {
        return;
    }
    if (ConfirmDestructiveKey("IDS_STRING_FORMAT_CONFIRM_WARNING", 115) != IDYES) {
        return;
    }
    StopStickWatch();
    ZscDismountDrive(nullptr, ENCRYPT_DRIVE_NUMBER, 1);
    m_driveOpened = false;
    KeepComposedSerial();
    {
        CCreateVolumeContainerDlg dialog;
        if (!CreateDialogSucceeded(dialog.DoModal())) {
            return;
        }
        g_settingsChanged = true;
        KeepReminder(dialog);
    }
    // A failed save stays pending: the window's destruction tries once more.
    if (SaveCfg(GetUSBDiskLetter())) {
        g_settingsChanged = false;
    }
    InformKey("IDS_STRING_CREATE_ENCRYPT_AREA_SUCCESS", 116);
    if (g_isUsbHardDisk) {
        InformKey("IDS_STRING_REPLUG_TO_USE", 104);
        EndDialog(-1);
        return;
    }
    EndDialog(IDOK);
}

void CVUDIdovoDlg::OnDeleteCommand() {
    if (StickChangeRefused()) {
        return;
    }
    if (ConfirmDestructiveKey("IDS_STRING_DELETE_ENCRYPT_AREA_WARNING", 121) != IDYES) {
        return;
    }
    const char letter = GetUSBDiskLetter();
    StopStickWatch();
    ZscDismountDrive(nullptr, ENCRYPT_DRIVE_NUMBER, 1);
    m_driveOpened = false;
    switch (DeleteEncryptArea(letter)) {
        case DeleteOutcome::Deleted:
            InformKey("IDS_STRING_DELETE_ENCRYPT_SUCCESS", 123);
            CopyAppToShareArea(letter);
            break;
        case DeleteOutcome::NothingChanged:
            ErrorKey("IDS_STRING_FORDISK_ERROR", 122);
            break;
        case DeleteOutcome::HalfDone:
            ErrorKey("IDS_STRING_FORDISK_ERROR", 122);
            ErrorKey("IDS_STRING_DELETE_HALF_DONE", 479);
            break;
    }
    EndDialog(IDOK);
}

void CVUDIdovoDlg::OnChangePasswordCommand() {
    if (StickChangeRefused()) {
        return;
    }
    if (m_staleArea) {
        // Its headers lie inside the share partition: writing them would damage the share.
        WarnKey("IDS_STRING_STALE_AREA_FOUND", 494);
        return;
    }
    if (ConfirmKey("IDS_STRING_ASK_DISMOUNT_FOR_CHANGE_PWD", 462) != IDYES) {
        return;
    }
    ZscDismountDrive(nullptr, ENCRYPT_DRIVE_NUMBER, 1);
    m_driveOpened = false;
    // The dialog changes the password and stores the new hint itself; S: stays closed until
    // the next start.
    CChangePwdInputDlg dialog(g_openedDiskInfo);
    if (dialog.DoModal() == IDOK) {
        InformKey("IDS_CHANGE_PWD_SUCCESS", 107);
    }
}

bool CVUDIdovoDlg::ExitConfirmation() {
    if (ConfirmKey("IDS_STRING_QUIT_CONFIRM", 249) != IDYES) {
        return false;
    }
    int returnCode = 0;
    if (ZscDismountDrive(nullptr, ENCRYPT_DRIVE_NUMBER, 0, &returnCode) == 1 ||
        returnCode != VS_FILES_OPEN) {
        m_driveOpened = false;
        RemoveTrayIcon();
        return true;
    }
    if (ConfirmKey("IDS_STRING_FILE_IN_USE", 468) == IDYES) {
        ZscDismountDrive(nullptr, ENCRYPT_DRIVE_NUMBER, 1);
        m_driveOpened = false;
        RemoveTrayIcon();
        return true;
    }
    return false;
}

}  // namespace quvo
