// The change-password dialog on a virtual stick with an encrypt area: check order, a wrong old
// password, and a change that the volume header and the settings block both show afterwards.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "RawWriteLog.h"
#include "ScriptedFrontEnd.h"
#include "StickTestSupport.h"
#include "dialog_test_support.h"
#include "dialogs/ChangePwdInputDlg.h"
#include "dialogs/ErrorDlg.h"
#include "dialogs/WarningDlg.h"
#include "disk/UsbDisk.h"
#include "format/FormatEncryptArea.h"
#include "platform/UnicodeText.h"
#include "pool/RandomPool.h"
#include "settings/ConfigRecord.h"
#include "settings/SettingsBlock.h"
#include "unit/platform/platform_test_support.h"
#include "volume/PasswordChange.h"
#include "volume/VolumeHeader.h"

namespace quvo {
namespace {

using test::kMiB;
using test::ScriptStep;
using C = CChangePwdInputDlg;

constexpr uint64_t kVolumeSize = 4 * kMiB;
constexpr char kOldHint[] = "the old hint";

// What BuildVolumePassword makes of a typed password on this stick.
VolumePassword EnginePassword(const std::string& typed,
                              TextEncoding encoding = TextEncoding::Utf8) {
    VolumePassword password{};
    EXPECT_TRUE(BuildVolumePassword(password, typed, encoding));
    return password;
}

// Header openings: every opening starts with PRF 1 and algorithm 1.
int g_headerOpenings = 0;
void CountOpening(int prf, int algorithm) {
    if (prf == 1 && algorithm == 1) {
        ++g_headerOpenings;
    }
}

class ChangePasswordDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::ForgetStickFacts();
        m_image = m_folder.Image("stick.img", 64 * kMiB);
        ASSERT_TRUE(test::UseSticks(m_folder, {{m_image, "4C530001", false}}));
        m_letter = GetUSBDiskLetter();
        ASSERT_NE(m_letter, 0);
        g_usbSerial = GetUSBDiskSerial(m_letter);
        g_deviceId = MakeDeviceId(g_usbSerial);
        m_diskInfo.encryptAreaStart = EncryptAreaStart(kMiB + 64000);
        WriteHeaders(EnginePassword("old secret"));

        std::memset(&g_config, 0, sizeof g_config);
        SetPasswordHint(g_config, kOldHint);
        ASSERT_TRUE(SaveCfg(m_letter));
    }
    void TearDown() override {
        PoolStop(true);
        std::memset(&g_config, 0, sizeof g_config);
        test::ForgetStickFacts();
    }

    // An encrypt area of kVolumeSize at H; no file system, which the headers do not mind.
    void WriteHeaders(const VolumePassword& password) {
        ASSERT_EQ(PoolStart(), 0);
        FormatParams params;
        params.path = GetUSBDDiskPathForDriver(m_letter);
        params.volumeSize = kVolumeSize;
        params.fileSystem = FS_NONE;
        params.password = &password;
        params.headerOffset = m_diskInfo.encryptAreaStart;
        ASSERT_EQ(FormatEncryptArea(params), VS_OK);
        PoolStop(false);
    }

    // The status of opening the primary header with `typed`.
    int OpenWith(const std::string& typed, TextEncoding encoding = TextEncoding::Utf8) const {
        const auto header =
            test::ReadRange(m_image, m_diskInfo.encryptAreaStart, VOLUME_HEADER_SIZE);
        VolumeCryptoContext* raw = nullptr;
        const int status = OpenVolumeHeader(header.data(), EnginePassword(typed, encoding), &raw);
        FreeVolumeContext(raw);
        return status;
    }

    std::string StoredHint() const {
        std::memset(&g_config, 0, sizeof g_config);
        EXPECT_TRUE(ReadCfg(m_letter));
        return GetPasswordHint(g_config);
    }

    static ScriptStep Typed(const std::wstring& oldPassword, const std::wstring& newPassword,
                            const std::wstring& confirmation, const std::wstring& reminder = L"") {
        return ScriptStep{{{C::IDC_OLD_PASSWORD, oldPassword},
                           {C::IDC_NEW_PASSWORD, newPassword},
                           {C::IDC_CONFIRMATION, confirmation},
                           {C::IDC_REMINDER, reminder}},
                          -1,
                          IDOK};
    }

    // The system language is part of what a password becomes: English unless a case says.
    test::ScopedEnv m_lcAll{"LC_ALL", std::nullopt};
    test::ScopedEnv m_lcMessages{"LC_MESSAGES", std::nullopt};
    test::ScopedEnv m_lang{"LANG", "C"};
    test::StickFolder m_folder;
    std::string m_image;
    char m_letter = 0;
    DiskInfoRecord m_diskInfo;
};

