// The change-password dialog on a virtual stick with an encrypt area: check order, a wrong old
// password, and a change that the volume header and the settings block both show afterwards.
#include <gtest/gtest.h>

#include <cstring>

#include "ScriptedFrontEnd.h"
#include "StickTestSupport.h"
#include "dialog_test_support.h"
#include "dialogs/ChangePwdInputDlg.h"
#include "dialogs/ErrorDlg.h"
#include "disk/UsbDisk.h"
#include "platform/UnicodeText.h"
#include "settings/ConfigRecord.h"
#include "settings/SettingsBlock.h"
#include "volume/FormatEncryptArea.h"
#include "volume/RandomPool.h"
#include "volume/VolumeHeader.h"

namespace quvo {
namespace {

using test::kMiB;
using test::ScriptStep;
using C = CChangePwdInputDlg;

constexpr uint64_t kVolumeSize = 4 * kMiB;
constexpr char kOldHint[] = "the old hint";

// What BuildVolumePassword makes of a typed password on this stick.
VolumePassword EnginePassword(const std::string& typed) {
    VolumePassword password{};
    BuildVolumePassword(password, typed, TextEncoding::Utf8);
    return password;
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
    int OpenWith(const std::string& typed) const {
        const auto header =
            test::ReadRange(m_image, m_diskInfo.encryptAreaStart, VOLUME_HEADER_SIZE);
        VolumeCryptoContext* raw = nullptr;
        const int status = OpenVolumeHeader(header.data(), EnginePassword(typed), &raw);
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

}  // namespace
}  // namespace quvo
