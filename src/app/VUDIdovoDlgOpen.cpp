// The start-up open flow: probe the stick, create when asked, ask the password, mount S:.
#include <cerrno>
#include <memory>
#include <new>
#include <string>

#include "app/AppMessages.h"
#include "app/AppQuit.h"
#include "app/MainWindowView.h"
#include "app/VUDIdovoDlg.h"
#include "crypto/SecureBuffer.h"
#include "crypto/VolumeStatus.h"
#include "dialogs/InputPwdForOpenDlg.h"
#include "dialogs/SecretText.h"
#include "disk/DiskInfo.h"
#include "disk/UsbDisk.h"
#include "lang/LanguageManager.h"
#include "lang/LoadMessageText.h"
#include "lang/SystemLanguage.h"
#include "log/Log.h"
#include "platform/UnicodeText.h"
#include "settings/ConfigRecord.h"
#include "settings/SettingsBlock.h"
#include "volume/ZscClient.h"

namespace quvo {
namespace {

// The engine's password record in locked memory, wiped when it goes.
class LockedVolumePassword {
  public:
    LockedVolumePassword() : m_buffer(sizeof(VolumePassword)) {
        if (m_buffer.valid()) {
            m_password = new (m_buffer.data()) VolumePassword{};
        }
    }
    bool valid() const { return m_password != nullptr; }
    VolumePassword& get() { return *m_password; }

  private:
    SecureBuffer m_buffer;
    VolumePassword* m_password = nullptr;
};

std::u16string ToUtf16(std::wstring_view text) {
    std::u16string result;
    for (const wchar_t character : text) {
        const auto code = static_cast<uint32_t>(character);
        if (code >= 0x10000 && code <= 0x10FFFF) {
            result.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            result.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            result.push_back(static_cast<char16_t>(code > 0xFFFF ? 0xFFFD : code));
        }
    }
    return result;
}

}  // namespace

bool CVUDIdovoDlg::AskPassword(CInputPwdForOpenDlg& dialog) {
    dialog.m_reminder.Assign(Utf8ToWide(GetPasswordHint(g_config)));
    return dialog.DoModal() == IDOK;
}

void CVUDIdovoDlg::OnTimer(int timerId) {
    if (timerId != m_startTimerId || m_timerFired || Ended()) {
        return;
    }
    m_timerFired = true;  // the timer is killed first: the flow runs once
    const bool controlHeld = m_controlKeyHeld;
    bool repair = false;

    const char letter = GetUSBDiskLetter();
    DiskInfoRecord record{};
    if (CheckDiskInfo(letter, record)) {
        if (!ReadCfg(letter)) {
            ErrorKey("IDS_STRING_ERROR_READ_CFG", 140);
            g_config = ConfigRecord{};
        }
    } else if (controlHeld) {
        // The scan fills in the offset of an empty record (valid magic, version 1), whatever
        // the unreadable sectors left in it.
        repair = true;
        record = DiskInfoRecord{};
    } else {
        if (ConfirmKey("IDS_STRING_PROTECT_AREA_NOT_EXIST_CREATE_NEW", 470) != IDYES) {
            PostQuitMessage(0);
            EndDialog(0);
            return;
        }
        if (!CreateAtStart()) {
            return;
        }
        if (!CheckDiskInfo(letter, record)) {
            ShowErrorAndClose(LoadMessageText("IDS_STRING_CREATE_PART_ERROR", 152));
            return;
        }
    }

    MountOptions options{};
    options.readOnly = !repair && GetConfigWord(g_config.readOnly) != 0 ? 1 : 0;
    options.removable = 1;
    options.preserveTimestamps = 1;

    auto dialog = std::make_unique<CInputPwdForOpenDlg>();
    if (!AskPassword(*dialog)) {
        EndDialog(IDOK);
        return;
    }
    const std::string volumePath = GetUSBDDiskPathForDriver(letter);
    for (;;) {
        LockedVolumePassword password;
        if (!password.valid()) {
            LogAt(LOG_ERROR, "No locked memory for the volume password");
            EndDialog(IDOK);
            return;
        }
        {
            const SecretUtf8 typed(dialog->m_password.View());
            BuildVolumePassword(password.get(), typed.str());
        }
        if (repair && !RepairScan(password.get(), record)) {
            return;  // the disk cannot be read: the window stays with nothing mounted
        }
        int status = 0;
        const bool mounted =
            ZscMountDrive(nullptr, ENCRYPT_DRIVE_NUMBER, volumePath.c_str(), &password.get(),
                          options, record.encryptAreaStart, &status);
        if (mounted) {
            dialog.reset();
            OnOpened(record, repair);
            return;
        }
        if (status == VS_BAD_PASSWORD) {
            if (ConfirmKey("IDS_STRING_PWD_ERROR_OR_CREATE_PROTECT_AREA", 465) == IDYES) {
                dialog = std::make_unique<CInputPwdForOpenDlg>();
                if (!AskPassword(*dialog)) {
                    EndDialog(IDOK);
                    return;
                }
                continue;
            }
            dialog.reset();
            if (CreateAtStart()) {
                InformKey("IDS_STRING_CREATE_ENCRYPT_AREA_SUCCESS", 116);
                PostQuitMessage(0);
            }
            return;
        }
        dialog.reset();
        const std::string text = "错误代码:" + std::to_string(status);
        LogAt(LOG_ERROR, "Error mount:%s", text.c_str());
        MessageBox(Utf8ToWide(text));
        if (ConfirmKey("IDS_STRING_OPEN_ERR_DELETE_OR_CREATE", 466) == IDYES) {
            if (CreateAtStart()) {
                InformKey("IDS_STRING_CREATE_ENCRYPT_AREA_SUCCESS", 116);
            }
        } else {
            OnDeleteCommand();
        }
        PostQuitMessage(0);
        return;
    }
}

void CVUDIdovoDlg::OnOpened(const DiskInfoRecord& record, bool repair) {
    const char letter = GetUSBDiskLetter();
    g_openedDiskInfo = record;
    m_driveOpened = true;
    OpenDriveWindow(ENCRYPT_DRIVE_NUMBER);
    // The label in the code page of the program's language, as the system of that language
    // writes labels; S: works without it, so a failure is only logged.
    const uint32_t codePage = AnsiCodePageOfLanguage(GetLanguageManager().GetLanguageId());
    if (!ZscSetVolumeLabel(ENCRYPT_DRIVE_NUMBER,
                           ToUtf16(LoadMessageText("IDS_STRING_ENCRYPT_PART_LABLE", 117)),
                           codePage)) {
        LogAt(LOG_WARNING, "Set label of the encrypt area error:%d", errno);
    }
    m_view->MinimizeToTray(LoadMessageText("IDS_STRING_PRODUCT_NAME", 124),
                           LoadMessageText("IDS_STRING_VKT_RUN_NOTIFY_USER", 447), DriveFolder());
    if (repair) {
        ZscDismountDrive(nullptr, ENCRYPT_DRIVE_NUMBER, 1);
        m_driveOpened = false;
        DiskInfoRecord found = record;
        if (!WriteDiskInfo(letter, found, true)) {
            MessageBox(L"恢复错误,请重新启动程序!");
        } else {
            InformKey("IDS_STRING_REPARE_SUCCESS", 131);
        }
        PostQuitMessage(0);
    }
    // The watch keeps the stick's device open; OnIdle notices when it goes.
    m_stickWatch.Start(letter);
    m_view->StateChanged();
}

}  // namespace quvo
