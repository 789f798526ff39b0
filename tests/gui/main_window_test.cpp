// The main window's view: the one-shot start runs once the window is up and its questions
// come up over it, the menu bar offers the window's commands, and the loop ends with the
// window's logic (Esc, or the start-up question answered No).
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenuBar>
#include <QTest>
#include <QToolBar>
#include <algorithm>

#include "StickTestSupport.h"
#include "app/AppQuit.h"
#include "app/VUDIdovoDlg.h"
#include "dialogs/ConfirmationDlg.h"
#include "disk/DiskHandlers.h"
#include "gui/MainWindow.h"
#include "gui_test_support.h"
#include "lang/LoadMessageText.h"

namespace quvo::test {
namespace {

class MainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ForgetStickFacts();
        ResetQuitMessage();
        // No stick at all: the start-up flow finds no encrypt area.
        ASSERT_TRUE(UseSticks(m_folder, {}));
    }
    void TearDown() override {
        ResetQuitMessage();
        ForgetStickFacts();
    }

    StickFolder m_folder;
};

QString MessageOf(QDialog& view) {
    return ControlOf<QLabel>(view, CMessageDlg::IDC_MESSAGE)->text();
}

TEST_F(MainWindowTest, TheStartQuestionComesUpOverTheWindowAndNoEndsIt) {
    QtMainWindow window;
    CVUDIdovoDlg dialog(false);
    std::vector<QString> commands;
    bool windowShown = false;
    ViewScript script;
    script.Then(CConfirmationDlg::IDD, [&](QDialog& view) {
        windowShown = window.isVisible();
        for (QAction* action : window.menuBar()->findChildren<QAction*>()) {
            commands.push_back(action->objectName());
        }
        EXPECT_EQ(MessageOf(view), QString::fromStdWString(LoadMessageText(
                                       "IDS_STRING_PROTECT_AREA_NOT_EXIST_CREATE_NEW", 470)));
        Click(view, CConfirmationDlg::IDC_NO);
    });
    window.Run(dialog);
    EXPECT_TRUE(dialog.Ended());
    EXPECT_TRUE(QuitPosted());
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(windowShown);
    const int offered[] = {CVUDIdovoDlg::ID_CREATE_AREA, CVUDIdovoDlg::ID_DELETE_AREA,
                           CVUDIdovoDlg::ID_CHANGE_PASSWORD, CVUDIdovoDlg::ID_APP_EXIT,
                           CMenuModel::ID_APP_ABOUT};
    for (const int id : offered) {
        EXPECT_NE(std::find(commands.begin(), commands.end(), QStringLiteral("cmd%1").arg(id)),
                  commands.end())
            << id;
    }
}

TEST_F(MainWindowTest, EscIsSwallowedAndAClosedWindowRunsNoStart) {
    QtMainWindow window;
    CVUDIdovoDlg dialog(false);
    bool endedByEsc = true;
    // Sooner than the start's 50 ms; the close then ends the window before the start.
    QTimer::singleShot(0, &window, [&window, &dialog, &endedByEsc]() {
        QTest::keyClick(&window, Qt::Key_Escape);
        endedByEsc = dialog.Ended();
        dialog.OnClose();
    });
    window.Run(dialog);
    EXPECT_FALSE(endedByEsc);
    EXPECT_TRUE(dialog.Ended());
    EXPECT_EQ(dialog.Result(), IDOK);
    EXPECT_FALSE(QuitPosted());
}

// The tool bar's buttons with their tooltips and the tray icon are there as the window comes
// up (offscreen has no tray: the icon is made but not shown); Ctrl+F4 is Exit, with its
// question, before the start has run.
TEST_F(MainWindowTest, ToolBarTrayIconFromTheStartAndCtrlF4Exits) {
    ASSERT_TRUE(UseLanguage(1033));
    QtMainWindow window;
    CVUDIdovoDlg dialog(false);
    std::vector<std::pair<QString, QString>> buttons;
    bool trayMade = false;
    QTimer::singleShot(0, &window, [&]() {
        auto* toolBar =
            window.findChild<QToolBar*>(QStringLiteral("toolbar%1").arg(CMenuModel::IDR_TOOLBAR));
        ASSERT_NE(toolBar, nullptr);
        for (QAction* action : toolBar->actions()) {
            buttons.emplace_back(action->isSeparator() ? QStringLiteral("-") : action->objectName(),
                                 action->toolTip());
        }
        trayMade = window.TrayIcon() != nullptr;
        window.activateWindow();
        QTest::keyClick(window.windowHandle(), Qt::Key_F4, Qt::ControlModifier);
    });
    QString question;
    ViewScript script;
    script.Then(CConfirmationDlg::IDD, [&](QDialog& view) {
        question = MessageOf(view);
        Click(view, CConfirmationDlg::IDC_YES);
    });
    window.Run(dialog);
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(question.toStdWString(), LoadMessageText("IDS_STRING_QUIT_CONFIRM", 249));
    EXPECT_TRUE(dialog.Ended());
    EXPECT_FALSE(QuitPosted()) << "the start ran";
    EXPECT_TRUE(trayMade);
    ASSERT_EQ(buttons.size(), 4u);
    EXPECT_EQ(buttons[0].first, QStringLiteral("tool%1").arg(CMenuModel::ID_APP_ABOUT));
    EXPECT_EQ(buttons[1].first, QStringLiteral("-"));
    EXPECT_EQ(buttons[2].first, QStringLiteral("tool%1").arg(CMenuModel::ID_MINIMIZE_TO_TRAY));
    EXPECT_EQ(buttons[3].first, QStringLiteral("tool%1").arg(CMenuModel::ID_APP_EXIT));
    EXPECT_EQ(buttons[3].second, QStringLiteral("Click to exit"));
    EXPECT_FALSE(buttons[0].second.isEmpty());
    EXPECT_FALSE(buttons[2].second.isEmpty());
}

// The window reads Ctrl as it is now (the open flow asks as it starts; held, it is the repair
// start: app_window_logic_tests).
TEST_F(MainWindowTest, CtrlIsReadAsItIsNow) {
    QtMainWindow window;
    window.show();
    // Offscreen, the keyboard's state is that of the last key event, an earlier test's too.
    QTest::keyRelease(window.windowHandle(), Qt::Key_Shift, Qt::NoModifier);
    EXPECT_FALSE(window.ControlKeyHeld());
    QTest::keyPress(window.windowHandle(), Qt::Key_Control, Qt::ControlModifier);
    EXPECT_TRUE(window.ControlKeyHeld());
    QTest::keyRelease(window.windowHandle(), Qt::Key_Control, Qt::NoModifier);
    EXPECT_FALSE(window.ControlKeyHeld());
    window.hide();
}

}  // namespace
}  // namespace quvo::test
