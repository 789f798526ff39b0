#pragma once

#include <QEventLoop>
#include <QMainWindow>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <memory>
#include <vector>

#include "app/HelpCommands.h"
#include "app/LanguageCommand.h"
#include "app/MainWindowView.h"
#include "app/MenuModel.h"
#include "app/PageOption.h"
#include "app/PageSet.h"
#include "app/PageWelcome.h"
#include "lang/LanguageWindow.h"

class QLabel;
class QMenu;
class QSystemTrayIcon;
class QToolBar;
class QGridLayout;

// The main window in Qt: a menu bar with the program's commands (from the menu model,
// translated as each menu opens), a tool bar, the state of drive S:, and a tray icon from the
// start (the window is minimised instead of hidden where the desktop has no tray); Ctrl+F4
// is Exit. Run() is the window's modal loop:
// it fires the one-shot start, lets the window watch the stick while it waits, and returns as
// soon as the window's logic has ended. Below the banner one page shows at a time: the welcome
// page from the start, the option page after the options command. GUI thread only.
namespace quvo {

class CVUDIdovoDlg;
class QtPageView;

class QtMainWindow final : public QMainWindow, public IMainWindowView, public ILanguageWindow {
    Q_OBJECT

  public:
    QtMainWindow();
    ~QtMainWindow() override;

    void Run(CVUDIdovoDlg& dialog) override;
    void MinimizeToTray(const std::wstring& title, const std::wstring& text,
                        const std::string& folder) override;
    void RemoveTrayIcon() override;
    void StateChanged() override;
    void PageChanged() override;
    void MinimizeWindow() override;
    void RestoreWindow() override;
    LanguageCommandWindow LanguageWindow() override;
    bool ControlKeyHeld() const override;

    void SetRightToLeft(bool rightToLeft) override;
    void OnLanguageChanged() override;
    std::vector<ILanguageWindow*> ChildWindows() override { return {}; }
    std::vector<ILanguageWindow*> OwnedWindows() override { return {}; }

    // How often the stick is looked at while the window waits.
    static constexpr int kIdleMilliseconds = 500;
    static constexpr int kBannerHeight = 72;

    // The pages the window shows: the logic's once it has them, else the view's own.
    const CPageSet& Pages() const;
    // What the pages post to the window (WM_SELECT_PAGE); handled from the loop.
    void PostToWindow(MessageId msg, MessageWParam wParam, MessageLParam lParam);
    // The view of the page of template `templateId`; null before that page was first shown.
    QtPageView* PageView(int templateId) const;
    // A close signal: the window ends without its question (S: dismounted on the way out);
    // before the window runs, start-up goes no further.
    void CloseBySignal();
    // The tray icon, made as the window starts running; it stays hidden where the desktop has
    // no tray (offscreen among them). Null before, and once removed.
    QSystemTrayIcon* TrayIcon() const;
    // The tray icon's menu (also while the icon is not shown); built on first use.
    QMenu& TrayMenu();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void BuildMenus();
    // Tool bar 176: About, a separator, Minimise to tray, Exit, each with its tooltip.
    void BuildToolBar();
    void EnsureTrayIcon();
    void FillMenu(QMenu& menu, std::vector<MenuItem>& items);
    void Command(int id);
    // After each call into the window's logic: the loop ends with the window.
    void AfterCall();
    // Calls the window's idle look at once when its device-event descriptor is readable.
    void WatchDeviceEvents();
    void RestoreFromTray();
    // Makes the page views follow the pages: a view for every page window, shown as its page.
    void SyncPages();
    CPageSet& ActivePages();
    bool IsActivePage(const CPageDlg& page);
    // After the user acted on a page.
    void PageActed();
    // Commands 32855 and 32786 while the view shows its own pages.
    void ShowOptions();
    // The window's logic went through its initialisation (DoModal): it has its pages, menus
    // and language command, and handles every command. Run alone leaves the view's own.
    bool LogicInitialised() const;
    CMenuModel& Menus();

    CMenuModel m_menus;
    CHelpCommands m_help;
    std::unique_ptr<CLanguageCommand> m_languageCommand;
    CVUDIdovoDlg* m_dialog = nullptr;
    QEventLoop m_loop;
    QTimer m_idle;
    std::unique_ptr<QSocketNotifier> m_deviceEvents;  // on the dialog's event descriptor
    QLabel* m_banner = nullptr;
    QLabel* m_product = nullptr;
    QLabel* m_state = nullptr;
    QToolBar* m_toolBar = nullptr;
    QPointer<QSystemTrayIcon> m_tray;
    QPointer<QMenu> m_trayMenu;
    std::vector<MenuItem> m_trayItems;
    CPageWelcome m_pageWelcome;
    CPageOption m_pageOption;
    CPageSet m_ownPages;
    QGridLayout* m_pageArea = nullptr;
    std::vector<QtPageView*> m_pageViews;
};

}  // namespace quvo
