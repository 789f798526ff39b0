#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "CiSkip.h"
#include "DrivesTestSupport.h"
#include "IndependentFat.h"
#include "MinfoLabel.h"
#include "ServiceFixture.h"
#include "ToolRunner.h"
#include "client/ZscConnection.h"
#include "crypto/VolumeStatus.h"
#include "format/FatFormatter.h"
#include "format/FatLayout.h"
#include "platform/CodePageText.h"

namespace quvo::test {
namespace {

class LabelTest : public ServiceTest {
  protected:
    // Formats the data area with our FAT formatter, encrypted as the creator does it.
    void FormatFat() {
        FatLayout layout;
        std::memcpy(layout.volumeLabel, "NO NAME    ", FAT_LABEL_LENGTH);
        layout.sectorCount = static_cast<uint32_t>(m_volume.dataSize / 512);
        ComputeFatLayout(layout);
        layout.fixedSerial = true;
        layout.volumeSerial = 0x12345678;
        const int fd = ::open(m_volume.image.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(
            WriteFatFileSystem(m_volume.dataStart / 512, layout, fd, m_volume.keys.get(), true),
            VS_OK);
        ::close(fd);
    }
};

TEST_F(LabelTest, LabelOfAMountedFatDriveIsWrittenThroughTheEncryption) {
    if (!ToolPresent("mlabel") || !ToolPresent("fsck.fat")) {
        SKIP_OR_FAIL_UNDER_CI() << "mtools or dosfstools missing";
    }
    // The label is set through the service only while no drive folder serves the file system.
    ZscCloseHandle();
    ASSERT_TRUE(RestartBlockViewsOnly(*m_runtime, QUVO_TEST_SERVICE));
    ASSERT_EQ(ZscAttach(), 0);
    FormatFat();
    ASSERT_EQ(Mount(), 1);
    const std::string view = m_runtime->blockView('S');
    ::setenv("MTOOLS_SKIP_CHECK", "1", 1);

    ASSERT_TRUE(ZscSetVolumeLabel(kDriveS, u"Quvo data")) << std::strerror(errno);
    std::string output;
    EXPECT_EQ(RunTool({"mlabel", "-s", "-i", view, "::"}, &output), 0);
    EXPECT_NE(output.find("QUVO DATA"), std::string::npos) << output;
    const std::vector<uint8_t> boot = ReadBytes(view, 0, 512);
    EXPECT_EQ(std::string(boot.begin() + 43, boot.begin() + 54), "QUVO DATA  ");
    EXPECT_EQ(RunTool({"fsck.fat", "-n", view}, &output), 0) << output;

    // Removed again: the boot sector says NO NAME and the directory has no label.
    ASSERT_TRUE(ZscSetVolumeLabel(kDriveS, u""));
    EXPECT_EQ(RunTool({"mlabel", "-s", "-i", view, "::"}, &output), 0);
    EXPECT_NE(output.find("has no label"), std::string::npos) << output;
    EXPECT_EQ(RunTool({"fsck.fat", "-n", view}, &output), 0) << output;
}

TEST_F(LabelTest, LabelRequestsThatCannotBeCarriedOut) {
    EXPECT_FALSE(ZscSetVolumeLabel(kDriveS, u"DATA"));
    EXPECT_EQ(errno, ENXIO) << "nothing mounted on S:";
    ASSERT_EQ(Mount(), 1);
    EXPECT_FALSE(ZscSetVolumeLabel(kDriveS, u"DATA"));
    EXPECT_EQ(errno, EOPNOTSUPP) << "no FAT file system on the drive";
    ASSERT_EQ(ZscDismountDrive(nullptr, kDriveS, 0), 1);

    FormatFat();
    ASSERT_EQ(Mount(kDriveS, true), 1);
    EXPECT_FALSE(ZscSetVolumeLabel(kDriveS, u"DATA"));
    EXPECT_EQ(errno, EROFS);
    ASSERT_EQ(ZscDismountDrive(nullptr, kDriveS, 0), 1);
    ASSERT_EQ(Mount(), 1);
    EXPECT_FALSE(ZscSetVolumeLabel(kDriveS, u"TOO LONG A LABEL"));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(ZscSetVolumeLabel(kDriveS, u"A*B"));
    EXPECT_EQ(errno, EINVAL);
}

}  // namespace
}  // namespace quvo::test

namespace quvo::test {
namespace {

// The folder S: serves the file system; the label goes through it, also while a file is open
// and being written, and is what the block view and a decrypted copy show afterwards.
TEST_F(LabelTest, LabelOfAServedFolderIsSetThroughItsFileSystemWhileFilesAreOpen) {
    if (!ToolPresent("minfo") || !ToolPresent("mtype")) {
        if (!MaySkipForMissingTool()) {
            FAIL() << "mtools missing, and CI is set";
        }
        GTEST_SKIP() << "mtools missing";
    }
    ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
    FormatFat();
    ASSERT_EQ(Mount(), 1);
    const std::string folder = m_runtime->path() + "/drives/S";
    const std::vector<uint8_t> first = Pattern(5000, 7);
    const std::vector<uint8_t> second = Pattern(7000, 8);
    const int fd = ::open((folder + "/open.bin").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_EQ(::write(fd, first.data(), first.size()), 5000);

    // "Quvo" and three Chinese characters, in GBK.
    ASSERT_TRUE(ZscSetVolumeLabel(kDriveS, u"Quvo\u52A0\u5BC6\u533A", CODE_PAGE_GBK))
        << std::strerror(errno);
    const std::string view = m_runtime->blockView('S');
    EXPECT_EQ(MinfoLabel(view, "GBK"), "QUVO\xE5\x8A\xA0\xE5\xAF\x86\xE5\x8C\xBA");
    ASSERT_EQ(::write(fd, second.data(), second.size()), 7000);
    ASSERT_EQ(::close(fd), 0);

    // A label the code page cannot hold is refused and changes nothing.
    EXPECT_FALSE(ZscSetVolumeLabel(kDriveS, u"\u533A", CODE_PAGE_BIG5));
    EXPECT_EQ(errno, EINVAL);
    ASSERT_EQ(ZscDismountDrive(nullptr, kDriveS, 0), 1);

    const std::string plain = m_runtime->path() + "/plain.img";
    ASSERT_TRUE(DecryptDataArea(m_volume, plain));
    EXPECT_EQ(MinfoLabel(plain, "GBK"), "QUVO\xE5\x8A\xA0\xE5\xAF\x86\xE5\x8C\xBA");
    std::string output;
    EXPECT_EQ(RunTool({"mtype", "-i", plain, "::open.bin"}, &output), 0);
    std::vector<uint8_t> expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_TRUE(std::vector<uint8_t>(output.begin(), output.end()) == expected);

    // Set again after a new mount, in the Western code page: replaced, not added.
    ASSERT_EQ(Mount(), 1);
    ASSERT_TRUE(ZscSetVolumeLabel(kDriveS, u"Quvo Safe", CODE_PAGE_WESTERN));
    EXPECT_EQ(MinfoLabel(view, "CP1252"), "QUVO SAFE");
    ASSERT_EQ(ZscDismountDrive(nullptr, kDriveS, 0), 1);
    ASSERT_TRUE(DecryptDataArea(m_volume, plain));
    if (ToolPresent("fsck.fat")) {
        EXPECT_EQ(RunTool({"fsck.fat", "-n", plain}, &output), 0) << output;
    }
    EXPECT_EQ(RunTool({"mlabel", "-s", "-i", plain, "::"}, &output), 0);
    EXPECT_NE(output.find("QUVO SAFE"), std::string::npos) << output;
}

}  // namespace
}  // namespace quvo::test
