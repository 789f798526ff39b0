// The main window's create paths in this process, with the scripted front end and a real
// service: a create dialog that cannot start its random pool is a failure everywhere, with
// its message shown once, no success text and the stored settings untouched.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "ScriptedFrontEnd.h"
#include "ServiceTestSupport.h"
#include "StickTestSupport.h"
#include "app/AppQuit.h"
#include "app/MainWindowView.h"
#include "app/VUDIdovoDlg.h"
#include "client/ZscConnection.h"
#include "dialogs/ConfirmationDlg.h"
#include "dialogs/CreateVolumeContainerDlg.h"
#include "dialogs/ErrorDlg.h"
#include "dialogs/InformationDlg.h"
#include "dialogs/InputPwdForOpenDlg.h"
#include "disk/DiskInfo.h"
#include "disk/StickLayout.h"
#include "disk/UsbDisk.h"
#include "lang/LanguageManager.h"
#include "platform/DriveTable.h"
#include "platform/Environment.h"
#include "platform/UnicodeText.h"
#include "pool/RandomPool.h"
#include "settings/ConfigRecord.h"
#include "settings/SettingsBlock.h"

namespace quvo::test {
namespace {

constexpr uint64_t kStickSize = 96 * kMiB;

// Runs the one-shot start, or one menu command instead of it.
class OneStepView final : public IMainWindowView {
  public:
    // `before` and `after` run around the step, inside the window's life.
    explicit OneStepView(int command, std::function<void()> before = {},
                         std::function<void()> after = {})
        : m_command(command), m_before(std::move(before)), m_after(std::move(after)) {}
    void Run(CVUDIdovoDlg& dialog) override {
        if (m_before) {
            m_before();
        }
        if (m_command == 0) {
            dialog.OnTimer(dialog.StartTimerId());
        } else {
            dialog.OnCommand(m_command);
        }
        if (m_after) {
            m_after();
        }
        if (!dialog.Ended()) {
            dialog.OnClose();
        }
    }
    void MinimizeToTray(const std::wstring&, const std::wstring&, const std::string&) override {}
    void RemoveTrayIcon() override {}
    void StateChanged() override {}
    bool ControlKeyHeld() const override { return controlHeld; }

    bool controlHeld = false;  // Ctrl down as the start begins

  private:
    int m_command;
    std::function<void()> m_before;
    std::function<void()> m_after;
};

std::vector<std::wstring> Messages(const ScriptedFrontEnd& frontEnd, int templateId) {
    std::vector<std::wstring> texts;
    for (const ShownDialog& shown : frontEnd.ShownOf(templateId)) {
        texts.push_back(shown.start.Item(CMessageDlg::IDC_MESSAGE)->text);
    }
    return texts;
}

class MainWindowCreateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ForgetStickFacts();
        ResetQuitMessage();
        ASSERT_TRUE(GetLanguageManager().SetLanguage(1033, false));
        m_image = m_folder.Image("stick.img", kStickSize);
        ASSERT_TRUE(UseSticks(m_folder, {{m_image, "TEST0001", false}}));
        SetRuntimeDirectory(m_folder.RuntimeDir());
        ::setenv("QUVO_SERVICE", QUVO_TEST_SERVICE, 1);
        const char letter = GetUSBDiskLetter();
        ASSERT_NE(letter, 0);
        g_usbSerial = GetUSBDiskSerial(letter);
        g_deviceId = MakeDeviceId(g_usbSerial);
        // Settings of an earlier area, with its hint.
        g_config = ConfigRecord{};
        SetPasswordHint(g_config, "the stored hint");
        ASSERT_TRUE(SaveCfg(letter));
        g_settingsChanged = false;
        m_settings = ReadRange(m_image, 1024, 512);
        PoolRefuseStarts(true);
    }
    void TearDown() override {
        PoolRefuseStarts(false);
        ZscCloseHandle();
        CleanUpRuntime(m_folder.RuntimeDir());
        ResetQuitMessage();
        ForgetStickFacts();
    }

    StickFolder m_folder;
    std::string m_image;
    std::vector<uint8_t> m_settings;
};

