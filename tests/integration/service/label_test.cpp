#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "CiSkip.h"
#include "ServiceFixture.h"
#include "crypto/VolumeStatus.h"
#include "volume/FatFormatter.h"
#include "volume/FatLayout.h"
#include "volume/ZscConnection.h"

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
