// The program's copy on the share area, written into a share partition made by ForDisk and
// read back with mtools.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "CiSkip.h"
#include "IndependentFat.h"
#include "StickTestSupport.h"
#include "disk/CopyToShare.h"
#include "disk/Partition.h"
#include "disk/ProgramFiles.h"
#include "disk/StickLayout.h"
#include "disk/UsbDisk.h"
#include "platform/Environment.h"
#include "pool/RandomPool.h"

namespace quvo {
namespace {

using test::kMiB;

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class CopyToShareTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::HaveTool("mcopy") || !test::HaveTool("fsck.fat")) {
            SKIP_OR_FAIL_UNDER_CI() << "mtools or dosfstools missing";
        }
        m_image = m_folder.Image("stick.img", 128 * kMiB);
        ASSERT_TRUE(test::UseSticks(m_folder, {StickSpec{m_image, "COPY0001", false}}));
        test::ForgetStickFacts();
        ASSERT_EQ(PoolStart(), 0);
        ASSERT_TRUE(ForDisk('D', m_share));
    }
    void TearDown() override {
        PoolStop(true);
        test::ForgetStickFacts();
    }

    // A file of the share as mtools reads it from the image (the program's copy by default).
    std::string ReadBack(const std::string& name = {}) {
        const std::string out = m_folder.File("readback.bin");
        const test::CommandResult result = test::RunCommand(
            "mcopy -n -o -i " + test::Quote(m_image + "@@" + std::to_string(SHARE_OFFSET)) +
            " ::" + test::Quote(name.empty() ? m_name : name) + " " + test::Quote(out));
        EXPECT_EQ(result.status, 0) << result.output;
        return Contents(out);
    }

    // fsck.fat's verdict on the share, once the GBK label, which it cannot read, is set aside.
    test::CommandResult CheckShare() {
        const std::string partition = m_folder.File("share.img");
        test::CopySparseRange(m_image, SHARE_OFFSET, m_share, partition);
        test::WriteRange(partition, 43, {'N', 'O', ' ', 'N', 'A', 'M', 'E', ' ', ' ', ' ', ' '});
        return test::RunCommand("fsck.fat -n " + test::Quote(partition));
    }

    test::StickFolder m_folder;
    std::string m_image;
    uint64_t m_share = 64 * kMiB + 64000;
    std::string m_self = CurrentExecutablePath();
    std::string m_name = FileNamePart(m_self);
};

TEST_F(CopyToShareTest, TheProgramLandsInTheRootAndASecondCopyReplacesIt) {
    const std::string program = Contents(m_self);
    ASSERT_GT(program.size(), 1u << 20);  // several MB: more than one cluster chain's worth

    ASSERT_TRUE(CopyAppToShareArea('D'));
    EXPECT_EQ(ReadBack(), program);

    // Someone left another file of that name: the next copy replaces it.
    const std::string stale = m_folder.File("stale.bin");
    std::ofstream(stale) << "an older program";
    const test::CommandResult put = test::RunCommand(
        "mcopy -o -i " + test::Quote(m_image + "@@" + std::to_string(SHARE_OFFSET)) + " " +
        test::Quote(stale) + " ::" + test::Quote(m_name));
    ASSERT_EQ(put.status, 0) << put.output;
    ASSERT_TRUE(CopyAppToShareArea('D'));
    EXPECT_EQ(ReadBack(), program);
    const test::CommandResult listing = test::RunCommand(
        "mdir -b -i " + test::Quote(m_image + "@@" + std::to_string(SHARE_OFFSET)) + " ::");
    const std::string line = "::/" + m_name + "\n";
    EXPECT_EQ(listing.output.find(line), listing.output.rfind(line)) << listing.output;

    // The launcher and the desktop entry that start it lie beside it.
    EXPECT_EQ(ReadBack(LauncherName(m_name)), LauncherText(m_name));
    EXPECT_EQ(ReadBack(DesktopEntryName(m_name)), DesktopEntryText(m_name));

    const test::CommandResult check = CheckShare();
    EXPECT_EQ(check.status, 0) << check.output;
}

// The portable form: the program's folder of libraries, with a folder of plugins inside it,
// goes along file by file; a second copy over the first (the folders there already) too.
TEST_F(CopyToShareTest, ThePortableFormTakesItsLibrariesAlong) {
    const std::string program = m_folder.File("portable/quvo");
    const std::string bundle = m_folder.File(std::string("portable/") + kProgramBundleFolder);
    ASSERT_TRUE(std::filesystem::create_directories(bundle + "/platforms"));
    const std::vector<std::pair<std::string, std::string>> files = {
        {"quvo", "the program"},
        {std::string(kProgramBundleFolder) + "/libone.so.1", std::string(70000, 'L')},
        {std::string(kProgramBundleFolder) + "/platforms/libqxcb.so", "a plugin"},
    };
    uint64_t bytes = 0;
    for (const auto& [path, text] : files) {
        std::ofstream(m_folder.File("portable/" + path), std::ios::binary) << text;
        bytes += text.size();
    }
    // A link in the folder is no part of the program (a share cannot hold one).
    ASSERT_EQ(::symlink("libone.so.1", (bundle + "/libone.so").c_str()), 0);
    EXPECT_EQ(ProgramCopyBytes(program),
              bytes + LauncherText("quvo").size() + DesktopEntryText("quvo").size());

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(CopyProgramToShareArea(program, 'D')) << std::strerror(errno);
        for (const auto& [path, text] : files) {
            EXPECT_EQ(ReadBack(path), text) << path;
        }
        EXPECT_EQ(ReadBack("quvo.sh"), LauncherText("quvo"));
        EXPECT_EQ(ReadBack("quvo.desktop"), DesktopEntryText("quvo"));
    }
    const test::CommandResult listing = test::RunCommand(
        "mdir -b -/ -i " + test::Quote(m_image + "@@" + std::to_string(SHARE_OFFSET)) + " ::");
    EXPECT_EQ(listing.output.find("libone.so\n"), std::string::npos) << listing.output;
    const test::CommandResult check = CheckShare();
    EXPECT_EQ(check.status, 0) << check.output;
}