TEST_F(ChangePasswordDialogTest, RefusalsShowTheirMessageAndTouchNothing) {
    struct Case {
        const char* name;
        ScriptStep step;
        std::wstring message;
        int focus;
    };
    const Case cases[] = {
        {"old empty", Typed(L"", L"", L""), L"Password cannot be empty!", C::IDC_OLD_PASSWORD},
        {"new empty", Typed(L"old secret", L"", L"x"), L"Password cannot be empty!",
         C::IDC_NEW_PASSWORD},
        {"mismatch", Typed(L"old secret", L"abc", L"abd"),
         L"New password and confirmation is not consistent.", C::IDC_NEW_PASSWORD},
        // Checked by the volume itself: the focus stays where the press put it.
        {"wrong old password", Typed(L"not it", L"new secret", L"new secret", L"new hint"),
         L"Password error!", IDOK},
    };
    const auto headerBefore = test::ReadRange(m_image, m_diskInfo.encryptAreaStart, 512);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedFrontEnd frontEnd;
        frontEnd.Queue(C::IDD, {c.step, {{}, -1, IDCANCEL}});
        frontEnd.QueuePress(CErrorDlg::IDD, CErrorDlg::IDC_OK);
        EXPECT_EQ(C(m_diskInfo).DoModal(), IDCANCEL);

        const test::ShownDialog error = frontEnd.ShownOf(CErrorDlg::IDD).at(0);
        EXPECT_EQ(error.start.Item(CMessageDlg::IDC_MESSAGE)->text, c.message);
        const test::ShownDialog dialog = frontEnd.ShownOf(C::IDD).at(0);
        EXPECT_EQ(dialog.afterSteps.at(0).focus, c.focus);
    }
    EXPECT_EQ(test::ReadRange(m_image, m_diskInfo.encryptAreaStart, 512), headerBefore);
    EXPECT_EQ(OpenWith("old secret"), VS_OK);
    EXPECT_EQ(StoredHint(), kOldHint);
}

