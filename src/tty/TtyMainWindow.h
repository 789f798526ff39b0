#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "app/MainWindowView.h"
#include "app/UiSession.h"
#include "tty/TtyTerminal.h"

// The main window on the terminal: after the start-up flow, a menu of keys for the window's
// commands (docs/tty.md, "Main window"). While it waits for a key it watches the stick, and
// a termination signal or the end of input closes the window as WM_CLOSE does, so drive S:
// is dismounted on the way out.
namespace quvo {

class TtyMainWindow final : public IMainWindowView {
  public:
    // Neither descriptor is closed here.
    TtyMainWindow(int inputFd, int outputFd);
    TtyMainWindow(const TtyMainWindow&) = delete;
    TtyMainWindow& operator=(const TtyMainWindow&) = delete;

    void Run(CVUDIdovoDlg& dialog) override;
    void MinimizeToTray(const std::wstring& title, const std::wstring& text,
                        const std::string& folder) override;
    void RemoveTrayIcon() override {}
    void StateChanged() override {}
    // A terminal has no layout to mirror: the language's texts are set again on the pages.
    LanguageCommandWindow LanguageWindow() override;

    // How often the stick is looked at while the menu waits.
    static constexpr int kIdleMilliseconds = 500;

  private:
    void ShowMenu(CVUDIdovoDlg& dialog);
    void OnMenuLine(CVUDIdovoDlg& dialog, std::string_view text);
    // The option page while it is the page showing: its box, OK and Cancel as keys.
    static bool OptionPageShowing(CVUDIdovoDlg& dialog);
    void ShowOptionPage(CVUDIdovoDlg& dialog);
    void OnOptionPageLine(CVUDIdovoDlg& dialog, std::string_view text);
    // The numbered language list of the menu; a number runs that language's command.
    void ChooseLanguage(CVUDIdovoDlg& dialog);
    // Waits for a line; false when the window is to close (end of input or a signal).
    bool WaitForKey(CVUDIdovoDlg& dialog, LineBuffer& line);
    // Set by WaitForKey when drive S: closed while it waited: the menu is shown anew instead of
    // a line being read.
    bool m_redraw = false;

    const int m_inputFd;
    CVUDIdovoDlg* m_dialog = nullptr;  // while Run runs
    TtyTerminal m_terminal;
};

// The terminal front end and its main window, as the program runs them.
std::unique_ptr<IUiSession> CreateTtySession(int inputFd, int outputFd);

}  // namespace quvo