TEST_F(MainWindowCreateTest, AFailedRandomPoolIsNoCreationOnEitherPath) {
    struct Case {
        const char* name;
        int command;  // 0: Create at start after the start-up question
    };
    for (const Case c :
         {Case{"create at start", 0}, Case{"create command", CVUDIdovoDlg::ID_CREATE_AREA}}) {
        SCOPED_TRACE(c.name);
        ResetQuitMessage();
        ScriptedFrontEnd frontEnd;
        frontEnd.QueuePress(CConfirmationDlg::IDD, CConfirmationDlg::IDC_YES);
        frontEnd.QueuePress(CErrorDlg::IDD, CErrorDlg::IDC_OK);
        OneStepView view(c.command);
        CVUDIdovoDlg dialog(false);
        EXPECT_EQ(dialog.DoModal(view), -1);

        EXPECT_EQ(Messages(frontEnd, CErrorDlg::IDD),
                  std::vector<std::wstring>{L"Can't init Ram "});
        EXPECT_TRUE(Messages(frontEnd, CInformationDlg::IDD).empty())
            << WideToUtf8(Messages(frontEnd, CInformationDlg::IDD).at(0));
        EXPECT_EQ(GetPasswordHint(g_config), "the stored hint");
        EXPECT_EQ(ReadRange(m_image, 1024, 512), m_settings) << "the stored settings changed";
        // Only the settings' two blocks hold data: the first and the last 4 KiB of the file.
        EXPECT_EQ(NextData(m_image, 4096), kStickSize - 4096) << "the stick was written to";
    }
}

// Ctrl held down as the one-shot start begins (not only at launch) is the repair start: a stick
// whose area record is missing gets the password question for the scan, not the question
// whether to create an area.
TEST_F(MainWindowCreateTest, CtrlHeldAsTheStartBeginsIsTheRepairStart) {
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held);
        ResetQuitMessage();
        ScriptedFrontEnd frontEnd;
        frontEnd.QueuePress(CConfirmationDlg::IDD, CConfirmationDlg::IDC_NO);
        frontEnd.QueuePress(CInputPwdForOpenDlg::IDD, kCloseWindow);
        OneStepView view(0);
        view.controlHeld = held;
        CVUDIdovoDlg dialog(false);
        dialog.DoModal(view);
        EXPECT_EQ(frontEnd.ShownOf(CConfirmationDlg::IDD).size(), held ? 0u : 1u);
        EXPECT_EQ(frontEnd.ShownOf(CInputPwdForOpenDlg::IDD).size(), held ? 1u : 0u);
    }
}

// A mount that cannot even be asked for (drive S: is taken) is no answer about the area:
// nothing that would recreate or delete it is offered, and nothing is written.
TEST_F(MainWindowCreateTest, ALetterInUseOffersNoRecreateOrDelete) {
    const char letter = GetUSBDiskLetter();
    DiskInfoRecord record = MakeDiskInfoRecord(ShareSize(40, 5), 5);
    ASSERT_TRUE(WriteDiskInfo(letter, record, true));
    const std::vector<uint8_t> before = ReadRange(m_image, 0, kStickSize);
    ScriptedFrontEnd frontEnd;
    frontEnd.Queue(CInputPwdForOpenDlg::IDD,
                   {ScriptStep{{{CInputPwdForOpenDlg::IDC_PASSWORD, L"any password"}}, -1, IDOK}});
    frontEnd.QueuePress(CErrorDlg::IDD, CErrorDlg::IDC_OK);
    // Another program's S: for the start only: the window's own clean-up finds none.
    OneStepView view(
        0, [] { SetExtraDriveLetters(1u << CVUDIdovoDlg::ENCRYPT_DRIVE_NUMBER); },
        [] { SetExtraDriveLetters(0); });
    CVUDIdovoDlg dialog(false);
    dialog.DoModal(view);

    const auto errors = frontEnd.ShownOf(CErrorDlg::IDD);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(WideToUtf8(errors[0].start.Item(CMessageDlg::IDC_MESSAGE)->text),
              "DRIVE_LETTER_UNAVAILABLE");
    EXPECT_TRUE(frontEnd.ShownOf(CConfirmationDlg::IDD).empty()) << "a question came";
    EXPECT_FALSE(dialog.DriveOpened());
    EXPECT_TRUE(ReadRange(m_image, 0, kStickSize) == before) << "the stick changed";
}

}  // namespace
}  // namespace quvo::test
