// The create dialog's whole run with NTFS on a virtual stick: the worker formats the encrypt
// area through a temporary mount of a real zorcrypt, and the area then opens with the
// password as an NTFS volume.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "CiSkip.h"
#include "ScriptedFrontEnd.h"
#include "ServiceTestSupport.h"
#include "StickOnlyTable.h"
#include "ToolRunner.h"
#include "client/ZscClient.h"
#include "client/ZscConnection.h"
#include "dialogs/ConfirmationDlg.h"
#include "dialogs/CreateVolumeContainerDlg.h"
#include "dialogs/InformationDlg.h"
#include "dialogs/PwdInputDlg.h"
#include "disk/StickLayout.h"
#include "disk/UsbDisk.h"
#include "platform/DriveTable.h"
#include "platform/Environment.h"
#include "pool/RandomPool.h"

namespace quvo {
namespace {

using D = CCreateVolumeContainerDlg;
constexpr int kDriveS = 18;
constexpr uint64_t kEncryptMb = 128;

class CreateDialogNtfsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_runtime = std::make_unique<test::TestRuntime>();
        // The dialogs' texts come from language files that the process extracts into the
        // user's folders: a private user keeps the real one out of it.
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "TMPDIR"}) {
            const std::string folder = m_runtime->path() + "/" + name;
            ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
            ::setenv(name, folder.c_str(), 1);
        }
        SetRuntimeDirectory(m_runtime->path());
        SetExtraDriveLetters(0);
        ::setenv("QUVO_SERVICE", QUVO_TEST_SERVICE, 1);

        // No real disks: an empty sysfs and no mounts, one virtual stick whose share area
        // holds the program copy.
        m_totalMb = GetCurrentAppFileSize() / MB + 8 + kEncryptMb;
        m_image = m_runtime->path() + "/stick.img";
        std::ofstream(m_image).flush();
        ASSERT_EQ(truncate(m_image.c_str(), static_cast<off_t>(LAYOUT_OVERHEAD + m_totalMb * MB)),
                  0);
        ASSERT_TRUE(test::UseOnlySticks(m_runtime->path(), m_runtime->path() + "/fake",
                                        {StickSpec{m_image, "QUVO0002", false}}));
        ASSERT_EQ(ZscAttach(), 0);
        m_letter = GetUSBDiskLetter();
        ASSERT_NE(m_letter, 0);
        g_usbSerial = GetUSBDiskSerial(m_letter);
    }
    void TearDown() override {
        ZscCloseHandle();
        m_runtime.reset();
        SetExtraDriveLetters(0);
        PoolStop(true);
    }

    std::unique_ptr<test::TestRuntime> m_runtime;
    std::string m_image;
    uint64_t m_totalMb = 0;
    char m_letter = 0;
};

TEST_F(CreateDialogNtfsTest, TheNtfsAreaOpensWithThePassword) {
    if (!test::ToolPresent("mkntfs") || !test::ToolPresent("ntfsinfo")) {
        SKIP_OR_FAIL_UNDER_CI() << "ntfs-3g is not installed";
    }
    test::ScriptedFrontEnd frontEnd;
    test::ScriptStep start{{{D::IDC_ENCRYPT_SIZE, std::to_wstring(kEncryptMb)}}, -1, IDOK};
    start.radio = D::IDC_NTFS;
    frontEnd.Queue(D::IDD, {start});
    frontEnd.QueuePress(CConfirmationDlg::IDD, CConfirmationDlg::IDC_YES);
    frontEnd.Queue(CPwdInputDlg::IDD,
                   {test::ScriptStep{{{CPwdInputDlg::IDC_PASSWORD, L"ntfs stick"},
                                      {CPwdInputDlg::IDC_CONFIRMATION, L"ntfs stick"},
                                      {CPwdInputDlg::IDC_REMINDER, L"hint"}},
                                     -1,
                                     IDOK}});
    frontEnd.QueuePress(CInformationDlg::IDD, CInformationDlg::IDC_OK);
    {
        D dialog;
        ASSERT_EQ(dialog.DoModal(), IDOK);
        EXPECT_EQ(dialog.m_fileSystem, 1);
    }
    EXPECT_EQ(frontEnd.Unused(), 0u);
    const auto progress = frontEnd.ShownOf(D::IDD).at(0).progress;
    ASSERT_FALSE(progress.empty());
    EXPECT_GT(progress.back(), 9900);

    const uint64_t headerOffset = EncryptAreaStart(ShareSize(m_totalMb, kEncryptMb));
    const DiskInfoRecord record =
        DecodeDiskInfo(test::ReadBytes(m_image, 512, DISK_INFO_SIZE).data());
    EXPECT_EQ(record.magic, DISK_INFO_MAGIC);
    EXPECT_EQ(record.encryptAreaStart, headerOffset);

    // ntfsinfo reads the block view: the file system must not be served meanwhile.
    ZscCloseHandle();
    ASSERT_TRUE(test::RestartBlockViewsOnly(*m_runtime, QUVO_TEST_SERVICE));
    ASSERT_EQ(ZscAttach(), 0);

    VolumePassword password{};
    BuildVolumePassword(password, "ntfs stick", TextEncoding::Utf8);
    MountOptions options;
    options.removable = 1;
    options.preserveTimestamps = 1;
    int code = -1;
    const std::string path = GetUSBDDiskPathForDriver(m_letter);
    ASSERT_TRUE(
        ZscMountDrive(nullptr, kDriveS, path.c_str(), &password, options, headerOffset, &code))
        << code;
    std::string output;
    EXPECT_EQ(test::RunTool({"ntfsinfo", "-m", m_runtime->blockView('S')}, &output), 0) << output;
    EXPECT_EQ(ZscDismountDrive(nullptr, kDriveS, 0), 1);
}

}  // namespace
}  // namespace quvo
