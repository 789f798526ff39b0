#pragma once

#include "dialogs/FrontEnd.h"
#include "gui/PoolInputFilter.h"
#include "gui/QtMessageSink.h"

// The Qt 6 Widgets front end: every dialog in a modal QDialog of its own (QDialog::exec
// gives the nested loop), the lower layers' messages as message dialogs from any thread, and
// the user's input timing fed to the random pool while it exists. Construct it on the GUI
// thread after the QApplication, and keep it alive while it is the active front end.
namespace quvo {

class QtFrontEnd final : public IFrontEnd {
  public:
    QtFrontEnd();
    ~QtFrontEnd() override;
    QtFrontEnd(const QtFrontEnd&) = delete;
    QtFrontEnd& operator=(const QtFrontEnd&) = delete;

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
    PoolInputFilter m_poolFilter;
    QtMessageSink m_sink;
};

// The window a new dialog belongs to: the modal dialog on top, else the active window.
QWidget* DialogParent();

}  // namespace quvo
