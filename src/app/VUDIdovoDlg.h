#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/HelpCommands.h"
#include "app/LanguageCommand.h"
#include "app/MenuModel.h"
#include "app/PageOption.h"
#include "app/PageSet.h"
#include "app/PageWelcome.h"
#include "app/StickWatch.h"
#include "disk/StickLayout.h"
#include "protocol/VolumePassword.h"

// The main window: attaching the service at initialisation, the one-shot start-up flow that
// opens the encrypt area as drive S:, the commands that create and delete the encrypt area,
// the exit confirmation, the closing paths and the clean-up when the window goes. The view
// (IMainWindowView) shows it and runs its modal loop. UI thread only.
namespace quvo {

class IMainWindowView;
class CInputPwdForOpenDlg;
class PasswordTrials;
struct MountOptions;

// The copy of the disk-information record of the encrypt area that is open now.
extern DiskInfoRecord g_openedDiskInfo;

// Where the backup header of the area the record describes lies; 0 when the record's size
// cannot hold one.
uint64_t BackupHeaderOffset(const DiskInfoRecord& record);

class CVUDIdovoDlg {
  public:
    enum : int {
        IDD = 102,
        START_TIMER_ID = 1,
        START_TIMER_MS = 50,
        ENCRYPT_DRIVE_NUMBER = 18,  // S:
    };
    // Commands of the menu.
    enum : int {
        ID_CHANGE_PASSWORD = 32854,
        ID_CREATE_AREA = 32857,
        ID_DELETE_AREA = 32859,
        ID_APP_EXIT = 32771,
        ID_APP_ABOUT = 32772,
        ID_MINIMIZE_TO_TRAY = 106,
        ID_TRAY_RESTORE = 32785,
        ID_SHOW_OPTIONS = 32786,
        ID_OPTION = 32855,
        ID_HELP_TOPICS = 32787,
        ID_HOME_PAGE = 32869,
        ID_SALES_MAIL = 32809,
        ID_HELP_UPDATE = 32802,
    };
    // The device events this platform tells apart (see StickWatch): the held stick's file
    // lost its last link (the handle notification), or a disk of the letter table went away
    // (the remove-complete event of a volume), or the stick's share volume was unmounted
    // (the volume-dismount event of the handle).
    enum class DeviceChange { HandleRemoved, RemoveComplete, VolumeDismount };

    // `controlKeyHeld`: what the start-up flow reads as the Ctrl key (repair mode).
    explicit CVUDIdovoDlg(bool controlKeyHeld);
    ~CVUDIdovoDlg();
    CVUDIdovoDlg(const CVUDIdovoDlg&) = delete;
    CVUDIdovoDlg& operator=(const CVUDIdovoDlg&) = delete;

    // Initialises, runs `view` until the window ends, then runs the destruction steps. The
    // window's result (1 IDOK, 0, -1, 2 IDCANCEL).
    int DoModal(IMainWindowView& view);

    // ---- the view's side ----
    int StartTimerId() const { return m_startTimerId; }
    // The start-up open flow; runs once (a second call does nothing).
    void OnTimer(int timerId);
    // A menu command (ID_*); unknown ids do nothing.
    void OnCommand(int id);
    // The window's close box (SC_CLOSE): asks the exit confirmation.
    void OnSysClose();
    // WM_CLOSE: ends the window with 1 without a question (the terminal's end of input and
    // termination signals come here).
    void OnClose();
    // Enter: removes the tray icon; the window stays.
    void OnOK();
    // IDCANCEL: removes the tray icon and ends the window with 2.
    void OnCancel();
    // Called from the view's loop while it waits: delivers posted messages, notices that S:
    // went away without us, and a removed stick or disk (OnMyDeviceChange).
    void OnIdle();
    // The view's loop also calls OnIdle as soon as this descriptor is readable (a device or the
    // mount table changed); -1 when there is none yet.
    int DeviceEventDescriptor() const { return m_stickWatch.EventDescriptor(); }
    // A device event; nothing while DeviceEventsEnabled() is 0. HandleRemoved: S: dismounted
    // with force, the window ends with 1. RemoveComplete: the present letters are logged;
    // when the stick's letter is gone, S: is dismounted with force, the unexpected-removal
    // warning shown and the window ends with 1.
    void OnMyDeviceChange(DeviceChange change);

    // The pages (welcome, option) and the one showing; the menus and the language command.
    CPageSet& Pages() { return m_pages; }
    CPageWelcome& WelcomePage() { return m_welcomePage; }
    CPageOption& OptionPage() { return m_optionPage; }
    CMenuModel& Menus() { return m_menus; }
    // Delivers what the pages posted to the window (WM_SELECT_PAGE); the view calls it after
    // it handed a page a press, a click or a key. OnIdle and OnCommand deliver too.
    void DispatchPosted();

