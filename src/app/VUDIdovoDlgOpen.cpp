// The start-up open flow: probe the stick, create when asked, ask the password, mount S:.
#include <cerrno>
#include <memory>
#include <new>
#include <string>

#include "app/AppMessages.h"
#include "app/AppQuit.h"
#include "app/MainWindowView.h"
#include "app/VUDIdovoDlg.h"
#include "client/ZscClient.h"
#include "crypto/SecureBuffer.h"
#include "crypto/VolumeStatus.h"
#include "dialogs/InputPwdForOpenDlg.h"
#include "dialogs/SecretText.h"
#include "disk/DiskInfo.h"
#include "disk/PartitionHint.h"
#include "disk/PasswordTrials.h"
#include "disk/UsbDisk.h"
#include "disk/WriteProtect.h"
#include "lang/LanguageManager.h"
#include "lang/LoadMessageText.h"
#include "lang/SystemLanguage.h"
#include "log/Log.h"
#include "platform/DriveTable.h"
#include "platform/Messages.h"
#include "platform/UnicodeText.h"
#include "settings/ConfigRecord.h"
#include "settings/SettingsBlock.h"

namespace quvo {
namespace {

// The record names an area that starts inside the share partition sector 0 names now, as a
// re-creation leaves it when it stops after its new table: the share lies over that area.
bool RecordInsideShare(char letter, const DiskInfoRecord& record) {
    PartitionHint hint;
    return ReadPartitionHint(letter, hint) && record.encryptAreaStart < hint.shareEnd;
}

}  // namespace

std::vector<std::string> CVUDIdovoDlg::SerialsToTry() const {
    std::vector<std::string> serials{g_usbSerial};
    for (const std::string& serial : OpenSerials(m_composedSerial)) {
        if (serial != g_usbSerial) {
            serials.push_back(serial);
        }
    }
    return serials;
}

void CVUDIdovoDlg::KeepComposedSerial() {
    if (g_usbSerial != m_composedSerial) {
        UseSerial(m_composedSerial);
    }
}

bool CVUDIdovoDlg::ReadSettings(char letter) {
    for (const std::string& serial : SerialsToTry()) {
        if (serial != g_usbSerial) {
            UseSerial(serial);
        }
        if (ReadCfg(letter)) {
            if (serial != m_composedSerial) {
                LogAt(LOG_INFO, "Settings read with the serial %s", serial.c_str());
            }
            return true;
        }
    }
    KeepComposedSerial();
    return false;
}

bool CVUDIdovoDlg::MountWithTrials(const PasswordTrials& trials, size_t first,
                                   const std::string& volumePath, MountOptions& options,
                                   MountAttempt& attempt) {
    attempt.status = 0;
    attempt.callError = 0;
    for (size_t i = first; i < trials.size(); ++i) {
        LogAt(LOG_INFO, "Mount with the password in %s", EncodingName(trials.encoding(i)));
        attempt.status = 0;
        errno = 0;
        bool mounted =
            ZscMountDrive(nullptr, ENCRYPT_DRIVE_NUMBER, volumePath.c_str(), &trials.password(i),
                          options, attempt.headerOffset, &attempt.status);
        attempt.callError = mounted ? 0 : errno;
        attempt.opened = OpenedThrough::Primary;
        if (!mounted && attempt.status == VS_BAD_PASSWORD && attempt.backupOffset != 0) {
            // The backup answers only for itself: whatever it says, a password that opens
            // neither header is still a wrong password.
            int backupStatus = 0;
            MountOptions backupOptions = options;
            mounted = ZscMountDriveFromBackup(
                ENCRYPT_DRIVE_NUMBER, volumePath.c_str(), &trials.password(i), backupOptions,
                attempt.headerOffset, attempt.backupOffset, &backupStatus);
            if (mounted) {
                LogAt(LOG_WARNING, "The header at %llu did not open; its backup at %llu did",
                      static_cast<unsigned long long>(attempt.headerOffset),
                      static_cast<unsigned long long>(attempt.backupOffset));
                attempt.status = 0;
                attempt.callError = 0;
                attempt.opened = OpenedThrough::Backup;
            }
        }
        if (mounted) {
            attempt.trial = i;
            // The settings key follows the serial that opened the area.
            if (trials.serial(i) != g_usbSerial) {
                UseSerial(trials.serial(i));
            }
            if (trials.serial(i) != m_composedSerial) {
                LogAt(LOG_INFO, "Encrypt area opened with the serial %s", g_usbSerial.c_str());
            }
            return true;
        }
        if (attempt.status != VS_BAD_PASSWORD) {
            return false;  // another password would not change this answer
        }
    }
    return false;
}

bool CVUDIdovoDlg::MountAtImpliedOffset(char letter, const PasswordTrials& trials,
                                        const std::string& volumePath, MountOptions& options,
                                        DiskInfoRecord& record, int& status) {
    uint64_t implied = 0;
    if (!ImpliedEncryptAreaStart(letter, implied) || implied == record.encryptAreaStart) {
        return false;
    }
    LogAt(LOG_WARNING, "No area at the recorded offset %llu; trying %llu from the partition table",
          static_cast<unsigned long long>(record.encryptAreaStart),
          static_cast<unsigned long long>(implied));
    MountAttempt impliedAttempt;
    impliedAttempt.headerOffset = implied;
    if (!MountWithTrials(trials, 0, volumePath, options, impliedAttempt)) {
        // An offset past the disk's end says nothing about the password; a header-sized place
        // inside it does.
        if (status == VS_BAD_SIZE && impliedAttempt.status != 0) {
            status = impliedAttempt.status;
        }
        return false;
    }
    record.encryptAreaStart = implied;
    DiskInfoRecord rewritten = record;
    if (!WriteDiskInfo(letter, rewritten, true)) {
        ShowSystemError(errno);
    } else {
        ShowWarning(MessageText::Fixed(
            "磁盘信息出现错误,已经成功恢复. 温馨提醒: "
            "不要使用启动盘工具之类的磁盘工具对优盘进行操作,否则会导致数据丢失!"));
    }
    return true;
}

bool CVUDIdovoDlg::FlowStopped(char letter) {
    if (Ended()) {
        return true;
    }
    RefreshDriveTable();
    if (FindDiskByLetter(letter) == nullptr) {
        LogAt(LOG_WARNING, "The stick %c: went away during the start-up flow", letter);
        return true;
    }
    return false;
}

bool CVUDIdovoDlg::AskPassword(CInputPwdForOpenDlg& dialog) {
    dialog.m_reminder.Assign(Utf8ToWide(GetPasswordHint(g_config)));
    return dialog.DoModal() == IDOK;
}

void CVUDIdovoDlg::OnTimer(int timerId) {
    if (timerId != m_startTimerId || m_timerFired || Ended()) {
        return;
    }
    m_timerFired = true;  // the timer is killed first: the flow runs once
    const bool controlHeld = m_controlKeyHeld || (m_view != nullptr && m_view->ControlKeyHeld());
    bool repair = false;

    const char letter = GetUSBDiskLetter();
    DiskInfoRecord record{};
    if (CheckDiskInfo(letter, record)) {
        if (!ReadSettings(letter)) {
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
        if (FlowStopped(letter) || !CreateAtStart()) {
            return;
        }
        if (!CheckDiskInfo(letter, record)) {
            ShowErrorAndClose(LoadMessageText("IDS_STRING_CREATE_PART_ERROR", 152));
            return;
        }
    }

    MountOptions options{};
    options.readOnly =
        g_stickWriteProtected || (!repair && GetConfigWord(g_config.readOnly) != 0) ? 1 : 0;
    options.removable = 1;
    options.preserveTimestamps = 1;

    auto dialog = std::make_unique<CInputPwdForOpenDlg>();
    if (!AskPassword(*dialog)) {
        EndDialog(IDOK);
        return;
    }
    if (FlowStopped(letter)) {
        return;
    }
    const std::string volumePath = GetUSBDDiskPathForDriver(letter);
    for (;;) {
        // Every encoding the password may have been written in, for each serial the stick
        // may have been keyed with.
        const PasswordTrials trials(SecretUtf8(dialog->m_password.View()).str(),
                                    SystemAnsiEncoding(), SerialsToTry());
        if (!trials.valid()) {
            LogAt(LOG_ERROR, "No locked memory for the volume password");
            EndDialog(IDOK);
            return;
        }
        size_t firstTrial = 0;
        bool stale = !repair && RecordInsideShare(letter, record);
        if (repair && !RepairScan(trials, record, firstTrial, stale)) {
            return;  // cancelled, nothing found, or no disk: the window stays, nothing mounted
        }
        MountOptions recordOptions = options;
        if (stale) {
            recordOptions.readOnly = 1;  // an older area: nothing may be written to it
        }
        MountAttempt attempt;
        attempt.headerOffset = record.encryptAreaStart;
        attempt.backupOffset = repair ? 0 : BackupHeaderOffset(record);
        bool mounted = MountWithTrials(trials, firstTrial, volumePath, recordOptions, attempt);
        int status = attempt.status;
        const int callError = attempt.callError;
        if (!mounted && !repair && (status == VS_BAD_PASSWORD || status == VS_BAD_SIZE)) {
            attempt.opened = OpenedThrough::Primary;
            mounted = MountAtImpliedOffset(letter, trials, volumePath, options, record, status);
            stale = false;  // the area sector 0 implies is the current one
        }
        if (mounted) {
            dialog.reset();
            // A stale area's primary header lies where it may not be written: no restore.
            if (attempt.opened == OpenedThrough::Backup && !stale) {
                OfferHeaderRestore(trials, volumePath, options, attempt);
            }
            OnOpened(record, repair, stale ? OpenedThrough::StaleArea : attempt.opened);
            return;
        }
        if (status == 0) {
            // No answer of the volume engine: the request itself failed (the service, a
            // permission, a busy device). Nothing is known about the area, so nothing that
            // would change it is offered; the window stays with nothing mounted.
            LogAt(LOG_ERROR, "Error mount: the request failed, error %d", callError);
            ShowSystemError(callError);
            return;
        }
        if (status == VS_BAD_PASSWORD) {
            // Only an explicit No recreates: a closed question changes nothing.
            const int answer =
                ConfirmDestructiveKey("IDS_STRING_PWD_ERROR_OR_CREATE_PROTECT_AREA", 465);
            if (FlowStopped(letter)) {
                return;
            }
            if (answer == IDYES) {
                dialog = std::make_unique<CInputPwdForOpenDlg>();
                if (!AskPassword(*dialog)) {
                    EndDialog(IDOK);
                    return;
                }
                if (FlowStopped(letter)) {
                    return;
                }
                continue;
            }
            dialog.reset();
            if (answer == IDNO && CreateAtStart()) {
                InformKey("IDS_STRING_CREATE_ENCRYPT_AREA_SUCCESS", 116);
                PostQuitMessage(0);
            }
            return;
        }
        dialog.reset();
        const std::string text = "错误代码:" + std::to_string(status);
        LogAt(LOG_ERROR, "Error mount:%s", text.c_str());
        MessageBox(Utf8ToWide(text));
        if (FlowStopped(letter)) {
            return;
        }
        // Only an explicit Yes or No recreates or deletes: a closed question changes nothing.
        const int answer = ConfirmDestructiveKey("IDS_STRING_OPEN_ERR_DELETE_OR_CREATE", 466);
        if (FlowStopped(letter) || (answer != IDYES && answer != IDNO)) {
            return;
        }
        if (answer == IDYES) {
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

void CVUDIdovoDlg::OnOpened(const DiskInfoRecord& record, bool repair, OpenedThrough opened) {
    const char letter = GetUSBDiskLetter();
    g_openedDiskInfo = record;
    m_driveOpened = true;
    OpenDriveWindow(ENCRYPT_DRIVE_NUMBER);
    // The label in the code page of the program's language, as the system of that language
    // writes labels; S: works without it, so a failure is only logged. Not in repair mode, which
    // closes S: again at once and writes nothing into an area the user has not yet seen (the
    // next start labels it), nor on a stale area, which nothing may change.
    if (!repair && opened != OpenedThrough::StaleArea) {
        const uint32_t codePage = AnsiCodePageOfLanguage(GetLanguageManager().GetLanguageId());
        if (!ZscSetVolumeLabel(
                ENCRYPT_DRIVE_NUMBER,
                Utf8ToUtf16(WideToUtf8(LoadMessageText("IDS_STRING_ENCRYPT_PART_LABLE", 117))),
                codePage)) {
            LogAt(LOG_WARNING, "Set label of the encrypt area error:%d", errno);
        }
    }
    if (g_stickWriteProtected) {
        WarnKey("IDS_STRING_STICK_WRITE_PROTECTED", 480);
    }
    m_view->MinimizeToTray(LoadMessageText("IDS_STRING_PRODUCT_NAME", 124),
                           LoadMessageText("IDS_STRING_VKT_RUN_NOTIFY_USER", 447), DriveFolder());
    if (opened == OpenedThrough::StaleArea) {
        // Open for copying files off; the record keeps what the partition table says.
        m_staleArea = true;
        WarnKey("IDS_STRING_STALE_AREA_FOUND", 494);
    } else if (repair) {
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