TEST_F(ChangePasswordDialogTest, AChangeRewritesTheHeaderAndStoresTheFirst32HintCharacters) {
    struct Case {
        std::wstring oldPassword;
        std::wstring newPassword;  // no length check: a short one is taken
        std::wstring reminder;
        std::string storedHint;
    };
    const std::wstring forty = L"0123456789abcdefghijABCDEFGHIJ0123456789";
    const Case cases[] = {
        {L"old secret", L"abc", forty, "0123456789abcdefghijABCDEFGHIJ01"},
        // An empty reminder replaces the stored one too.
        {L"abc", L"新的密码", L"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.newPassword));
        test::ScriptedFrontEnd frontEnd;
        frontEnd.Queue(C::IDD, {Typed(c.oldPassword, c.newPassword, c.newPassword, c.reminder)});
        C dialog(m_diskInfo);
        ASSERT_EQ(dialog.DoModal(), IDOK);

        EXPECT_EQ(OpenWith(WideToUtf8(c.newPassword)), VS_OK);
        EXPECT_EQ(OpenWith(WideToUtf8(c.oldPassword)), VS_BAD_PASSWORD);
        EXPECT_EQ(GetPasswordHint(g_config), c.storedHint);
        EXPECT_EQ(StoredHint(), c.storedHint);  // written to the stick, not only kept
    }
}

// When only the backup header cannot be written the change has happened all the same: the
// new password opens the area, the new hint is kept, and a warning says what to do.
TEST_F(ChangePasswordDialogTest, AFailedBackupHeaderIsAWarningAndTheNewHintIsKept) {
    test::ScriptedFrontEnd frontEnd;
    frontEnd.Queue(C::IDD, {Typed(L"old secret", L"new secret", L"new secret", L"new hint")});
    frontEnd.QueuePress(CWarningDlg::IDD, CWarningDlg::IDC_OK);
    {
        test::RawWriteLog log;
        log.FailSync(HEADER_REWRITE_PASSES, EIO);  // the backup's first pass
        ASSERT_EQ(C(m_diskInfo).DoModal(), IDOK);
    }
    EXPECT_TRUE(frontEnd.ShownOf(CErrorDlg::IDD).empty());
    const auto warnings = frontEnd.ShownOf(CWarningDlg::IDD);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(WideToUtf8(warnings[0].start.Item(CMessageDlg::IDC_MESSAGE)->text),
              "The new password is in place and opens the encrypted block, but the backup copy "
              "of its header could not be written and still holds the old password. Please "
              "change the password again.");
    EXPECT_EQ(OpenWith("new secret"), VS_OK);
    EXPECT_EQ(StoredHint(), "new hint");
}

// A write that fails once the primary header already holds the new password (its first pass
// reached the stick) is no wrong old password: the user has to learn that the new password may
// now be the one that opens the area.
TEST_F(ChangePasswordDialogTest,
       AWriteFailureAfterThePrimaryTookTheNewPasswordIsNotAWrongPassword) {
    test::ScriptedFrontEnd frontEnd;
    frontEnd.Queue(C::IDD, {Typed(L"old secret", L"new secret", L"new secret", L"new hint"),
                            {{}, -1, IDCANCEL}});
    frontEnd.QueuePress(CErrorDlg::IDD, CErrorDlg::IDC_OK);
    {
        test::RawWriteLog log;
        // The primary's second pass, on a worn stick that has turned itself read-only.
        log.FailSync(1, EROFS);
        EXPECT_EQ(C(m_diskInfo).DoModal(), IDCANCEL);
    }
    ASSERT_EQ(OpenWith("new secret"), VS_OK);
    ASSERT_EQ(OpenWith("old secret"), VS_BAD_PASSWORD);
    const auto errors = frontEnd.ShownOf(CErrorDlg::IDD);
    ASSERT_EQ(errors.size(), 1u);
    // The system's text for the write that failed.
    EXPECT_EQ(WideToUtf8(errors[0].start.Item(CMessageDlg::IDC_MESSAGE)->text),
              std::strerror(EROFS));
}

// The old password is found in whatever encoding it was written in; the new one is written in
// the system's code page when that holds it, else in UTF-8.
TEST_F(ChangePasswordDialogTest, PasswordsBeyondAsciiFollowTheSystemCodePage) {
    WriteHeaders(EnginePassword("中文密码", TextEncoding::Gbk));  // 中文密码
    struct Case {
        const char* lang;
        std::wstring oldPassword;
        std::wstring newPassword;
        TextEncoding written;
        TextEncoding notWritten;
    };
    // Each case starts from the previous one's new password.
    const Case cases[] = {
        // GBK found by the fallback under English; 1252 lacks the new one: UTF-8.
        {"C", L"中文密码", L"新的密码", TextEncoding::Utf8, TextEncoding::Gbk},
        {"zh_CN.UTF-8", L"新的密码", L"再一次", TextEncoding::Gbk, TextEncoding::Utf8},
        {"zh_TW.UTF-8", L"再一次", L"中文", TextEncoding::Big5, TextEncoding::Gbk},
        {"de_DE.UTF-8", L"中文", L"Grüße", TextEncoding::Windows1252, TextEncoding::Utf8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang);
        test::ScopedEnv lang("LANG", c.lang);
        test::ScriptedFrontEnd frontEnd;
        frontEnd.Queue(C::IDD, {Typed(c.oldPassword, c.newPassword, c.newPassword)});
        ASSERT_EQ(C(m_diskInfo).DoModal(), IDOK);
        EXPECT_EQ(OpenWith(WideToUtf8(c.newPassword), c.written), VS_OK);
        EXPECT_EQ(OpenWith(WideToUtf8(c.newPassword), c.notWritten), VS_BAD_PASSWORD);
    }
}

TEST_F(ChangePasswordDialogTest, AWrongOldPasswordIsTriedOncePerEncodingAtEachHeaderPosition) {
    struct Case {
        const char* name;
        std::wstring oldPassword;
        int openings;
    };
    // Three header positions (primary, hidden, old hidden) on this stick.
    const Case cases[] = {
        {"ASCII: one encoding", L"not it", 3},
        {"Chinese under 2052: GBK and UTF-8", L"密码", 6},
        {"in Big5 as well", L"不是它", 9},
    };
    test::ScopedEnv lang("LANG", "zh_CN.UTF-8");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedFrontEnd frontEnd;
        frontEnd.Queue(C::IDD, {Typed(c.oldPassword, L"new", L"new"), {{}, -1, IDCANCEL}});
        frontEnd.QueuePress(CErrorDlg::IDD, CErrorDlg::IDC_OK);
        g_headerOpenings = 0;
        SetHeaderTrialHook(&CountOpening);
        EXPECT_EQ(C(m_diskInfo).DoModal(), IDCANCEL);
        SetHeaderTrialHook(nullptr);
        EXPECT_EQ(g_headerOpenings, c.openings);
    }
    EXPECT_EQ(OpenWith("old secret"), VS_OK);
}

}  // namespace
}  // namespace quvo
