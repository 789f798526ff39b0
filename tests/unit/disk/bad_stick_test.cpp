// Sticks that cannot take a layout: every operation fails with a clear error, nothing crashes,
// and nothing is written outside the stick or to a stick that must not change.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "StickTestSupport.h"
#include "disk/DiskHandlers.h"
#include "disk/DiskInfo.h"
#include "disk/Partition.h"
#include "disk/SectorIo.h"
#include "disk/UsbDisk.h"
#include "volume/RandomPool.h"

namespace quvo {
namespace {

using test::kMiB;

class BadStickTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::ForgetStickFacts();
        SetSleepFunction([](unsigned) {});
    }
    void TearDown() override {
        PoolStop(true);
        test::ForgetStickFacts();
    }

    test::StickFolder m_folder;
};

TEST_F(BadStickTest, AnUnusableImageGivesNoStick) {
    enum class Kind { Missing, Directory, LinkLoop, OddSize, Empty };
    for (const Kind kind :
         {Kind::Missing, Kind::Directory, Kind::LinkLoop, Kind::OddSize, Kind::Empty}) {
        SCOPED_TRACE(static_cast<int>(kind));
        test::ForgetStickFacts();
        const std::string path = m_folder.File("bad" + std::to_string(static_cast<int>(kind)));
        switch (kind) {
            case Kind::Missing:
                break;
            case Kind::Directory:
                std::filesystem::create_directory(path);
                break;
            case Kind::LinkLoop:
                std::filesystem::create_symlink(path, path);
                break;
            case Kind::OddSize:
                m_folder.Image(path.substr(m_folder.Path().size() + 1), 64 * kMiB + 100);
                break;
            case Kind::Empty:
                m_folder.Image(path.substr(m_folder.Path().size() + 1), 0);
                break;
        }
        std::error_code ignored;
        const auto before = std::filesystem::symlink_status(path, ignored).type();
        EXPECT_FALSE(test::UseSticks(m_folder, {{path, "", false}}));
        EXPECT_EQ(GetUSBDiskLetter(), 0);
        EXPECT_FALSE(ForDisk('D', ShareSize(4, 0)));
        EXPECT_EQ(std::filesystem::symlink_status(path, ignored).type(), before);
    }
}

TEST_F(BadStickTest, AShareSizeTheStickOrItsFileSystemCannotHoldIsRefusedBeforeAnyWrite) {
    const uint64_t size = 64 * kMiB;
    const std::string image = m_folder.Image("small.img", size);
    ASSERT_TRUE(test::UseSticks(m_folder, {{image, "", false}}));
    const char letter = Disks().at(0).letter;
    struct Case {
        uint64_t share;
        int error;
    };
    const Case cases[] = {
        {size - 32256 + 512, ENOSPC},  // one sector too many
        {size, ENOSPC},
        {uint64_t{1} << 42, EINVAL},  // more sectors than a partition entry holds
        {1000 * 1000 + 1, EINVAL},    // not whole sectors
        {512, ENOSPC},                // no room for a FAT file system and one cluster
        {36 * 512, ENOSPC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.share);
        errno = 0;
        EXPECT_FALSE(ForDisk(letter, c.share));
        EXPECT_EQ(errno, c.error);
        EXPECT_EQ(test::NextData(image, 0), size);  // still all holes
        EXPECT_EQ(test::FileSize(image), size);
    }
}

TEST_F(BadStickTest, AReadOnlyImageIsNotChanged) {
    const uint64_t size = 64 * kMiB;
    const std::string image = m_folder.Image("readonly.img", size);
    test::WriteRange(image, 0, std::vector<uint8_t>(1024, 0x5C));
    ASSERT_TRUE(test::UseSticks(m_folder, {{image, "", false}}));
    const char letter = Disks().at(0).letter;
    test::ReadOnlyImage readOnly(image);
    if (!readOnly.applied()) {
        GTEST_SKIP() << "cannot make the image read-only on this file system";
    }

    errno = 0;
    EXPECT_FALSE(ForDisk(letter, ShareSize(UsableSizeMb(size), 0)));
    EXPECT_NE(errno, 0);
    const std::vector<uint8_t> sector(512, 0x11);
    EXPECT_FALSE(WriteSectors(letter, 1, 1, sector.data()));
    DiskInfoRecord record;
    EXPECT_FALSE(WriteDiskInfo(letter, record, true));
    EXPECT_EQ(test::ReadRange(image, 0, 1024), std::vector<uint8_t>(1024, 0x5C));
    EXPECT_EQ(test::ReadRange(image, 1024, 4096 - 1024), std::vector<uint8_t>(4096 - 1024, 0));
    EXPECT_EQ(test::NextData(image, 4096), size);
}

TEST_F(BadStickTest, AnImageThatChangedUnderTheTableIsNotRecreated) {
    enum class Change { Removed, Directory, LinkLoop };
    for (const Change change : {Change::Removed, Change::Directory, Change::LinkLoop}) {
        SCOPED_TRACE(static_cast<int>(change));
        test::ForgetStickFacts();
        const std::string image = m_folder.Image("gone.img", 64 * kMiB);
        ASSERT_TRUE(test::UseSticks(m_folder, {{image, "", false}}));
        const char letter = GetUSBDiskLetter();
        ASSERT_NE(letter, 0);
        std::filesystem::remove(image);
        if (change == Change::Directory) {
            std::filesystem::create_directory(image);
        } else if (change == Change::LinkLoop) {
            std::filesystem::create_symlink(image, image);
        }
        EXPECT_FALSE(ForDisk(letter, ShareSize(4, 0)));
        DiskInfoRecord record;
        EXPECT_FALSE(CheckDiskInfo(letter, record));
        EXPECT_FALSE(WriteDiskInfo(letter, record, true));
        std::vector<uint8_t> sector(512, 0x42);
        EXPECT_FALSE(WriteSectors(letter, 1, 1, sector.data()));
        EXPECT_FALSE(ReadSectors(letter, 1, 1, sector.data()));
        std::error_code ignored;
        EXPECT_FALSE(std::filesystem::is_regular_file(image, ignored));
        std::filesystem::remove_all(image, ignored);
    }
}

}  // namespace
}  // namespace quvo
