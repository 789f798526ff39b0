// Not a test: renders every dialog's view offscreen and writes one PNG per dialog into
// docs/screenshots (or the folder QUVO_SCREENSHOT_DIR names), for people to look at.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QTest>
#include <cstdlib>
#include <functional>
#include <string>

#include "StickTestSupport.h"
#include "app/AppQuit.h"
#include "app/VUDIdovoDlg.h"
#include "dialogs/AboutDlg.h"
#include "dialogs/ChangePwdInputDlg.h"
#include "dialogs/ConfirmationDlg.h"
#include "dialogs/CreateVolumeContainerDlg.h"
#include "dialogs/DeviceEvents.h"
#include "dialogs/ErrorDlg.h"
#include "dialogs/InformationDlg.h"
#include "dialogs/InputPwdForOpenDlg.h"
#include "dialogs/PwdInputDlg.h"
#include "dialogs/SelectDiskDlg.h"
#include "dialogs/WarningDlg.h"
#include "disk/DiskHandlers.h"
#include "disk/StickLayout.h"
#include "disk/UsbDisk.h"
#include "gui/MainWindow.h"
#include "gui_test_support.h"
#include "lang/LoadMessageText.h"
#include "pool/RandomPool.h"

namespace quvo::test {
namespace {

QString Folder() {
    const QByteArray chosen = qgetenv("QUVO_SCREENSHOT_DIR");
    return chosen.isEmpty() ? QStringLiteral(QUVO_SCREENSHOT_DIR) : QString::fromLocal8Bit(chosen);
}

void SavePicture(const QPixmap& picture, const char* name) {
    ASSERT_TRUE(QDir().mkpath(Folder()));
    const QString path = Folder() + QStringLiteral("/") + QString::fromLatin1(name);
    EXPECT_TRUE(picture.save(path, "PNG")) << path.toStdString();
}

void Save(QWidget& view, const char* name) {
    SavePicture(view.grab(), name);
}

// Shows `dialog`, lets `prepare` fill it in, writes `name`, then closes it.
void Shoot(CDialog& dialog, const char* name, const std::function<void(QDialog&)>& prepare = {}) {
    ViewScript script;
    script.Then(dialog.Template().id, [&](QDialog& view) {
        if (prepare) {
            prepare(view);
        }
        Save(view, name);
        view.done(IDCANCEL);
    });
    dialog.DoModal(GuiFrontEnd());
}

// Lets queued commands, layouts and repaints run.
void Settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
}

void TypeSecrets(QDialog& view) {
    for (QLineEdit* edit : view.findChildren<QLineEdit*>()) {
        if (edit->echoMode() == QLineEdit::Password) {
            QTest::keyClicks(edit, QStringLiteral("password"));
        }
    }
}

TEST(Screenshots, MessageDialogs) {
    // English as a user with that language sees it: some texts exist only in its file.
    ASSERT_TRUE(UseLanguage(1033));
    CConfirmationDlg confirmation(LoadMessageText("IDS_STRING_FORMAT_CONFIRM_WARNING", 115));
    Shoot(confirmation, "confirmation.png");
    CErrorDlg error(LoadMessageText("IDS_STRING_FORMAT_FAIL", 433) + L"28: No space left on device",
                    L"The share area could not be written: the stick refused the write at "
                    L"sector 2048. Check the stick and try again.");
    Shoot(error, "error.png");
    Shoot(error, "error-more.png", [](QDialog& view) { Click(view, CErrorDlg::IDC_MORE); });
    CInformationDlg information(LoadMessageText("IDS_STRING_FORMAT_SUCCESS", 432));
    Shoot(information, "information.png");
    CWarningDlg warning(LoadMessageText("IDS_STRING_LANGAGE_CHANGE_WARNING", 215));
    Shoot(warning, "warning.png");
}

TEST(Screenshots, SelectDiskAndAbout) {
    CSelectDiskDlg selectDisk;
    selectDisk.m_candidates = {'G', 'E'};
    Shoot(selectDisk, "select-disk.png");
    CAboutDlg about;
    Shoot(about, "about.png");
}

TEST(Screenshots, PasswordDialogs) {
    CPwdInputDlg create;
    Shoot(create, "password-new.png", TypeSecrets);
    CInputPwdForOpenDlg open;
    open.m_reminder.Assign(L"the first car");
    Shoot(open, "password-open.png", [](QDialog& view) {
        TypeSecrets(view);
        Click(view, CInputPwdForOpenDlg::IDC_SHOW_REMINDER);
    });
    CChangePwdInputDlg change{DiskInfoRecord{}};
    Shoot(change, "password-change.png", TypeSecrets);
}

TEST(Screenshots, CreateDialog) {
    ForgetStickFacts();
    SetFatalExitHandler([](const std::string& message) { ADD_FAILURE() << message; });
    StickFolder folder;
    const std::string image = folder.Image("stick.img", LAYOUT_OVERHEAD + 7600 * MB);
    ASSERT_TRUE(UseSticks(folder, {{image, "4C530001", false}}));
    CCreateVolumeContainerDlg create;
    Shoot(create, "create.png");
    PoolStop(true);
    ForgetStickFacts();
}

// A picture of the create dialog while its worker runs: the one taken nearest half-way.
TEST(Screenshots, CreateDialogWorking) {
    ForgetStickFacts();
    SetSleepFunction([](unsigned) {});
    SetFatalExitHandler([](const std::string& message) { ADD_FAILURE() << message; });
    StickFolder folder;
    const uint64_t shareMb = GetCurrentAppFileSize() / MB + 8;
    const std::string image = folder.Image("stick.img", LAYOUT_OVERHEAD + (shareMb + 256) * MB);
    ASSERT_TRUE(UseSticks(folder, {{image, "4C530001", false}}));
    g_usbSerial = GetUSBDiskSerial(GetUSBDiskLetter());
    CCreateVolumeContainerDlg create;
    QDialog* createView = nullptr;
    QPixmap picture;
    int pictureDistance = 101;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&]() {
        if (createView == nullptr || !create.Working() ||
            QApplication::activeModalWidget() != createView) {
            return;
        }
        const auto* progress =
            ControlOf<QProgressBar>(*createView, CCreateVolumeContainerDlg::IDC_PROGRESS);
        const int percent = progress->maximum() > progress->minimum()
                                ? 100 * (progress->value() - progress->minimum()) /
                                      (progress->maximum() - progress->minimum())
                                : 0;
        if (percent > 0 && std::abs(percent - 50) < pictureDistance) {
            pictureDistance = std::abs(percent - 50);
            picture = createView->grab();
        }
    });
    sampler.start(5);
    ViewScript script;
    script
        .Then(CCreateVolumeContainerDlg::IDD,
              [&](QDialog& view) {
                  createView = &view;
                  auto* share =
                      ControlOf<QLineEdit>(view, CCreateVolumeContainerDlg::IDC_SHARE_SIZE);
                  share->selectAll();
                  QTest::keyClicks(share, QString::number(shareMb));
                  Click(view, IDOK);
              })
        .Then(CConfirmationDlg::IDD, [](QDialog& view) { Click(view, CConfirmationDlg::IDC_YES); })
        .Then(CPwdInputDlg::IDD,
              [](QDialog& view) {
                  TypeSecrets(view);
                  Click(view, IDOK);
              })
        .Then(CInformationDlg::IDD, [](QDialog& view) { Click(view, CInformationDlg::IDC_OK); });
    create.DoModal(GuiFrontEnd());
    sampler.stop();
    ASSERT_FALSE(picture.isNull()) << "the worker ended before the view was looked at";
    SavePicture(picture, "create-working.png");
    PoolStop(true);
    SetDeviceEventsEnabled(1);
    ForgetStickFacts();
}

