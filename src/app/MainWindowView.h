#pragma once

#include <string>

#include "app/LanguageCommand.h"

// The main window's view: what a front end (Qt, terminal) implements to show CVUDIdovoDlg.
// The window's logic stays in CVUDIdovoDlg; the view runs the window's modal loop and tells
// the dialog what the user did through its public "view side" calls. UI thread only.
namespace quvo {

class CVUDIdovoDlg;

class IMainWindowView {
  public:
    virtual ~IMainWindowView() = default;

    // Shows the window and runs its modal loop until dialog.Ended(). Once the window is up it
    // calls dialog.OnTimer(dialog.StartTimerId()) exactly once (the one-shot start, 50 ms
    // after showing is what the GUI does); then it offers the commands (dialog.OnCommand
    // with the ID_* command ids), forwards closing (OnSysClose for the window's close box,
    // OnClose for a close that asks nothing, OnOK for Enter) and calls dialog.OnIdle()
    // regularly (at least every second) while it waits, which watches the stick. It returns
    // as soon as the dialog has ended, also when that happens inside a call it made.
    virtual void Run(CVUDIdovoDlg& dialog) = 0;

    // The dialog asks the view to hide the window into the notification area, and to tell
    // the user that drive S: is open: `title` and `text` for the balloon, `folder` the path
    // of drive S:'s folder (a terminal prints the text and the path instead).
    virtual void MinimizeToTray(const std::wstring& title, const std::wstring& text,
                                const std::string& folder) = 0;
    // Removes the icon from the notification area (nothing when there is none).
    virtual void RemoveTrayIcon() = 0;
    // Something the view shows changed (drive opened or closed, the window's title).
    virtual void StateChanged() = 0;

    // The page showing changed: dialog.Pages().CurrentPage() is the one to draw now.
    virtual void PageChanged() {}
    // Commands 106 (minimise to the notification area) and 32785 (restore from it); a view
    // without a window does nothing.
    virtual void MinimizeWindow() {}
    virtual void RestoreWindow() {}
    // Whether Ctrl is held down now; read as the open flow starts (held: the repair scan).
    virtual bool ControlKeyHeld() const { return false; }
    // What the language command asks of the window (direction, mirroring, bars); empty
    // functions are skipped.
    virtual LanguageCommandWindow LanguageWindow() { return {}; }
};

}  // namespace quvo
