// Repartitioning a stick whose share volume this machine really has mounted: through a loop
// device over the image, seen in the real sysfs and mount table. Needs root, loop devices and
// a kernel file system to mount (ext4 stands in for FAT, which the kernel may lack; only the
// mount matters here).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "CiSkip.h"
#include "StickTestSupport.h"
#include "disk/CopyToShare.h"
#include "disk/DeleteArea.h"
#include "disk/DiskHandlers.h"
#include "disk/Partition.h"
#include "disk/ProgramFiles.h"
#include "disk/StickLayout.h"
#include "platform/DriveTable.h"
#include "pool/RandomPool.h"

namespace quvo {
namespace {

using test::kMiB;
using Bytes = std::vector<uint8_t>;

constexpr uint64_t kStickSize = 64 * kMiB;

bool MountedAt(const std::string& mountPoint) {
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    while (std::getline(table, line)) {
        if (line.find(" " + mountPoint + " ") != std::string::npos) {
            return true;
        }
    }
    return false;
}

// A loop device over the old share partition of an image, with ext4 mounted from it.
class LoopMount {
  public:
    LoopMount(const std::string& image, uint64_t offset, uint64_t size,
              const std::string& mountPoint)
        : m_mountPoint(mountPoint) {
        const test::CommandResult loop =
            test::RunCommand("losetup --find --show --offset " + std::to_string(offset) +
                             " --sizelimit " + std::to_string(size) + " " + test::Quote(image));
        if (loop.status != 0) {
            m_why = "losetup: " + loop.output;
            return;
        }
        m_device = loop.output.substr(0, loop.output.find('\n'));
        const test::CommandResult format = test::RunCommand("mkfs.ext4 -q " + m_device);
        if (format.status != 0) {
            m_why = "mkfs.ext4: " + format.output;
            return;
        }
        std::filesystem::create_directories(mountPoint);
        if (::mount(m_device.c_str(), mountPoint.c_str(), "ext4", 0, nullptr) != 0) {
            m_why = "mount: " + std::string(std::strerror(errno));
            return;
        }
        m_mounted = true;
    }
    ~LoopMount() {
        if (m_mounted && MountedAt(m_mountPoint)) {
            ::umount2(m_mountPoint.c_str(), MNT_DETACH);
        }
        if (!m_device.empty()) {
            test::RunCommand("losetup -d " + m_device);
        }
    }
    LoopMount(const LoopMount&) = delete;
    LoopMount& operator=(const LoopMount&) = delete;

    bool mounted() const { return m_mounted; }
    const std::string& why() const { return m_why; }

