#pragma once

#include "platform/Messages.h"

// The view interface: a front end (Qt, terminal, or the tests' scripted one) shows each dialog
// class in a view of its own. A Show call returns when the dialog has ended (or the view went
// away, which counts as IDCANCEL); the dialog object holds the result.
namespace quvo {

class CAboutDlg;
class CChangePwdInputDlg;
class CConfirmationDlg;
class CCreateVolumeContainerDlg;
class CErrorDlg;
class CInformationDlg;
class CInputPwdForOpenDlg;
class CPwdInputDlg;
class CSelectDiskDlg;
class CWarningDlg;
class CSearchProgress;

class IFrontEnd {
  public:
    virtual ~IFrontEnd() = default;

    virtual void ShowConfirmation(CConfirmationDlg& dialog) = 0;
    virtual void ShowError(CErrorDlg& dialog) = 0;
    virtual void ShowInformation(CInformationDlg& dialog) = 0;
    virtual void ShowWarning(CWarningDlg& dialog) = 0;
    virtual void ShowSelectDisk(CSelectDiskDlg& dialog) = 0;
    virtual void ShowAbout(CAboutDlg& dialog) = 0;
    virtual void ShowPwdInput(CPwdInputDlg& dialog) = 0;
    virtual void ShowInputPwdForOpen(CInputPwdForOpenDlg& dialog) = 0;
    virtual void ShowChangePwdInput(CChangePwdInputDlg& dialog) = 0;
    // Pumps the dialog's window messages while its format worker runs.
    virtual void ShowCreateVolumeContainer(CCreateVolumeContainerDlg& dialog) = 0;
    // Shows a running search's progress with a way to cancel it, until it has finished.
    virtual void ShowSearchProgress(CSearchProgress& search) = 0;

    // Serves the lower layers' messages while this front end is active. May be called from
    // any thread; the front end brings the call to where it can show it.
    virtual IMessageSink& MessageSink() = 0;
};

// Makes `frontEnd` the one that shows every dialog and installs its message sink; nullptr
// leaves no front end (dialogs answer IDCANCEL) and restores the default sink. The caller
// keeps ownership and keeps the front end alive until it is replaced.
void SetFrontEnd(IFrontEnd* frontEnd);
IFrontEnd* GetFrontEnd();

}  // namespace quvo