    // Also true once the quit message is posted.
    bool Ended() const;
    int Result() const;
    // Drive S: was opened by the start-up flow and is still mounted.
    bool DriveOpened() const { return m_driveOpened; }
    // The folder that presents drive S:.
    static std::string DriveFolder();
    std::wstring Title() const;

    // Shows `message` in the error dialog, then ends the window with 1.
    void ShowErrorAndClose(const std::wstring& message);
    void EndDialog(int result);

  private:
    bool OnInitDialog();
    void OnDestroy();

    // Start-up open flow pieces.
    bool CreateAtStart();
    // A write-protected stick: the note is shown and the change refused.
    bool StickChangeRefused();
    // Whether the create dialog created the area; otherwise ends the flow as its result asks.
    bool CreateDialogSucceeded(int result);
    bool AskPassword(CInputPwdForOpenDlg& dialog);
    // The stick's serial as composed at start-up first, then its upper-case form; whichever
    // decrypts the settings or opens the area becomes g_usbSerial (and the settings key).
    std::vector<std::string> SerialsToTry() const;
    void KeepComposedSerial();  // creation keys a stick with the serial as composed
    bool ReadSettings(char letter);
    // How S: was opened: through the primary header, through its backup (read-only), or as an
    // older area the share partition overlaps (read-only, the record left alone).
    enum class OpenedThrough { Primary, Backup, StaleArea };
    // Mounts S: with the passwords of `trials` from `first` on until one opens or the answer is
    // not a wrong password; `status` is the last answer, 0 when the request itself failed
    // (`callError` then holds its errno). For each password the header at `headerOffset` is
    // tried, then the backup at `backupOffset` (0: none); `opened` tells which one opened and
    // `trial` with which password.
    struct MountAttempt {
        uint64_t headerOffset = 0;
        uint64_t backupOffset = 0;
        int status = 0;
        int callError = 0;
        size_t trial = 0;
        OpenedThrough opened = OpenedThrough::Primary;
    };
    bool MountWithTrials(const PasswordTrials& trials, size_t first, const std::string& volumePath,
                         MountOptions& options, MountAttempt& attempt);
    // S: opened through the backup header: says so and offers to restore the primary from it;
    // after a restore S: is opened again through the primary, read-write as `options` ask.
    void OfferHeaderRestore(const PasswordTrials& trials, const std::string& volumePath,
                            MountOptions& options, MountAttempt& attempt);
    // When the record's offset gave no area, the offset the partition table implies is tried
    // with the same passwords; on success the record is rewritten with it and the user told.
    bool MountAtImpliedOffset(char letter, const PasswordTrials& trials,
                              const std::string& volumePath, MountOptions& options,
                              DiskInfoRecord& record, int& status);
    // The window ended (a quit, a fatal exit) or the stick went away while a nested dialog was
    // up: the flow stops without another question.
    bool FlowStopped(char letter);
    // Searches the disk for the header; on success `record` describes the area found as
    // creation would, `firstTrial` is the password that opened it and `stale` says it is not
    // where sector 0 puts the area (it lies inside the share partition or the current area's
    // data). False when the flow ends with nothing mounted (cancelled, nothing found, the disk
    // failed: said so).
    bool RepairScan(const PasswordTrials& trials, DiskInfoRecord& record, size_t& firstTrial,
                    bool& stale);
    void OnOpened(const DiskInfoRecord& record, bool repair,
                  OpenedThrough opened = OpenedThrough::Primary);

    // Commands.
    void OnCreateCommand();
    void OnDeleteCommand();
    void OnChangePasswordCommand();
    // The commands that do not touch the stick: pages, window, languages, help, About.
    bool OnWindowCommand(int id);
    bool ExitConfirmation();
    void RemoveTrayIcon();

    void StopStickWatch();
    // S: went away without us (its service ended, another client dismounted it): the user is
    // told once, and the window goes on with nothing mounted.
    void CheckDriveStillThere();

    IMainWindowView* m_view = nullptr;
    const bool m_controlKeyHeld;
    const std::string m_composedSerial;  // g_usbSerial when the window was made
    int m_startTimerId = 0;
    bool m_timerFired = false;
    bool m_driveOpened = false;
    bool m_staleArea = false;  // S: is an older area inside the share partition, read-only
    bool m_ended = false;
    int m_result = 0;
    StickWatch m_stickWatch;
    std::vector<std::pair<MessageId, MessageWParam>> m_posted;
    CPageSet m_pages;
    CPageWelcome m_welcomePage;
    CPageOption m_optionPage;
    CMenuModel m_menus;
    std::unique_ptr<CLanguageCommand> m_languageCommand;
    CHelpCommands m_helpCommands;
};

}  // namespace quvo
