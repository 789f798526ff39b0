// Creating an encrypt area on a virtual stick prepared by ForDisk, then opening it through a
// real zorcrypt and checking its file system from outside through the block view.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "CiSkip.h"
#include "ServiceTestSupport.h"
#include "StickOnlyTable.h"
#include "ToolRunner.h"
#include "client/ZscClient.h"
#include "client/ZscConnection.h"
#include "disk/Partition.h"
#include "disk/StickLayout.h"
#include "disk/UsbDisk.h"
#include "format/FormatEncryptArea.h"
#include "platform/DriveTable.h"
#include "platform/Environment.h"
#include "pool/RandomPool.h"
#include "support/RecordingMessageSink.h"
#include "volume/VolumeHeader.h"

namespace quvo {
namespace {

// Drive numbers count from 0 at 'A', so 18 is 'S', the letter the cases pass to blockView(). The
// two must change together.
constexpr int kDriveS = 18;
constexpr char kDiskPath[] = "\\Device\\Harddisk1\\Partition0";
constexpr uint64_t kMiB = 1ull << 20;

// Each case gets a fresh runtime directory and its own 2048 MiB stick image from SetUp(). A case
// then calls PrepareStick(), Create() and Mount() in that order, passing the header offset
// returned by the first on to the other two.
class CreateVolumeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(PoolStart(), 0);
        m_runtime = std::make_unique<test::TestRuntime>();
        SetRuntimeDirectory(m_runtime->path());
        SetExtraDriveLetters(0);
        ::setenv("QUVO_SERVICE", QUVO_TEST_SERVICE, 1);

        // No real disks: an empty sysfs and no mounts, one virtual stick.
        m_image = m_runtime->path() + "/stick.img";
        // truncate() needs an existing file, so an empty one is created first.
        std::ofstream(m_image).flush();
        ASSERT_EQ(truncate(m_image.c_str(), static_cast<off_t>(2048 * kMiB)), 0);
        ASSERT_TRUE(test::UseOnlySticks(m_runtime->path(), m_runtime->path() + "/fake",
                                        {StickSpec{m_image, "QUVO0001", false}}));
        // Attaching comes last, once the runtime directory, QUVO_SERVICE and the stick table are
        // set.
        ASSERT_EQ(ZscAttach(), 0);
    }
    // Runs even when an assertion stopped SetUp() early, so m_runtime may still be null here,
    // which reset() allows.
    void TearDown() override {
        ZscCloseHandle();
        m_runtime.reset();
        SetExtraDriveLetters(0);
        PoolStop(true);
    }

    // The layout the create dialog makes: `encryptMb` of the usable size for the encrypt area.
    uint64_t PrepareStick(uint64_t encryptMb) {
        const uint64_t usableMb = UsableSizeMb(2048 * kMiB);
        const uint64_t shareSize = ShareSize(usableMb, encryptMb);
        // An ASSERT macro cannot be used in a function that returns a value, so a failed layout is
        // reported here and the case still runs on.
        EXPECT_TRUE(ForDisk('D', shareSize));
        return EncryptAreaStart(shareSize);
    }

    // Sizes come in MiB and go to the formatter in bytes: 1024 becomes 1073741824. The formatter's
    // status is returned as it is, VS_OK on success.
    int Create(uint64_t headerOffset, uint64_t encryptMb, int fileSystem) {
        FormatParams params;
        params.path = kDiskPath;
        params.volumeSize = encryptMb * kMiB;
        params.fileSystem = fileSystem;
        params.password = &m_password;
        params.headerOffset = headerOffset;
        return FormatEncryptArea(params);
    }

    // Turns any nonzero result into 1, so that cases can compare with exact values. The reason for
    // a refusal is read from `code`.
    int Mount(uint64_t headerOffset, const VolumePassword& password, int* code) {
        MountOptions options;
        options.removable = 1;
        options.preserveTimestamps = 1;
        return ZscMountDrive(nullptr, kDriveS, kDiskPath, &password, options, headerOffset, code)
                   ? 1
                   : 0;
    }

