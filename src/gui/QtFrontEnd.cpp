#include "gui/QtFrontEnd.h"

#include <QApplication>
#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>

#include "dialogs/AboutDlg.h"
#include "dialogs/ChangePwdInputDlg.h"
#include "dialogs/ConfirmationDlg.h"
#include "dialogs/CreateVolumeContainerDlg.h"
#include "dialogs/ErrorDlg.h"
#include "dialogs/InformationDlg.h"
#include "dialogs/InputPwdForOpenDlg.h"
#include "dialogs/PwdInputDlg.h"
#include "dialogs/SearchProgress.h"
#include "dialogs/SelectDiskDlg.h"
#include "dialogs/WarningDlg.h"
#include "gui/AboutView.h"
#include "gui/CreateVolumeView.h"
#include "gui/MessageDialogView.h"
#include "gui/SelectDiskView.h"
#include "lang/LoadMessageText.h"

namespace quvo {
namespace {

template <typename View, typename... Args>
void RunView(Args&&... args) {
    View view(std::forward<Args>(args)..., DialogParent());
    view.Run();
}

}  // namespace

QWidget* DialogParent() {
    if (QWidget* modal = QApplication::activeModalWidget()) {
        return modal;
    }
    return QApplication::activeWindow();
}

QtFrontEnd::QtFrontEnd() : m_sink(*this) {
    QCoreApplication::instance()->installEventFilter(&m_poolFilter);
}

QtFrontEnd::~QtFrontEnd() {
    if (QCoreApplication* application = QCoreApplication::instance()) {
        application->removeEventFilter(&m_poolFilter);
    }
}

void QtFrontEnd::ShowConfirmation(CConfirmationDlg& dialog) {
    RunView<MessageDialogView>(dialog, nullptr);
}

void QtFrontEnd::ShowError(CErrorDlg& dialog) {
    RunView<MessageDialogView>(dialog, &dialog);
}

void QtFrontEnd::ShowInformation(CInformationDlg& dialog) {
    RunView<MessageDialogView>(dialog, nullptr);
}

void QtFrontEnd::ShowWarning(CWarningDlg& dialog) {
    RunView<MessageDialogView>(dialog, nullptr);
}

void QtFrontEnd::ShowSelectDisk(CSelectDiskDlg& dialog) {
    RunView<SelectDiskView>(dialog);
}

void QtFrontEnd::ShowAbout(CAboutDlg& dialog) {
    RunView<AboutView>(dialog);
}

void QtFrontEnd::ShowPwdInput(CPwdInputDlg& dialog) {
    RunView<DialogView>(dialog);
}

void QtFrontEnd::ShowInputPwdForOpen(CInputPwdForOpenDlg& dialog) {
    RunView<DialogView>(dialog);
}

void QtFrontEnd::ShowChangePwdInput(CChangePwdInputDlg& dialog) {
    RunView<DialogView>(dialog);
}

void QtFrontEnd::ShowSearchProgress(CSearchProgress& search) {
    QProgressDialog view(QString::fromStdWString(search.Text()),
                         QString::fromStdWString(LoadMessageText("IDS_STRING_CANCEL", 148)), 0, 100,
                         DialogParent());
    view.setWindowTitle(QString::fromStdWString(search.Title()));
    view.setWindowModality(Qt::ApplicationModal);
    view.setMinimumDuration(0);
    view.setAutoClose(false);
    view.setAutoReset(false);
    QEventLoop loop;
    // Cancel (the button, Esc or the close box) asks the search to stop; the view stays until
    // the worker has ended, which takes no longer than one header trial.
    QObject::connect(&view, &QProgressDialog::canceled, [&search] { search.Cancel(); });
    // A close signal rejects the open dialogs: the search stops with them.
    QObject::connect(&view, &QDialog::rejected, [&search] { search.Cancel(); });
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (search.Finished()) {
            loop.quit();
            return;
        }
        if (view.wasCanceled()) {
            search.Cancel();
        }
        view.setValue(search.Percent());
        view.setLabelText(QString::fromStdWString(search.Text()));
    });
    timer.start(100);
    view.show();
    if (!search.Finished()) {
        loop.exec();
    }
    timer.stop();
}

void QtFrontEnd::ShowCreateVolumeContainer(CCreateVolumeContainerDlg& dialog) {
    RunView<CreateVolumeView>(dialog);
}

}  // namespace quvo
