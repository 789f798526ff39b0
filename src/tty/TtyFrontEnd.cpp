#include "tty/TtyFrontEnd.h"

#include "dialogs/AboutDlg.h"
#include "dialogs/ChangePwdInputDlg.h"
#include "dialogs/ConfirmationDlg.h"
#include "dialogs/CreateVolumeContainerDlg.h"
#include "dialogs/ErrorDlg.h"
#include "dialogs/InformationDlg.h"
#include "dialogs/InputPwdForOpenDlg.h"
#include "dialogs/PwdInputDlg.h"
#include "dialogs/SelectDiskDlg.h"
#include "dialogs/WarningDlg.h"
#include "tty/TtyViews.h"

namespace quvo {

TtyFrontEnd::TtyFrontEnd(int inputFd, int outputFd)
    : m_terminal(inputFd, outputFd), m_sink(*this, m_terminal, m_dialogLock) {}

void TtyFrontEnd::ShowConfirmation(CConfirmationDlg& dialog) {
    std::lock_guard<std::recursive_mutex> guard(m_dialogLock);
    RunMessageView(m_terminal, dialog, CConfirmationDlg::IDC_YES, CConfirmationDlg::IDC_NO, nullptr,
                   dialog.DestroysData());
}

void TtyFrontEnd::ShowError(CErrorDlg& dialog) {
    std::lock_guard<std::recursive_mutex> guard(m_dialogLock);
    RunMessageView(m_terminal, dialog, 0, 0, &dialog);
}

void TtyFrontEnd::ShowInformation(CInformationDlg& dialog) {
    std::lock_guard<std::recursive_mutex> guard(m_dialogLock);
    RunMessageView(m_terminal, dialog, 0, 0, nullptr);
}

void TtyFrontEnd::ShowWarning(CWarningDlg& dialog) {
    std::lock_guard<std::recursive_mutex> guard(m_dialogLock);
    RunMessageView(m_terminal, dialog, 0, 0, nullptr);
}

void TtyFrontEnd::ShowSelectDisk(CSelectDiskDlg& dialog) {
    std::lock_guard<std::recursive_mutex> guard(m_dialogLock);
    RunSelectDiskView(m_terminal, dialog);
}

void TtyFrontEnd::ShowAbout(CAboutDlg& dialog) {
    std::lock_guard<std::recursive_mutex> guard(m_dialogLock);
    RunAboutView(m_terminal, dialog);
}

void TtyFrontEnd::ShowPwdInput(CPwdInputDlg& dialog) {
    using D = CPwdInputDlg;
    std::lock_guard<std::recursive_mutex> guard(m_dialogLock);
    RunFieldsView(m_terminal, dialog, D::IDC_ADVICE,
                  {{D::IDC_PASSWORD, D::IDC_PASSWORD_LABEL},
                   {D::IDC_CONFIRMATION, D::IDC_CONFIRMATION_LABEL},
                   {D::IDC_REMINDER, D::IDC_REMINDER_LABEL}},
                  {});
}

void TtyFrontEnd::ShowInputPwdForOpen(CInputPwdForOpenDlg& dialog) {
    using D = CInputPwdForOpenDlg;
    std::lock_guard<std::recursive_mutex> guard(m_dialogLock);
    RunFieldsView(m_terminal, dialog, 0, {{D::IDC_PASSWORD, D::IDC_PASSWORD_LABEL}},
                  {D::IDC_SHOW_REMINDER, D::IDC_REMINDER_LABEL, D::IDC_REMINDER});
}

void TtyFrontEnd::ShowChangePwdInput(CChangePwdInputDlg& dialog) {
    using D = CChangePwdInputDlg;
    std::lock_guard<std::recursive_mutex> guard(m_dialogLock);
    RunFieldsView(m_terminal, dialog, D::IDC_ADVICE,
                  {{D::IDC_OLD_PASSWORD, D::IDC_OLD_LABEL},
                   {D::IDC_NEW_PASSWORD, D::IDC_NEW_LABEL},
                   {D::IDC_CONFIRMATION, D::IDC_CONFIRMATION_LABEL},
                   {D::IDC_REMINDER, D::IDC_REMINDER_LABEL}},
                  {});
}

void TtyFrontEnd::ShowCreateVolumeContainer(CCreateVolumeContainerDlg& dialog) {
    std::lock_guard<std::recursive_mutex> guard(m_dialogLock);
    RunCreateVolumeView(m_terminal, dialog, m_dialogLock);
}

void TtyFrontEnd::ShowSearchProgress(CSearchProgress& search) {
    std::lock_guard<std::recursive_mutex> guard(m_dialogLock);
    RunSearchProgressView(m_terminal, search);
}

}  // namespace quvo