    std::unique_ptr<test::TestRuntime> m_runtime;
    std::string m_image;
    VolumePassword m_password = test::MakePassword("stick password");
};

TEST_F(CreateVolumeTest, FatAreaOpensWithTheRightPasswordAndChecksClean) {
    if (!test::ToolPresent("fsck.fat")) {
        SKIP_OR_FAIL_UNDER_CI() << "fsck.fat is not installed";
    }
    const uint64_t headerOffset = PrepareStick(1024);
    ASSERT_EQ(Create(headerOffset, 1024, FS_FAT), VS_OK);
    // fsck.fat reads the block view: the file system must not be served meanwhile.
    ZscCloseHandle();
    ASSERT_TRUE(test::RestartBlockViewsOnly(*m_runtime, QUVO_TEST_SERVICE));
    // The handle was closed before the restart, so a new one is needed before mounting.
    ASSERT_EQ(ZscAttach(), 0);

    int code = -1;
    // The refused attempt comes first and names the same drive, so the mount below also shows that
    // it left drive S free.
    EXPECT_EQ(Mount(headerOffset, test::MakePassword("wrong"), &code), 0);
    EXPECT_EQ(code, VS_BAD_PASSWORD);

    ASSERT_EQ(Mount(headerOffset, m_password, &code), 1) << code;
    struct stat status {};
    ASSERT_EQ(stat(m_runtime->blockView('S').c_str(), &status), 0);
    EXPECT_EQ(static_cast<uint64_t>(status.st_size), VolumeDataAreaSize(1024 * kMiB));
    std::string output;
    // -n keeps fsck.fat from writing to the volume, and -v makes it print the details searched for
    // below.
    const int fsck = test::RunTool({"fsck.fat", "-n", "-v", m_runtime->blockView('S')}, &output);
    EXPECT_EQ(fsck, 0) << output;
    EXPECT_NE(output.find("32 bit entries"), std::string::npos) << output;  // FAT32
    // 1024 MiB are 2097152 sectors of 512 bytes. The file system has 512 fewer, so 256 KiB of the
    // area lie outside it.
    EXPECT_NE(output.find("2096640 sectors total"), std::string::npos) << output;
    EXPECT_EQ(ZscDismountDrive(nullptr, kDriveS, 0), 1);
}

TEST_F(CreateVolumeTest, NtfsAreaIsFormattedThroughATemporaryMount) {
    if (!test::ToolPresent("mkntfs") || !test::ToolPresent("ntfsinfo")) {
        SKIP_OR_FAIL_UNDER_CI() << "ntfs-3g is not installed";
    }
    const uint64_t headerOffset = PrepareStick(256);
    test::RecordingMessageSink messages;
    ASSERT_EQ(Create(headerOffset, 256, FS_NTFS), VS_OK);
    EXPECT_TRUE(messages.entries().empty());
    EXPECT_FALSE(ZscIsMounted(kDiskPath));  // the temporary mount is gone again
    // ntfsinfo reads the block view: ntfs-3g must not serve the file system meanwhile.
    ZscCloseHandle();
    ASSERT_TRUE(test::RestartBlockViewsOnly(*m_runtime, QUVO_TEST_SERVICE));
    ASSERT_EQ(ZscAttach(), 0);

    int code = -1;
    ASSERT_EQ(Mount(headerOffset, m_password, &code), 1) << code;
    std::string output;
    // ntfsinfo exits with a nonzero code when it cannot open the volume as NTFS, so the exit code
    // is the check and the output only explains a failure.
    const int info = test::RunTool({"ntfsinfo", "-m", m_runtime->blockView('S')}, &output);
    EXPECT_EQ(info, 0) << output;
    EXPECT_EQ(ZscDismountDrive(nullptr, kDriveS, 0), 1);
}

}  // namespace
}  // namespace quvo
