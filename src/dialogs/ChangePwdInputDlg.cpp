#include "dialogs/ChangePwdInputDlg.h"

#include <cerrno>
#include <new>

#include "crypto/SecureBuffer.h"
#include "crypto/VolumeStatus.h"
#include "dialogs/ErrorDlg.h"
#include "dialogs/FrontEnd.h"
#include "dialogs/WarningDlg.h"
#include "disk/PasswordTrials.h"
#include "disk/UsbDisk.h"
#include "lang/LoadMessageText.h"
#include "lang/SystemLanguage.h"
#include "platform/Messages.h"
#include "settings/ConfigRecord.h"
#include "settings/SettingsBlock.h"
#include "volume/PasswordChange.h"

namespace quvo {

CChangePwdInputDlg::CChangePwdInputDlg(const DiskInfoRecord& openedDiskInfo)
    : CDialog({IDD, 218, 193, "MS Shell Dlg", 8},
              {
                  {IDC_ADVICE, ControlKind::Label, {}},
                  {IDC_OLD_LABEL, ControlKind::Label, {}},
                  {IDC_OLD_PASSWORD, ControlKind::PasswordEdit, {}},
                  {IDC_NEW_LABEL, ControlKind::Label, {}},
                  {IDC_NEW_PASSWORD, ControlKind::PasswordEdit, {}},
                  {IDC_CONFIRMATION_LABEL, ControlKind::Label, {}},
                  {IDC_CONFIRMATION, ControlKind::PasswordEdit, {}},
                  {IDC_REMINDER_LABEL, ControlKind::Label, {}},
                  {IDC_REMINDER, ControlKind::Edit, {}},
                  {IDOK, ControlKind::Button, {}},
                  {IDCANCEL, ControlKind::Button, {}},
              },
              IDOK),
      m_diskInfo(openedDiskInfo) {}

SecretText* CChangePwdInputDlg::EditText(int id) {
    switch (id) {
        case IDC_OLD_PASSWORD:
            return &m_oldPassword;
        case IDC_NEW_PASSWORD:
            return &m_newPassword;
        case IDC_CONFIRMATION:
            return &m_confirmation;
        case IDC_REMINDER:
            return &m_reminder;
        default:
            return nullptr;
    }
}

bool CChangePwdInputDlg::OnInitDialog() {
    SetWindowText(LoadMessageText("IDS_STRING_MODIFY_PASWORD", 155));
    SetDlgItemText(IDC_NEW_LABEL, LoadMessageText("IDS_STRING_CHGPWD_FORM_NEW_PWD", 207));
    SetDlgItemText(IDC_CONFIRMATION_LABEL,
                   LoadMessageText("IDS_STRING_CHGPWD_FORM_CONFIRM_PWD", 208));
    SetDlgItemText(IDOK, LoadMessageText("IDS_STRING_OK", 141));
    SetDlgItemText(IDCANCEL, LoadMessageText("IDS_STRING_CANCEL", 148));
    SetDlgItemText(IDC_OLD_LABEL, LoadMessageText("IDS_STRING_CHGPWD_FORM_OLD_PWD", 206));
    SetDlgItemText(IDC_REMINDER_LABEL, LoadMessageText("IDS_STRING_REMINDER", 469));
    SetDlgItemText(IDC_ADVICE, LoadMessageText("IDS_STRING_CHANGE_PWD_COMMENT", 118));
    GotoDlgCtrl(IDC_OLD_PASSWORD);
    return false;
}

void CChangePwdInputDlg::OnOK() {
    if (m_oldPassword.empty()) {
        CErrorDlg(LoadMessageText("IDS_STRING_PWD_EMPTY", 261)).DoModal();
        GotoDlgCtrl(IDC_OLD_PASSWORD);
        return;
    }
    if (m_newPassword.empty()) {
        CErrorDlg(LoadMessageText("IDS_STRING_PWD_EMPTY", 261)).DoModal();
        GotoDlgCtrl(IDC_NEW_PASSWORD);
        return;
    }
    if (m_newPassword.View() != m_confirmation.View()) {
        CErrorDlg(LoadMessageText("IDS_NEWPWD_NOTCORRECT", 106)).DoModal();
        GotoDlgCtrl(IDC_NEW_PASSWORD);
        return;
    }
    const char letter = GetUSBDiskLetter();
    errno = 0;  // a failure that sets no errno must not show an older one
    const int status = ChangePassword(letter);
    const int error = errno;
    if (status == VS_BAD_PASSWORD) {
        CErrorDlg(LoadMessageText("IDS_STRING_PWD_ERROR", 467)).DoModal();
        return;
    }
    if (status != 0 && status != PASSWORD_CHANGED_BACKUP_FAILED) {
        // Not a wrong old password but a failing stick or system: a header write that failed
        // after one of its passes reached the stick leaves the new password the one that
        // opens the area, and "Password error!" would send the user back to the old one. A
        // failure that set no errno still must not pass without a word.
        ShowSystemError(error != 0 ? error : EIO);
        return;
    }
    // The reminder is replaced even by an empty one; the save's result is not looked at.
    SetPasswordHint(g_config,
                    SecretUtf8(m_reminder.View().substr(0, PASSWORD_HINT_CHARACTERS)).str());
    SaveCfg(letter);
    if (status == PASSWORD_CHANGED_BACKUP_FAILED) {
        // The new password opens the area; only its spare copy lags behind.
        CWarningDlg(LoadMessageText("IDS_STRING_BACKUP_HEADER_NOT_CHANGED", 478)).DoModal();
    }
    EndDialog(IDOK);
}

int CChangePwdInputDlg::ChangePassword(char letter) const {
    const TextEncoding system = SystemAnsiEncoding();
    // The new record in locked memory that is wiped when the buffer goes.
    SecureBuffer record(sizeof(VolumePassword));
    if (!record.valid()) {
        return -1;
    }
    auto* newPassword = new (record.data()) VolumePassword{};
    {
        const SecretUtf8 typed(m_newPassword.View());
        BuildVolumePassword(*newPassword, typed.str(), NewPasswordEncoding(typed.str(), system));
    }
    // The old password may have been written in any encoding an open accepts.
    const PasswordTrials oldPasswords(SecretUtf8(m_oldPassword.View()).str(), system,
                                      {g_usbSerial});
    if (!oldPasswords.valid()) {
        return -1;
    }
    const std::string path = GetUSBDDiskPathForDriver(letter);
    int status = VS_BAD_PASSWORD;
    for (size_t i = 0; i < oldPasswords.size() && status == VS_BAD_PASSWORD; ++i) {
        status = ChangeVolumePassword(path.c_str(), &oldPasswords.password(i), newPassword, 0,
                                      m_diskInfo.encryptAreaStart);
    }
    return status;
}

void CChangePwdInputDlg::Present(IFrontEnd& frontEnd) {
    frontEnd.ShowChangePwdInput(*this);
}

}  // namespace quvo
