// NTFS drives served as folders through ntfs-3g on their block views, with a real zorcrypt.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "CiSkip.h"
#include "DrivesTestSupport.h"
#include "ServiceFixture.h"
#include "StickOnlyTable.h"
#include "ToolRunner.h"
#include "client/ZscClient.h"
#include "client/ZscConnection.h"
#include "crypto/VolumeStatus.h"
#include "format/FormatEncryptArea.h"
#include "platform/DriveTable.h"
#include "volume/VolumeHeader.h"

namespace quvo::test {
namespace {

class NtfsFolderTest : public ServiceTest {
  protected:
    void SetUp() override {
        ServiceTest::SetUp();
        if (::geteuid() != 0) {
            SKIP_OR_FAIL_UNDER_CI() << "ntfs-3g mounts need root";
        }
        if (!ToolPresent("ntfs-3g") || !ToolPresent("mkntfs")) {
            SKIP_OR_FAIL_UNDER_CI() << "ntfs-3g is not installed";
        }
        // The creator opens the stick through the platform's disk table: one virtual stick,
        // the test's image, and no real disks (an empty sysfs and no mounts).
        ASSERT_TRUE(test::UseOnlySticks(m_runtime->path(), m_runtime->path() + "/fake",
                                        {StickSpec{m_volume.image, "QUVO0001", false}}));
        // The creator's way: a new header and mkntfs through a temporary mount.
        const VolumePassword password = MakePassword(kPassword);
        FormatParams params;
        params.path = kDiskPath;
        params.volumeSize = kImageSize - kHeaderOffset;
        params.fileSystem = FS_NTFS;
        params.password = &password;
        params.headerOffset = kHeaderOffset;
        ASSERT_EQ(FormatEncryptArea(params), VS_OK) << Shown();
    }

    // What the creator showed, for a failure's message.
    std::string Shown() const {
        std::string shown;
        for (const auto& entry : m_messages->entries()) {
            shown += entry.text.key + entry.text.fixedText + "; ";
        }
        return shown;
    }

    std::string Folder() const { return m_runtime->path() + "/drives/S"; }
    std::string In(const std::string& name) const { return Folder() + "/" + name; }

    // The dismount's return code: 0 done, 6 files open.
    int Dismount(bool force = false) {
        int code = -1;
        ZscUnmountRequest(nullptr, kDriveS, force ? 1 : 0, &code);
        return code;
    }
};

TEST_F(NtfsFolderTest, FilesSurviveDismountAndRemountByteForByte) {
    ASSERT_EQ(Mount(), 1);
    ASSERT_TRUE(IsMountPoint(Folder()));
    const std::vector<uint8_t> big = Pattern(3 * 1024 * 1024 + 1234, 7);
    const std::vector<uint8_t> small = Pattern(100, 8);
    ASSERT_EQ(WriteFile(In("big.bin"), big), 0);
    ASSERT_EQ(::mkdir(In("dir").c_str(), 0700), 0);
    ASSERT_EQ(WriteFile(In("dir/small.txt"), small), 0);
    // ntfs-3g is the block view's only writer while it serves the drive.
    const int writer = ::open(m_runtime->blockView('S').c_str(), O_WRONLY | O_CLOEXEC);
    EXPECT_LT(writer, 0);
    EXPECT_EQ(errno, EBUSY);
    if (writer >= 0) {
        ::close(writer);
    }

    ASSERT_EQ(Dismount(), 0);
    EXPECT_FALSE(IsMountPoint(Folder()));
    struct stat gone;
    EXPECT_NE(::stat(Folder().c_str(), &gone), 0);  // the letter is gone with the drive
    ASSERT_EQ(Mount(), 1);
    ASSERT_TRUE(IsMountPoint(Folder()));
    bool ok = false;
    EXPECT_TRUE(ReadFile(In("big.bin"), ok) == big);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(ReadFile(In("dir/small.txt"), ok) == small);
    EXPECT_TRUE(ok);
    EXPECT_EQ(Dismount(), 0);
}

// ntfs-3g reaches the block view through the kernel's cache: its fsync must still put the
// data on the stick before it returns. Read behind the service's back, while still mounted.
TEST_F(NtfsFolderTest, FsyncedDataIsOnTheDeviceWhileStillMounted) {
    ASSERT_EQ(Mount(), 1);
    const std::vector<uint8_t> bytes = Pattern(1024 * 1024, 12);
    ASSERT_EQ(WriteFile(In("synced.bin"), bytes), 0);  // written, fsync'ed and closed

    // The creator wrote a header of its own: its keys decrypt the area.
    const std::vector<uint8_t> header = ReadBytes(m_volume.image, kHeaderOffset, 512);
    const VolumePassword password = MakePassword(kPassword);
    VolumeCryptoContext* opened = nullptr;
    ASSERT_EQ(OpenVolumeHeader(header.data(), password, &opened), VS_OK);
    TestVolume now;
    now.image = m_volume.image;
    now.keys.reset(opened);
    now.dataStart = opened->encryptedAreaStart;
    now.dataSize = opened->encryptedAreaLength;
    const std::string plain = m_runtime->path() + "/plain.img";
    ASSERT_TRUE(DecryptDataArea(now, plain));
    bool ok = false;
    const std::vector<uint8_t> image = ReadFile(plain, ok);
    ASSERT_TRUE(ok);
    // Clusters are 4 KiB: the first and the last 4 KiB of the file each lie in one.
    for (const size_t at : {size_t{0}, bytes.size() - 4096}) {
        const auto found =
            std::search(image.begin(), image.end(), bytes.begin() + at, bytes.begin() + at + 4096);
        EXPECT_NE(found, image.end()) << "bytes at " << at << " are not on the device";
    }
    EXPECT_EQ(Dismount(), 0);
}

TEST_F(NtfsFolderTest, OpenFileHoldsUpTheDismountUntilForced) {
    ASSERT_EQ(Mount(), 1);
    const std::vector<uint8_t> kept = Pattern(70000, 9);
    ASSERT_EQ(WriteFile(In("kept.bin"), kept), 0);
    const int fd = ::open(In("open.bin").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "abc", 3), 3);