TEST_F(CopyToShareTest, AStickWithoutAFittingSharePartitionIsRefused) {
    const auto sectors = [](uint64_t count) {
        return std::vector<uint8_t>{static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
                                    static_cast<uint8_t>(count >> 16),
                                    static_cast<uint8_t>(count >> 24)};
    };
    const uint64_t stickSectors = 128 * kMiB / 512;
    const struct {
        const char* name;
        uint64_t offset;
        std::vector<uint8_t> bytes;
        int error;
    } cases[] = {
        {"no partition table", 510, {0, 0}, ENOENT},
        {"entry past the end", 446 + 12, sectors(stickSectors - 62), EINVAL},
        {"entry at the end", 446 + 8, sectors(stickSectors), EINVAL},
    };
    const std::vector<uint8_t> table = test::ReadRange(m_image, 0, 512);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteRange(m_image, 0, table);
        test::WriteRange(m_image, c.offset, c.bytes);
        errno = 0;
        EXPECT_FALSE(CopyAppToShareArea('D'));
        EXPECT_EQ(errno, c.error);
        EXPECT_EQ(test::FileSize(m_image), 128 * kMiB);
    }
}

// Share partitions whose FAT the formatter's arithmetic leaves a few entries short, as sticks
// made elsewhere have them: the copy goes through the same reader, which uses the clusters the
// FAT has entries for, and the free count it leaves in FSInfo counts no more than those.
TEST(CopyToShareSizesTest, TheCopyLandsOnSharesWhoseFatIsShort) {
    if (!test::HaveTool("mcopy")) {
        ASSERT_TRUE(test::MaySkipForMissingTool()) << "mtools missing, and CI is set";
        GTEST_SKIP() << "mtools missing";
    }
    ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
    const std::string self = CurrentExecutablePath();
    const std::string program = Contents(self);
    ASSERT_EQ(PoolStart(), 0);
    for (const uint64_t mb : {278u, 279u, 280u, 281u, 535u, 536u, 537u, 538u}) {
        SCOPED_TRACE(std::to_string(mb) + " MB");
        const uint64_t share = mb * kMiB + 64000;
        const test::IndependentFatLayout layout =
            test::ComputeIndependentLayout(static_cast<uint32_t>(share / 512));
        ASSERT_TRUE(layout.FatShort());
        test::StickFolder folder;
        const std::string image = folder.Image("stick.img", share + 64 * kMiB);
        ASSERT_TRUE(test::UseSticks(folder, {StickSpec{image, "SIZE0001", false}}));
        test::ForgetStickFacts();
        ASSERT_TRUE(ForDisk('D', share));
        // The share as a program that sizes the FAT by the formatter's estimate alone formats
        // it (ours gives the FAT its two reserved entries on top): the FAT a few entries short.
        test::WriteRange(
            image, SHARE_OFFSET,
            test::IndependentFatMetadata(layout, 0x5EED0002, SHARE_FIRST_SECTOR, 255, 63));
        ASSERT_TRUE(CopyAppToShareArea('D')) << std::strerror(errno);

        // Read before mtools opens the image: it writes FSInfo with a count of its own.
        const std::vector<uint8_t> info = test::ReadRange(image, SHARE_OFFSET + 512, 512);
        ASSERT_EQ(std::string(info.begin(), info.begin() + 4), "RRaA");
        const uint64_t freeClusters =
            info[488] | (info[489] << 8) | (info[490] << 16) | (uint64_t{info[491]} << 24);
        const uint64_t clusterBytes = uint64_t{layout.sectorsPerCluster} * 512;
        const auto clusters = [clusterBytes](uint64_t bytes) {
            return (bytes + clusterBytes - 1) / clusterBytes;
        };
        // The root folder's cluster, the program, its launcher and its desktop entry.
        const std::string name = FileNamePart(self);
        const uint64_t used = 1 + clusters(program.size()) + clusters(LauncherText(name).size()) +
                              clusters(DesktopEntryText(name).size());
        EXPECT_EQ(freeClusters, layout.UsableClusters() - used);
        const std::string out = folder.File("readback.bin");
        const test::CommandResult result = test::RunCommand(
            "mcopy -n -o -i " + test::Quote(image + "@@" + std::to_string(SHARE_OFFSET)) +
            " ::" + test::Quote(FileNamePart(self)) + " " + test::Quote(out));
        EXPECT_EQ(result.status, 0) << result.output;
        EXPECT_TRUE(Contents(out) == program);

        test::ForgetStickFacts();
    }
    PoolStop(true);
}

}  // namespace
}  // namespace quvo