// The main window with each page, and its tray menu drawn on its own.
TEST(Screenshots, MainWindow) {
    ForgetStickFacts();
    ResetQuitMessage();
    StickFolder folder;
    // A stick without an encrypt area: the welcome page shows its drive.
    const std::string image = folder.Image("stick.img", LAYOUT_OVERHEAD + 7600 * MB);
    ASSERT_TRUE(UseSticks(folder, {{image, "4C530001", false}}));
    QtMainWindow window;
    CVUDIdovoDlg dialog(false);
    ViewScript script;
    // The start-up question comes over the window; the window alone goes into the picture.
    script.Then(CConfirmationDlg::IDD, [&](QDialog& view) {
        Save(window, "main-welcome.png");
        auto* options = window.menuBar()->findChild<QAction*>(
            QStringLiteral("cmd%1").arg(CMenuModel::ID_OPTION));
        ASSERT_NE(options, nullptr);
        options->trigger();
        Settle();
        Save(window, "main-options.png");
        QMenu& tray = window.TrayMenu();
        tray.popup(QPoint(0, 0));
        Settle();
        Save(tray, "tray-menu.png");
        tray.hide();
        Click(view, CConfirmationDlg::IDC_NO);
    });
    window.Run(dialog);
    ResetQuitMessage();
    ForgetStickFacts();
}

}  // namespace
}  // namespace quvo::test