  private:
    std::string m_mountPoint;
    std::string m_device;
    std::string m_why;
    bool m_mounted = false;
};

// The drive table over the real sysfs, /dev and mount table with `image` as a stick: its
// letter, 0 when the table cannot be made.
char LetterOnThisMachine(const test::StickFolder& folder, const std::string& image) {
    PlatformSettings settings;
    settings.sticks = {{image, "0123ABCD", false}};
    settings.runtimeDir = folder.RuntimeDir();
    std::string error;
    if (!InitDriveTable(settings, error)) {
        ADD_FAILURE() << error;
        return 0;
    }
    for (const DiskEntry& disk : Disks()) {
        if (disk.isImage && std::filesystem::equivalent(disk.devicePath, image)) {
            return disk.letter;
        }
    }
    return 0;
}

// Root, loop devices and the tools, or the test is skipped (fails under CI).
bool CanLoopMount(std::string& why) {
    if (::geteuid() != 0) {
        why = "mounting a loop device needs root";
        return false;
    }
    for (const char* tool : {"losetup", "mkfs.ext4", "sfdisk"}) {
        if (!test::HaveTool(tool)) {
            why = std::string(tool) + " is not installed";
            return false;
        }
    }
    return true;
}

TEST(ShareMountedTest, AShareWithOpenFilesIsNeverRepartitionedAndAnIdleOneIsUnmounted) {
    std::string why;
    if (!CanLoopMount(why)) {
        SKIP_OR_FAIL_UNDER_CI() << why;
    }
    test::ForgetStickFacts();
    test::StickFolder folder;
    const std::string image = folder.Image("stick.img", kStickSize);
    const uint64_t oldShare = 40 * kMiB;
    const test::CommandResult table =
        test::RunCommand("echo 'start=63, size=" + std::to_string(oldShare / 512) +
                         ", type=6' | sfdisk -q " + test::Quote(image));
    ASSERT_EQ(table.status, 0) << table.output;
    const std::string mountPoint = folder.File("share");
    LoopMount share(image, SHARE_OFFSET, oldShare, mountPoint);
    if (!share.mounted()) {
        SKIP_OR_FAIL_UNDER_CI() << "this machine cannot mount a loop device here: " << share.why();
    }

    const char letter = LetterOnThisMachine(folder, image);
    ASSERT_NE(letter, 0);
    std::vector<unsigned> sleeps;
    SetSleepFunction([&sleeps](unsigned ms) { sleeps.push_back(ms); });

    const Bytes sector0 = test::ReadRange(image, 0, 512);
    const Bytes superblock = test::ReadRange(image, SHARE_OFFSET + 1024, 1024);
    const uint64_t newShare = ShareSize(UsableSizeMb(kStickSize), 16);
    {
        const int held = ::open((mountPoint + "/held").c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(held, 0) << std::strerror(errno);
        test::LogTail log;
        errno = 0;
        EXPECT_FALSE(ForDisk(letter, newShare));
        EXPECT_EQ(errno, EBUSY);
        ::close(held);
        EXPECT_NE(log.Text().find("Dismount Volume Error:16"), std::string::npos) << log.Text();
    }
    EXPECT_TRUE(MountedAt(mountPoint));
    EXPECT_EQ(test::ReadRange(image, 0, 512), sector0);
    EXPECT_EQ(test::ReadRange(image, SHARE_OFFSET + 1024, 1024), superblock);
    EXPECT_EQ(sleeps, std::vector<unsigned>(20, 400));

    // With the file closed the share comes off and the stick is repartitioned.
    EXPECT_TRUE(ForDisk(letter, newShare));
    EXPECT_FALSE(MountedAt(mountPoint));
    const test::CommandResult dump = test::RunCommand("sfdisk --dump " + test::Quote(image));
    ASSERT_EQ(dump.status, 0) << dump.output;
    EXPECT_TRUE(std::regex_search(
        dump.output,
        std::regex("start=\\s*63,\\s*size=\\s*" + std::to_string(newShare / 512) + ",\\s*type=6")))
        << dump.output;

    PoolStop(true);  // FormatShareFat started it
    test::ForgetStickFacts();
}

// The repartitionings that unmount the share volume only: the new layout (ForDisk) and the
// deletion, which turns the stick back into one share. `refusal` is the log line of a refusal
// before the first write (the deletion writes the record before it calls ForDisk).
struct Repartitioning {
    const char* name;
    bool (*run)(char letter, uint64_t newShare);
    const char* refusal;
};
constexpr Repartitioning kRepartitionings[] = {
    {"ForDisk", [](char letter, uint64_t newShare) { return ForDisk(letter, newShare); },
     "Dismount Volume Error:16"},
    {"delete",
     [](char letter, uint64_t) { return DeleteEncryptArea(letter) == DeleteOutcome::Deleted; },
     "Repartition refused before any write:16"},
};

// A stick of two partitions with the second one mounted (as a desktop mounts every partition
// of a stick it is given). Only the share volume, partition 1, is unmounted before the
// repartitioning, so the new table, share and area would be written beneath a file system that
// stays mounted and keeps writing where the new layout puts the encrypt area (or, for the
// deletion, the share).
TEST(ShareMountedTest, AStickWhoseOtherPartitionIsMountedIsNotRepartitioned) {
    std::string why;
    if (!CanLoopMount(why)) {
        SKIP_OR_FAIL_UNDER_CI() << why;
    }
    const uint64_t firstSize = 20 * kMiB;
    const uint64_t secondStart = 40 * kMiB;
    const uint64_t secondSize = 16 * kMiB;
    // The new layout's reserved areas and encrypt area lie over the mounted partition.
    const uint64_t newShare = ShareSize(UsableSizeMb(kStickSize), 16);
    ASSERT_LT(newShare + FIRST_RESERVED_FROM_SHARE_SIZE, secondStart + secondSize);
    ASSERT_GT(LayoutEnd(newShare, 16), secondStart);

    for (const Repartitioning& repartitioning : kRepartitionings) {
        SCOPED_TRACE(repartitioning.name);
        test::ForgetStickFacts();
        test::StickFolder folder;
        const std::string image = folder.Image("stick.img", kStickSize);
        const test::CommandResult table =
            test::RunCommand("printf 'start=63, size=" + std::to_string(firstSize / 512) +
                             ", type=6\\nstart=" + std::to_string(secondStart / 512) +
                             ", size=" + std::to_string(secondSize / 512) +
                             ", type=83\\n' | sfdisk -q " + test::Quote(image));
        ASSERT_EQ(table.status, 0) << table.output;
        const std::string mountPoint = folder.File("second");
        LoopMount second(image, secondStart, secondSize, mountPoint);
        if (!second.mounted()) {
            SKIP_OR_FAIL_UNDER_CI()
                << "this machine cannot mount a loop device here: " << second.why();
        }
        const char letter = LetterOnThisMachine(folder, image);
        ASSERT_NE(letter, 0);
        SetSleepFunction([](unsigned) {});

        // The table, the record and the record's copy: what either way writes first.
        const Bytes head = test::ReadRange(image, 0, 1024);
        const Bytes last = test::ReadRange(image, kStickSize - 512, 512);
        test::LogTail log;
        errno = 0;
        const bool repartitioned = repartitioning.run(letter, newShare);
        EXPECT_FALSE(repartitioned);
        EXPECT_EQ(errno, EBUSY);
        EXPECT_NE(log.Text().find(repartitioning.refusal), std::string::npos) << log.Text();
        EXPECT_TRUE(test::ReadRange(image, 0, 1024) == head) << "sector 0 or 1 was rewritten";
        EXPECT_TRUE(test::ReadRange(image, kStickSize - 512, 512) == last)
            << "the last sector was rewritten";
        EXPECT_TRUE(MountedAt(mountPoint));

        // What a repartitioning that went ahead leads to: the file system still mounted there
        // writes into bytes the new layout has given to something else.
        if (repartitioned) {
            const Bytes before = test::ReadRange(image, secondStart, secondSize);
            std::ofstream(mountPoint + "/file") << std::string(1 << 20, 'x');
            ASSERT_EQ(test::RunCommand("sync -f " + test::Quote(mountPoint)).status, 0);
            EXPECT_TRUE(test::ReadRange(image, secondStart, secondSize) == before)
                << "the still-mounted partition wrote into the new layout";
        }

        PoolStop(true);
        test::ForgetStickFacts();
    }
}

// The program copy goes through the mount point of a mounted share: the portable form's
// folders are made there, the launcher and desktop entry written beside the program.
TEST(ShareMountedTest, ThePortableFormLandsInAMountedShare) {
    std::string why;
    if (!CanLoopMount(why)) {
        SKIP_OR_FAIL_UNDER_CI() << why;
    }
    test::ForgetStickFacts();
    test::StickFolder folder;
    const std::string image = folder.Image("stick.img", kStickSize);
    const uint64_t share = 40 * kMiB;
    const test::CommandResult table =
        test::RunCommand("echo 'start=63, size=" + std::to_string(share / 512) +
                         ", type=6' | sfdisk -q " + test::Quote(image));
    ASSERT_EQ(table.status, 0) << table.output;
    const std::string mountPoint = folder.File("share");
    LoopMount mounted(image, SHARE_OFFSET, share, mountPoint);
    if (!mounted.mounted()) {
        SKIP_OR_FAIL_UNDER_CI() << "this machine cannot mount a loop device here: "
                                << mounted.why();
    }
    const char letter = LetterOnThisMachine(folder, image);
    ASSERT_NE(letter, 0);

    const std::string bundle = std::string(kProgramBundleFolder) + "/platforms";
    std::filesystem::create_directories(folder.File("portable/" + bundle));
    std::ofstream(folder.File("portable/quvo")) << "the program";
    std::ofstream(folder.File("portable/" + bundle + "/libqxcb.so")) << "a plugin";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(CopyProgramToShareArea(folder.File("portable/quvo"), letter))
            << std::strerror(errno);
        const auto contents = [&mountPoint](const std::string& name) {
            std::ifstream in(mountPoint + "/" + name);
            return std::string((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        };
        EXPECT_EQ(contents("quvo"), "the program");
        EXPECT_EQ(contents(bundle + "/libqxcb.so"), "a plugin");
        EXPECT_EQ(contents("quvo.sh"), LauncherText("quvo"));
        EXPECT_EQ(contents("quvo.desktop"), DesktopEntryText("quvo"));
    }
    test::ForgetStickFacts();
}

}  // namespace
}  // namespace quvo