    EXPECT_EQ(Dismount(), 6);
    EXPECT_TRUE(IsMountPoint(Folder()));  // nothing changed
    bool ok = false;
    EXPECT_TRUE(ReadFile(In("kept.bin"), ok) == kept);
    EXPECT_EQ(Dismount(true), 0);
    EXPECT_FALSE(IsMountPoint(Folder()));
    char byte;
    EXPECT_LT(::pread(fd, &byte, 1, 0), 0);  // the forced dismount took the file away
    ::close(fd);

    ASSERT_EQ(Mount(), 1);
    EXPECT_TRUE(ReadFile(In("kept.bin"), ok) == kept);
    EXPECT_TRUE(ok);
    EXPECT_EQ(Dismount(), 0);
}

TEST_F(NtfsFolderTest, ReadOnlyMountRefusesWrites) {
    ASSERT_EQ(Mount(), 1);
    const std::vector<uint8_t> bytes = Pattern(5000, 10);
    ASSERT_EQ(WriteFile(In("file.bin"), bytes), 0);
    ASSERT_EQ(Dismount(), 0);

    ASSERT_EQ(Mount(kDriveS, true), 1);
    ASSERT_TRUE(IsMountPoint(Folder()));
    bool ok = false;
    EXPECT_TRUE(ReadFile(In("file.bin"), ok) == bytes);
    EXPECT_TRUE(ok);
    EXPECT_EQ(WriteFile(In("new.bin"), bytes), EROFS);
    EXPECT_LT(::open(In("file.bin").c_str(), O_WRONLY | O_CLOEXEC), 0);
    EXPECT_EQ(errno, EROFS);
    EXPECT_NE(::mkdir(In("dir").c_str(), 0700), 0);
    EXPECT_NE(::unlink(In("file.bin").c_str()), 0);
    EXPECT_EQ(Dismount(), 0);
}

// ntfs-3g cannot label the file system it serves: the service stops it for the purpose and
// serves the folder again. Without ntfs-3g the label goes straight on the block view.
TEST_F(NtfsFolderTest, LabelIsSetAndTheFolderServedAgain) {
    ASSERT_EQ(Mount(), 1);
    const std::vector<uint8_t> bytes = Pattern(9000, 11);
    ASSERT_EQ(WriteFile(In("file.bin"), bytes), 0);

    ASSERT_TRUE(ZscSetVolumeLabel(kDriveS, u"OLD")) << std::strerror(errno);
    ASSERT_TRUE(ZscSetVolumeLabel(kDriveS, u"加密盘 S")) << std::strerror(errno);
    ASSERT_TRUE(IsMountPoint(Folder()));
    bool ok = false;
    EXPECT_TRUE(ReadFile(In("file.bin"), ok) == bytes);
    EXPECT_TRUE(ok);
    // A file open on the folder keeps it, and the label.
    const int fd = ::open(In("file.bin").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(ZscSetVolumeLabel(kDriveS, u"OTHER"));
    EXPECT_EQ(errno, EBUSY);
    EXPECT_TRUE(IsMountPoint(Folder()));
    ::close(fd);
    // A label the tool would read as an option.
    EXPECT_FALSE(ZscSetVolumeLabel(kDriveS, u"-v"));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(IsMountPoint(Folder()));
    ASSERT_EQ(Dismount(), 0);

    // ntfs-3g locks the view while it serves it: the label is read with no folder served.
    ZscCloseHandle();
    ASSERT_TRUE(RestartBlockViewsOnly(*m_runtime, QUVO_TEST_SERVICE));
    ASSERT_EQ(ZscAttach(), 0);
    ASSERT_EQ(Mount(), 1);
    const auto label = [&] {
        std::string output;
        RunTool({"ntfslabel", m_runtime->blockView('S')}, &output);
        return output;
    };
    EXPECT_EQ(label(), "加密盘 S\n");
    ASSERT_TRUE(ZscSetVolumeLabel(kDriveS, u"")) << std::strerror(errno);
    EXPECT_EQ(label(), "\n");
    EXPECT_EQ(Dismount(), 0);
}

}  // namespace
}  // namespace quvo::test
