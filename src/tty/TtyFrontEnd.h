#pragma once

#include <unistd.h>

#include <mutex>

#include "dialogs/FrontEnd.h"
#include "tty/TtyMessageSink.h"
#include "tty/TtyTerminal.h"

// The terminal front end: every dialog as prompts on a terminal, or as plain lines from a
// pipe or file; the grammar is in docs/tty.md. One dialog at a time: a message from another
// thread waits until the dialog on the terminal is answered.
namespace quvo {

class TtyFrontEnd final : public IFrontEnd {
  public:
    // Answers come from `inputFd`, dialogs go to `outputFd`; neither is closed here.
    explicit TtyFrontEnd(int inputFd = STDIN_FILENO, int outputFd = STDOUT_FILENO);
    TtyFrontEnd(const TtyFrontEnd&) = delete;
    TtyFrontEnd& operator=(const TtyFrontEnd&) = delete;

    void ShowConfirmation(CConfirmationDlg& dialog) override;
    void ShowError(CErrorDlg& dialog) override;
    void ShowInformation(CInformationDlg& dialog) override;
    void ShowWarning(CWarningDlg& dialog) override;
    void ShowSelectDisk(CSelectDiskDlg& dialog) override;
    void ShowAbout(CAboutDlg& dialog) override;
    void ShowPwdInput(CPwdInputDlg& dialog) override;
    void ShowInputPwdForOpen(CInputPwdForOpenDlg& dialog) override;
    void ShowChangePwdInput(CChangePwdInputDlg& dialog) override;
    void ShowCreateVolumeContainer(CCreateVolumeContainerDlg& dialog) override;
    void ShowSearchProgress(CSearchProgress& search) override;
    IMessageSink& MessageSink() override { return m_sink; }

  private:
    TtyTerminal m_terminal;
    // Held for a whole dialog; recursive because a dialog's handler shows nested ones.
    std::recursive_mutex m_dialogLock;
    TtyMessageSink m_sink;
};

}  // namespace quvo
