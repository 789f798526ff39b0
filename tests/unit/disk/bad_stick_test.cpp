// Sticks that cannot take a layout: every operation fails with a clear error, nothing crashes,
// and nothing is written outside the stick or to a stick that must not change.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "CiSkip.h"
#include "FakeSystem.h"
#include "RecordingMessageSink.h"
#include "StickTestSupport.h"
#include "disk/DiskHandlers.h"
#include "disk/DiskInfo.h"
#include "disk/Partition.h"
#include "disk/SectorIo.h"
#include "disk/UsbDisk.h"
#include "platform/DriveTable.h"
#include "pool/RandomPool.h"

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

// The stick chosen at the start is pulled and another one put in while the program runs; the
// kernel names the new one as it named the old. Whether or not the table has looked again (as
// the main window and the start-up flow do after a device event), the chosen stick's letter
// must not lead the record, the settings or a repartitioning onto the other stick.
TEST_F(BadStickTest, AStickPutInForTheChosenOneIsNotWrittenAsIt) {
    const uint64_t size = 64 * kMiB;
    std::vector<uint8_t> theirs(64 * 1024);
    for (size_t i = 0; i < theirs.size(); ++i) {
        theirs[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    for (const bool refreshed : {false, true}) {
        SCOPED_TRACE(refreshed ? "table refreshed" : "table as at the start");
        test::ForgetStickFacts();
        SetSleepFunction([](unsigned) {});
        test::FakeSystem machine(m_folder.File(refreshed ? "machine2" : "machine1"));
        machine.AddUsbDisk("sdb", "STICK-A", true, size / 512, "ACME", "Pocket", "8:16");
        const std::string node = machine.AddNode("sdb", size);
        ASSERT_TRUE(test::UseSticks(m_folder, {}, machine.Settings()));
        const char letter = GetUSBDiskLetter();
        ASSERT_NE(letter, 0);
        ASSERT_GE(GetDiskNumber(letter), 0);

        machine.RemoveDisk("sdb");
        machine.AddUsbDisk("sdb", "STICK-B", true, size / 512, "Other", "Stick", "8:16");
        test::WriteRange(node, 0, theirs);
        test::WriteRange(node, size - theirs.size(), theirs);
        if (refreshed) {
            RefreshDriveTable();
        }

        DiskInfoRecord record = MakeDiskInfoRecord(ShareSize(UsableSizeMb(size), 8), 8);
        EXPECT_FALSE(WriteDiskInfo(letter, record, true));
        const std::vector<uint8_t> settings(512, 0x11);
        errno = 0;
        EXPECT_FALSE(WriteSectors(letter, SETTINGS_SECTOR, 1, settings.data()));
        EXPECT_EQ(errno, ENODEV) << "as for a stick that is gone";
        if (refreshed) {
            // The start-up flow and the main window take a missing letter for a pulled stick.
            EXPECT_EQ(FindDiskByLetter(letter), nullptr) << "the other stick took the letter";
        }
        EXPECT_FALSE(ForDisk(letter, ShareSize(UsableSizeMb(size), 8)));
        EXPECT_TRUE(test::ReadRange(node, 0, theirs.size()) == theirs)
            << "its first sectors changed";
        EXPECT_TRUE(test::ReadRange(node, size - theirs.size(), theirs.size()) == theirs)
            << "its last sectors changed";
        PoolStop(true);
    }
}

// A loop device over an image that reports logical sectors of `sectorSize` bytes.
class SectorLoop {
  public:
    SectorLoop(const std::string& image, unsigned sectorSize) {
        const test::CommandResult loop =
            test::RunCommand("losetup --find --show --sector-size " + std::to_string(sectorSize) +
                             " " + test::Quote(image));
        if (loop.status != 0) {
            m_why = loop.output;
            return;
        }
        m_device = loop.output.substr(0, loop.output.find('\n'));
    }
    ~SectorLoop() { Detach(); }
    SectorLoop(const SectorLoop&) = delete;
    SectorLoop& operator=(const SectorLoop&) = delete;

    // Detaching also puts what reached the device into the image.
    void Detach() {
        if (!m_device.empty()) {
            test::RunCommand("losetup -d " + m_device);
            m_device.clear();
        }
    }
    const std::string& device() const { return m_device; }
    const std::string& why() const { return m_why; }

  private:
    std::string m_device;
    std::string m_why;
};

// A fake machine in `folder` on which `device` is a removable USB disk named sdq.
PlatformSettings UsbDiskOn(const test::StickFolder& folder, const std::string& device,
                           uint64_t size) {
    struct stat node {};
    EXPECT_EQ(::stat(device.c_str(), &node), 0) << device;
    const std::string devNumber =
        std::to_string(major(node.st_rdev)) + ":" + std::to_string(minor(node.st_rdev));
    test::FakeSystem machine(folder.File("machine"));
    // sysfs counts 512-byte units whatever the disk's sector size.
    machine.AddUsbDisk("sdq", "4K0123", true, size / 512, "Generic", "Flash Disk", devNumber);
    machine.LinkNode("sdq", device);
    return machine.Settings();
}

// The layout counts 512-byte sectors. On a disk that reports 4096-byte sectors (the kernel's
// own answer for a loop device set up so) every operation that would write is refused with
// the message, and the disk's bytes are the same afterwards.
TEST_F(BadStickTest, ADiskWithOtherThan512ByteSectorsIsRefusedWithNothingWritten) {
    if (::geteuid() != 0 || !test::HaveTool("losetup")) {
        SKIP_OR_FAIL_UNDER_CI() << "a loop device needs root and losetup";
    }
    const uint64_t size = 64 * kMiB;
    const std::string image = m_folder.Image("4k.img", size);
    std::vector<uint8_t> pattern(64 * 1024);
    for (size_t i = 0; i < pattern.size(); ++i) {
        pattern[i] = static_cast<uint8_t>(i * 13 + 7);
    }
    test::WriteRange(image, 0, pattern);
    test::WriteRange(image, size - pattern.size(), pattern);
    const std::vector<uint8_t> before = test::ReadRange(image, 0, size);

    SectorLoop loop(image, 4096);
    if (loop.device().empty()) {
        SKIP_OR_FAIL_UNDER_CI() << "no loop device: " << loop.why();
    }
    ASSERT_TRUE(test::UseSticks(m_folder, {}, UsbDiskOn(m_folder, loop.device(), size)));
    const char letter = GetUSBDiskLetter();
    ASSERT_NE(letter, 0);
    {
        RawHandle disk = OpenDevice(GetUSBDDiskPath(letter), Access::Read);
        ASSERT_TRUE(disk.isBlockDevice());
        DiskGeometry geometry;
        ASSERT_TRUE(QueryGeometry(disk, geometry));
        ASSERT_EQ(geometry.bytesPerSector, 4096u) << "the sector size the kernel reports";
    }

    test::RecordingMessageSink sink;
    errno = 0;
    EXPECT_FALSE(StickSectorSizeSupported(letter));
    EXPECT_EQ(errno, ENOTSUP);
    errno = 0;
    EXPECT_FALSE(ForDisk(letter, ShareSize(UsableSizeMb(size), 0)));
    EXPECT_EQ(errno, ENOTSUP);
    const std::vector<test::RecordingMessageSink::Entry> shown = sink.entries();
    EXPECT_EQ(shown.size(), 1u);
    if (!shown.empty()) {
        EXPECT_EQ(shown[0].kind, MessageKind::Error);
        EXPECT_EQ(shown[0].text, MessageText::Key("IDS_STRING_SECTOR_SIZE_NOT_SUPPORT", 476));
    }

    DiskInfoRecord record = MakeDiskInfoRecord(ShareSize(UsableSizeMb(size), 8), 8);
    EXPECT_FALSE(WriteDiskInfo(letter, record, true));
    const std::vector<uint8_t> sector(512, 0x11);
    EXPECT_FALSE(WriteSectors(letter, 2, 1, sector.data()));
    {
        RawHandle disk = OpenDevice(GetUSBDDiskPath(letter), Access::ReadWrite);
        EXPECT_TRUE(disk.valid());
        errno = 0;
        EXPECT_FALSE(WriteSectorsToHandle(disk, 0, 1, sector.data()));
        EXPECT_EQ(errno, ENOTSUP);
    }

    test::ForgetStickFacts();
    loop.Detach();
    EXPECT_TRUE(test::ReadRange(image, 0, size) == before) << "the disk was written";
}

}  // namespace
}  // namespace quvo
