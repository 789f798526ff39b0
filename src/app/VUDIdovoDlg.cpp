// The main window's life: initialisation, the closing paths, the stick watch and the
// clean-up when it goes.
#include "app/VUDIdovoDlg.h"

#include <cerrno>

#include "app/AppMessages.h"
#include "app/AppQuit.h"
#include "app/MainWindowView.h"
#include "client/ZscClient.h"
#include "client/ZscDriveLetters.h"
#include "dialogs/DeviceEvents.h"
#include "dialogs/ErrorDlg.h"
#include "disk/UsbDisk.h"
#include "lang/LanguageManager.h"
#include "lang/LoadMessageText.h"
#include "log/Log.h"
#include "platform/DriveTable.h"
#include "platform/Environment.h"
#include "settings/ConfigRecord.h"
#include "settings/SettingsBlock.h"

namespace quvo {

DiskInfoRecord g_openedDiskInfo{};

CVUDIdovoDlg::CVUDIdovoDlg(bool controlKeyHeld)
    : m_controlKeyHeld(controlKeyHeld),
      m_composedSerial(g_usbSerial),
      m_pages([this](MessageId msg, MessageWParam wParam, MessageLParam) {
          m_posted.emplace_back(msg, wParam);
      }),
      m_menus(GetLanguageManager()) {}

CVUDIdovoDlg::~CVUDIdovoDlg() = default;

int CVUDIdovoDlg::DoModal(IMainWindowView& view) {
    m_view = &view;
    if (OnInitDialog() && !Ended()) {
        view.Run(*this);
    }
    OnDestroy();
    m_view = nullptr;
    return Result();
}

bool CVUDIdovoDlg::Ended() const {
    return m_ended || QuitPosted();
}

int CVUDIdovoDlg::Result() const {
    return m_ended ? m_result : 0;
}

bool CVUDIdovoDlg::OnInitDialog() {
    if (ZscAttach() != 0) {
        ShowErrorAndClose(LoadMessageText("IDS_STRING_DRIVER_INIT_ERROR", 430));
        return false;
    }
    // S: must not outlive this program, however it ends. A service of another version that
    // does not know the request is used without it.
    if (!ZscWatchConnection()) {
        const int error = errno;
        LogAt(LOG_WARNING, "The service does not watch our connection, error %d", error);
        if (error != ENOTTY) {
            ShowErrorAndClose(LoadMessageText("IDS_STRING_DRIVER_INIT_ERROR", 430));
            return false;
        }
    }
    // Whatever a crashed earlier run left mounted goes first.
    ZscDismountAll(nullptr, 1, 0, 10, 1000);
    // The encrypt area is always S:; ENCRYPT_DRIVE_NUMBER names it in every request.
    // The current language without the warning; every later switch warns.
    m_languageCommand =
        std::make_unique<CLanguageCommand>(GetLanguageManager(), m_menus, m_view->LanguageWindow());
    m_languageCommand->OnLanguageCommand(
        CLanguageManger::CommandFromLangId(GetLanguageManager().GetLanguageId()));
    m_languageCommand->SetWarnOnLanguageChange(true);
    const std::wstring caption = LoadMessageText("IDS_PANEL_STR_WELCOME", 103);
    m_pages.AddPage(m_welcomePage, caption);
    m_pages.AddPage(m_optionPage, caption);
    m_pages.ShowPage(m_welcomePage);
    m_view->PageChanged();
    // The disks present now are the ones whose removal is an event.
    m_stickWatch.WatchDisks();
    // The one-shot start: the view calls OnTimer with this id once it is up.
    m_startTimerId = START_TIMER_ID;
    // Removal of the stick is watched from the view's idle calls once S: is open.
    m_view->StateChanged();
    return true;
}

void CVUDIdovoDlg::OnDestroy() {
    RemoveTrayIcon();
    m_stickWatch.Stop();
    ZscDismountDrive(nullptr, ENCRYPT_DRIVE_NUMBER, 1);
    m_driveOpened = false;
    ZscRelease();
    // The language chosen is the next start's.
    if (!GetLanguageManager().SaveLanguageSetting()) {
        LogAt(LOG_WARNING, "The language setting was not saved, error %d", errno);
    }
    if (g_settingsChanged && !SaveCfg(GetUSBDiskLetter())) {
        ErrorKey("IDS_STRING_SAVE_OPTIONS_FAIL", 211);
    }
}

void CVUDIdovoDlg::EndDialog(int result) {
    if (!m_ended) {
        m_ended = true;
        m_result = result;
    }
}

void CVUDIdovoDlg::ShowErrorAndClose(const std::wstring& message) {
    CErrorDlg(message).DoModal();
    EndDialog(IDOK);
}

std::wstring CVUDIdovoDlg::Title() const {
    return LoadMessageText("IDS_STRING_PRODUCT_NAME", 124);
}

std::string CVUDIdovoDlg::DriveFolder() {
    return RuntimeDirectory() + "/drives/" + static_cast<char>('A' + ENCRYPT_DRIVE_NUMBER);
}

void CVUDIdovoDlg::RemoveTrayIcon() {
    if (m_view != nullptr) {
        m_view->RemoveTrayIcon();
    }
}

void CVUDIdovoDlg::OnCommand(int id) {
    if (Ended()) {
        return;
    }
    switch (id) {
        case ID_CREATE_AREA:
            OnCreateCommand();
            break;
        case ID_DELETE_AREA:
            OnDeleteCommand();
            break;
        case ID_CHANGE_PASSWORD:
            OnChangePasswordCommand();
            break;
        case ID_APP_EXIT:
            if (ExitConfirmation()) {
                EndDialog(IDOK);
            }
            break;
        default:
            OnWindowCommand(id);
            break;
    }
    DispatchPosted();
    if (m_view != nullptr) {
        m_view->StateChanged();
    }
}

void CVUDIdovoDlg::OnSysClose() {
    if (!Ended() && ExitConfirmation()) {
        EndDialog(IDOK);
    }
}

void CVUDIdovoDlg::OnClose() {
    EndDialog(IDOK);
}

void CVUDIdovoDlg::OnOK() {
    RemoveTrayIcon();
}

void CVUDIdovoDlg::OnCancel() {
    RemoveTrayIcon();
    EndDialog(IDCANCEL);
}

void CVUDIdovoDlg::OnIdle() {
    DispatchPosted();
    // Whatever woke the view is looked at below; what comes later wakes it again.
    m_stickWatch.ConsumeEvents();
    CheckDriveStillThere();
    if (Ended() || DeviceEventsEnabled() == 0) {
        return;
    }
    if (m_stickWatch.HandleRemoved()) {
        OnMyDeviceChange(DeviceChange::HandleRemoved);
    } else if (m_stickWatch.VolumeDismounted()) {
        OnMyDeviceChange(DeviceChange::VolumeDismount);
    } else if (m_stickWatch.DiskRemoved()) {
        OnMyDeviceChange(DeviceChange::RemoveComplete);
    }
}

void CVUDIdovoDlg::CheckDriveStillThere() {
    if (!m_driveOpened || Ended()) {
        return;
    }
    const ZscDriveState state = ZscDriveStateOf(ENCRYPT_DRIVE_NUMBER);
    if (state == ZscDriveState::Mounted) {
        return;
    }
    // Before the message: the view's idle calls go on while it is shown.
    m_driveOpened = false;
    if (state == ZscDriveState::ServiceGone) {
        LogAt(LOG_WARNING, "The service has gone: drive S: is closed");
        ZscForgetService();
    } else {
        LogAt(LOG_WARNING, "Drive S: was dismounted by another program");
        RefreshServiceDriveLetters(0, 1u << ENCRYPT_DRIVE_NUMBER);
    }
    if (m_view != nullptr) {
        m_view->StateChanged();
    }
    ErrorKey("IDS_STRING_DRIVE_S_GONE", 498);
}

void CVUDIdovoDlg::OnMyDeviceChange(DeviceChange change) {
    if (Ended() || DeviceEventsEnabled() == 0) {
        return;
    }
    if (change == DeviceChange::HandleRemoved || change == DeviceChange::VolumeDismount) {
        // The stick's own handle reports it: nothing on it can be trusted to stay mounted.
        StopStickWatch();
        ZscDismountDrive(nullptr, ENCRYPT_DRIVE_NUMBER, 1);
        m_driveOpened = false;
        EndDialog(IDOK);
        return;
    }
    RefreshDriveTable();
    m_stickWatch.WatchDisks();
    const uint32_t drives = GetLogicalDrives();
    for (char present = 'C'; present <= 'Z'; ++present) {
        if ((drives & (1u << (present - 'A'))) != 0 && g_log != nullptr) {
            LogLock(g_log);
            LogSetContext(g_log, "VUDIdovoDlg", "CVUDIdovoDlg::OnMyDeviceChange", __LINE__,
                          LOG_INFO);
            LogSetCurrent(g_log);
            LogPrint("Driver :%c", present);
        }
    }
    const char letter = GetUSBDiskLetter();
    if (letter != 0 && (drives & (1u << (letter - 'A'))) != 0) {
        return;
    }
    StopStickWatch();
    ZscDismountDrive(nullptr, ENCRYPT_DRIVE_NUMBER, 1);
    m_driveOpened = false;
    WarnKey("IDS_STRING_U_DISK_UNEXPERTED_REMOVE", 444);
    EndDialog(IDOK);
}

void CVUDIdovoDlg::DispatchPosted() {
    // Taken out first: a handler may post again.
    std::vector<std::pair<MessageId, MessageWParam>> posted;
    posted.swap(m_posted);
    for (const auto& [msg, wParam] : posted) {
        if (msg == WM_SELECT_PAGE) {
            m_pages.OnSelectPage(wParam);
            if (m_view != nullptr) {
                m_view->PageChanged();
            }
        }
    }
}

void CVUDIdovoDlg::StopStickWatch() {
    m_stickWatch.Stop();
}

}  // namespace quvo
