// The password, disk-selection and About views: bound edits, hidden text, the "?" button,
// nested dialogs, the drop-down list, mirrored layouts and the random pool's key feed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include "dialogs/AboutDlg.h"
#include "dialogs/ChangePwdInputDlg.h"
#include "dialogs/ErrorDlg.h"
#include "dialogs/InformationDlg.h"
#include "dialogs/InputPwdForOpenDlg.h"
#include "dialogs/PwdInputDlg.h"
#include "dialogs/SelectDiskDlg.h"
#include "gui_test_support.h"
#include "lang/LanguageManager.h"
#include "pool/RandomPool.h"

namespace quvo::test {
namespace {

void Type(QDialog& view, int id, const QString& text) {
    auto* edit = ControlOf<QLineEdit>(view, id);
    ASSERT_NE(edit, nullptr) << id;
    QTest::keyClicks(edit, text);
}

TEST(PasswordViews, PasswordFieldsNeverShowTheirText) {
    CPwdInputDlg create;
    CInputPwdForOpenDlg open;
    CChangePwdInputDlg change{DiskInfoRecord{}};
    for (CDialog* dialog : std::initializer_list<CDialog*>{&create, &open, &change}) {
        SCOPED_TRACE(dialog->Template().id);
        int passwordFields = 0;
        ViewScript script;
        script.Then(dialog->Template().id, [&](QDialog& view) {
            for (const Control& control : dialog->Controls()) {
                auto* edit = ControlOf<QLineEdit>(view, control.id);
                if (edit == nullptr || edit->isReadOnly()) {
                    continue;
                }
                QTest::keyClicks(edit, QStringLiteral("s3cret"));
                const bool hidden = control.kind == ControlKind::PasswordEdit;
                passwordFields += hidden ? 1 : 0;
                EXPECT_EQ(edit->echoMode(), hidden ? QLineEdit::Password : QLineEdit::Normal)
                    << control.id;
                EXPECT_EQ(edit->displayText().contains(QStringLiteral("s3cret")), !hidden)
                    << control.id;
            }
            view.reject();
        });
        EXPECT_EQ(dialog->DoModal(GuiFrontEnd()), IDCANCEL);
        EXPECT_EQ(passwordFields, dialog == &create ? 2 : dialog == &open ? 1 : 3);
    }
}

TEST(PasswordViews, TypedTextReachesTheMembersAndAMismatchKeepsTheDialogOpen) {
    CPwdInputDlg dialog;
    ViewScript script;
    script
        .Then(CPwdInputDlg::IDD,
              [](QDialog& view) {
                  Type(view, CPwdInputDlg::IDC_PASSWORD, QStringLiteral("Abcdef12"));
                  Type(view, CPwdInputDlg::IDC_CONFIRMATION, QStringLiteral("Abcdef13"));
                  Type(view, CPwdInputDlg::IDC_REMINDER, QStringLiteral("twelve"));
                  Click(view, IDOK);  // the mismatch error runs nested
              })
        .Then(CErrorDlg::IDD, [](QDialog& view) { Click(view, CErrorDlg::IDC_OK); })
        .Then(CPwdInputDlg::IDD, [](QDialog& view) {
            auto* confirmation = ControlOf<QLineEdit>(view, CPwdInputDlg::IDC_CONFIRMATION);
            confirmation->clear();
            QTest::keyClicks(confirmation, QStringLiteral("Abcdef12"));
            Click(view, IDOK);
        });
    EXPECT_EQ(dialog.DoModal(GuiFrontEnd()), IDOK);
    EXPECT_EQ(dialog.m_password.View(), L"Abcdef12");
    EXPECT_EQ(dialog.m_confirmation.View(), L"Abcdef12");
    EXPECT_EQ(dialog.m_reminder.View(), L"twelve");
}

TEST(PasswordViews, QuestionMarkRevealsTheCallersReminder) {
    CInputPwdForOpenDlg dialog;
    dialog.m_reminder.Assign(L"the cat's name");
    ViewScript script;
    script.Then(CInputPwdForOpenDlg::IDD, [](QDialog& view) {
        auto* reminder = ControlOf<QLineEdit>(view, CInputPwdForOpenDlg::IDC_REMINDER);
        auto* label = ControlOf<QLabel>(view, CInputPwdForOpenDlg::IDC_REMINDER_LABEL);
        EXPECT_TRUE(reminder->isHidden());
        EXPECT_TRUE(label->isHidden());
        Click(view, CInputPwdForOpenDlg::IDC_SHOW_REMINDER);
        EXPECT_FALSE(reminder->isHidden());
        EXPECT_FALSE(label->isHidden());
        EXPECT_TRUE(reminder->isReadOnly());
        EXPECT_EQ(reminder->text(), QStringLiteral("the cat's name"));
        Click(view, IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(GuiFrontEnd()), IDCANCEL);
}

TEST(PoolFeed, KeysTypedIntoAViewReachTheRandomPool) {
    ASSERT_EQ(PoolStart(), 0);
    const uint64_t before = PoolGetStatistics().inputEvents;
    CInputPwdForOpenDlg dialog;
    ViewScript script;
    script.Then(CInputPwdForOpenDlg::IDD, [](QDialog& view) {
        QWindow* window = view.windowHandle();
        ASSERT_NE(window, nullptr);
        // Through the window, as the platform delivers keys.
        for (const char key : {'q', 'u', 'v', 'o'}) {
            QTest::keyClick(window, key);
        }
        Click(view, IDOK);
    });
    EXPECT_EQ(dialog.DoModal(GuiFrontEnd()), IDOK);
    EXPECT_EQ(dialog.m_password.View(), L"quvo");
    // One event per key, counted when it is released.
    EXPECT_EQ(PoolGetStatistics().inputEvents, before + 4);
    PoolStop(true);
}

TEST(SelectDiskView, ListsTheSortedEntriesAndReturnsThePickedLetter) {
    CSelectDiskDlg dialog;
    dialog.m_candidates = {'G', 'E', 'K'};
    ViewScript script;
    script.Then(CSelectDiskDlg::IDD, [](QDialog& view) {
        auto* list = ControlOf<QComboBox>(view, CSelectDiskDlg::IDC_DISK_LIST);
        ASSERT_EQ(list->count(), 3);
        EXPECT_EQ(list->itemText(0), QStringLiteral("E:\\"));
        EXPECT_EQ(list->itemText(2), QStringLiteral("K:\\"));
        EXPECT_EQ(list->currentIndex(), 0);
        EXPECT_EQ(view.windowTitle(), QStringLiteral("选择加密盘"));
        list->setCurrentIndex(1);
        Click(view, IDOK);
    });
    EXPECT_EQ(dialog.DoModal(GuiFrontEnd()), IDOK);
    EXPECT_EQ(dialog.m_chosen, 'G');
}

TEST(AboutView, ShowsTheVersionAndTheWebLinkOnly) {
    CAboutDlg dialog;
    ViewScript script;
    script.Then(CAboutDlg::IDD, [](QDialog& view) {
        EXPECT_EQ(ControlOf<QLabel>(view, CAboutDlg::IDC_VERSION)->text(),
                  QString::fromWCharArray(CAboutDlg::kVersion));
        EXPECT_FALSE(ControlOf<QLabel>(view, CAboutDlg::IDC_WEB_LINK)->isHidden());
        EXPECT_TRUE(ControlOf<QLabel>(view, CAboutDlg::IDC_SUPPORT_LINK)->isHidden());
        Click(view, IDOK);
    });
    EXPECT_EQ(dialog.DoModal(GuiFrontEnd()), IDOK);
}

// Where the information dialog's parts sit in the current language.
struct Placed {
    Qt::LayoutDirection direction = Qt::LeftToRight;
    int width = 0;
    QRect ok;
    QRect title;
};

Placed ShowInformation() {
    Placed placed;
    CInformationDlg dialog(L"Done.");
    ViewScript script;
    script.Then(CInformationDlg::IDD, [&](QDialog& view) {
        placed.direction = view.layoutDirection();
        placed.width = view.width();
        placed.ok = ControlOf<QPushButton>(view, CInformationDlg::IDC_OK)->geometry();
        placed.title = ControlOf<QLabel>(view, CInformationDlg::IDC_TITLE)->geometry();
        EXPECT_EQ(ControlOf<QPushButton>(view, CInformationDlg::IDC_OK)->layoutDirection(),
                  placed.direction);
        Click(view, CInformationDlg::IDC_OK);
    });
    EXPECT_EQ(dialog.DoModal(GuiFrontEnd()), IDOK);
    return placed;
}

QRect Mirrored(const QRect& rect, int width) {
    return QRect(width - rect.left() - rect.width(), rect.top(), rect.width(), rect.height());
}

TEST(MirroredViews, ArabicAndHebrewMirrorTheLayout) {
    ASSERT_TRUE(UseLanguage(1033));
    const Placed english = ShowInformation();
    EXPECT_EQ(english.direction, Qt::LeftToRight);
    for (const uint16_t langId : {1025, 1037}) {
        SCOPED_TRACE(langId);
        ASSERT_TRUE(UseLanguage(langId));
        ASSERT_TRUE(GetLanguageManager().IsRightToLeft());
        const Placed mirrored = ShowInformation();
        EXPECT_EQ(mirrored.direction, Qt::RightToLeft);
        EXPECT_EQ(mirrored.width, english.width);
        EXPECT_EQ(mirrored.title, Mirrored(english.title, english.width));
        EXPECT_EQ(mirrored.ok.top(), english.ok.top());
        EXPECT_EQ(mirrored.ok.width(), english.ok.width());
        EXPECT_EQ(mirrored.ok.left(), english.width - english.ok.left() - english.ok.width());
    }
    ASSERT_TRUE(UseLanguage(1033));
    EXPECT_EQ(ShowInformation().direction, Qt::LeftToRight);
}

}  // namespace
}  // namespace quvo::test
