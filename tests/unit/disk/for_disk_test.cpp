// Repartitioning whole virtual sticks, checked from outside with sfdisk, fsck.fat and mtools.
#include <gtest/gtest.h>

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <ostream>
#include <regex>
#include <vector>

#include "CiSkip.h"
#include "StickTestSupport.h"
#include "disk/DiskHandlers.h"
#include "disk/Partition.h"
#include "disk/StickLayout.h"
#include "disk/UsbDisk.h"
#include "pool/RandomPool.h"

namespace quvo {
namespace {

using test::kGiB;
using test::kMiB;

struct StickCase {
    const char* name;
    uint64_t size;
    bool wholeStick;  // one share partition over the whole stick, as deleting makes it
};

void PrintTo(const StickCase& stick, std::ostream* out) {
    *out << stick.name;
}

std::string CaseName(const ::testing::TestParamInfo<StickCase>& info) {
    return info.param.name;
}

using Bytes = std::vector<uint8_t>;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (start < text.size()) {
        lines.push_back(text.substr(start));
    }
    return lines;
}

// GBK text as UTF-8, by the C library's converter.
std::string FromGbk(const std::string& gbk) {
    iconv_t converter = iconv_open("UTF-8", "GBK");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "no GBK converter";
        return {};
    }
    std::string in = gbk;
    std::string out(gbk.size() * 3, '\0');
    char* inPointer = in.data();
    char* outPointer = out.data();
    size_t inLeft = in.size();
    size_t outLeft = out.size();
    const size_t result = iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft);
    iconv_close(converter);
    EXPECT_NE(result, static_cast<size_t>(-1)) << "not GBK";
    out.resize(out.size() - outLeft);
    return out;
}

// The FAT variant named in the boot sector of a file system image.
std::string FatTypeOf(const std::string& path) {
    const std::vector<uint8_t> boot = test::ReadRange(path, 0, 512);
    const std::string fat32(boot.begin() + 82, boot.begin() + 90);
    const std::string fat1x(boot.begin() + 54, boot.begin() + 62);
    return fat32 == "FAT32   " ? fat32 : fat1x;
}

// Counts of a FAT file system computed from its boot sector fields, and the FSInfo free count.
struct FatFacts {
    bool fat32 = false;
    uint64_t clusters = 0;
    uint64_t fsInfoFree = 0;
};
FatFacts ReadFatFacts(const std::string& path) {
    const Bytes boot = test::ReadRange(path, 0, 512);
    const auto word = [&](size_t offset, size_t size) {
        uint64_t value = 0;
        for (size_t i = 0; i < size; ++i) {
            value |= uint64_t{boot[offset + i]} << (8 * i);
        }
        return value;
    };
    FatFacts facts;
    const uint64_t fatLength = word(22, 2) != 0 ? word(22, 2) : word(36, 4);
    const uint64_t total = word(19, 2) != 0 ? word(19, 2) : word(32, 4);
    const uint64_t rootSectors = (word(17, 2) * 32 + 511) / 512;
    const uint64_t data = total - word(14, 2) - word(16, 1) * fatLength - rootSectors;
    facts.clusters = data / word(13, 1);
    facts.fat32 = word(22, 2) == 0;
    if (facts.fat32) {
        const Bytes info = test::ReadRange(path, 512, 512);
        facts.fsInfoFree = uint64_t{info[488]} | uint64_t{info[489]} << 8 |
                           uint64_t{info[490]} << 16 | uint64_t{info[491]} << 24;
    }
    return facts;
}

class ForDiskTest : public ::testing::TestWithParam<StickCase> {
  protected:
    void SetUp() override {
        for (const char* tool : {"sfdisk", "fsck.fat", "minfo"}) {
            if (!test::HaveTool(tool)) {
                SKIP_OR_FAIL_UNDER_CI() << tool << " is not installed (scripts/setup installs it)";
            }
        }
        test::ForgetStickFacts();
        SetSleepFunction([](unsigned) {});
    }
    void TearDown() override {
        PoolStop(true);  // FormatShareFat started it
        test::ForgetStickFacts();
    }

    test::StickFolder m_folder;
};

TEST_P(ForDiskTest, MakesOneType6PartitionWithACleanLabelledFatFileSystem) {
    const StickCase& stick = GetParam();
    const std::string image = m_folder.Image("stick.img", stick.size);
    ASSERT_TRUE(test::UseSticks(m_folder, {{image, "0123ABCD", false}}));
    const char letter = GetUSBDiskLetter();
    ASSERT_NE(letter, 0);

    // The share size the create dialog makes of an 80 % encrypt area, or the whole stick.
    uint64_t share = stick.size - SHARE_OFFSET;
    if (!stick.wholeStick) {
        const uint64_t usable = UsableSizeMb(stick.size);
        share = ShareSize(usable, usable * 80 / 100);
    }
    errno = -1;
    ASSERT_TRUE(ForDisk(letter, share));
    EXPECT_EQ(errno, 0);

    // Only sector 0 and the share partition were written: sectors 1-62 and everything
    // behind the partition are still zero (holes, from the next file-system block on).
    EXPECT_EQ(test::ReadRange(image, 512, SHARE_OFFSET - 512), Bytes(SHARE_OFFSET - 512, 0));
    const uint64_t end = SHARE_OFFSET + share;
    const uint64_t block = std::min<uint64_t>((end + 4095) / 4096 * 4096, stick.size);
    EXPECT_EQ(test::ReadRange(image, end, block - end), Bytes(block - end, 0));
    EXPECT_EQ(test::NextData(image, block), stick.size);
    EXPECT_EQ(test::FileSize(image), stick.size);

    const test::CommandResult table = test::RunCommand("sfdisk --dump " + test::Quote(image));
    ASSERT_EQ(table.status, 0) << table.output;
    const std::regex entry(R"(start=\s*(\d+),\s*size=\s*(\d+),\s*type=(\w+))");
    std::vector<std::smatch> entries;
    for (auto it = std::sregex_iterator(table.output.begin(), table.output.end(), entry);
         it != std::sregex_iterator(); ++it) {
        entries.push_back(*it);
    }
    ASSERT_EQ(entries.size(), 1u) << table.output;
    EXPECT_EQ(entries[0][1], "63");
    EXPECT_EQ(entries[0][2], std::to_string(share / 512));
    EXPECT_EQ(entries[0][3], "6");
    EXPECT_NE(table.output.find("label-id: 0x00000000"), std::string::npos) << table.output;

    const std::string partition = m_folder.File("share.img");
    test::CopySparseRange(image, SHARE_OFFSET, share, partition);
    const std::string fatType = FatTypeOf(partition);
    RecordProperty("fat_type", fatType);
    EXPECT_TRUE(fatType == "FAT12   " || fatType == "FAT16   " || fatType == "FAT32   ") << fatType;

    // What fsck.fat 4.2 reports follows from the layout alone: the GBK label (it compares the
    // label's bytes as signed chars, so every byte above 0x7F counts as a control character)
    // and, on FAT32, an FSInfo free count taken from the estimated cluster count when that is
    // above the real one.
    const FatFacts facts = ReadFatFacts(partition);
    const std::string summary = partition + ": 0 files, " + (facts.fat32 ? "1/" : "0/") +
                                std::to_string(facts.clusters) + " clusters";
    std::vector<std::string> expected = {"  Auto-removing label from boot sector."};
    if (facts.fat32 && facts.fsInfoFree != facts.clusters - 1) {
        RecordProperty("fsinfo_free_count", std::to_string(facts.fsInfoFree) + " for " +
                                                std::to_string(facts.clusters - 1));
        expected.push_back("Free cluster summary wrong (" + std::to_string(facts.fsInfoFree) +
                           " vs. really " + std::to_string(facts.clusters - 1) + ")");
        expected.push_back("  Auto-correcting.");
    }
    expected.insert(expected.end(), {"", "Leaving filesystem unchanged.", summary});
    const test::CommandResult check = test::RunCommand("fsck.fat -n " + test::Quote(partition));
    EXPECT_EQ(check.status, 1) << check.output;
    const std::vector<std::string> lines = Lines(check.output);
    ASSERT_EQ(lines.size(), expected.size() + 2) << check.output;
    EXPECT_EQ(lines[0].rfind("fsck.fat 4.", 0), 0u) << check.output;
    EXPECT_TRUE(
        std::regex_match(lines[1], std::regex("Label '.+' stored in boot sector is not valid\\.")))
        << check.output;
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), expected);

    // With "NO NAME" (no label) and the real free count the same file system is clean. A real
    // label only in the boot sector, with none in the root directory, would be reported too.
    const Bytes noName = {'N', 'O', ' ', 'N', 'A', 'M', 'E', ' ', ' ', ' ', ' '};
    Bytes freeCount(4);
    for (size_t i = 0; i < 4; ++i) {
        freeCount[i] = static_cast<uint8_t>((facts.clusters - 1) >> (8 * i));
    }
    test::WriteRange(partition, facts.fat32 ? 71 : 43, noName);
    if (facts.fat32) {
        test::WriteRange(partition, 6 * 512 + 71, noName);  // the backup boot sector
        test::WriteRange(partition, 1 * 512 + 488, freeCount);
        test::WriteRange(partition, 7 * 512 + 488, freeCount);
    }
    const test::CommandResult clean = test::RunCommand("fsck.fat -n " + test::Quote(partition));
    EXPECT_EQ(clean.status, 0) << clean.output;
    const std::vector<std::string> cleanLines = Lines(clean.output);
    ASSERT_EQ(cleanLines.size(), 2u) << clean.output;
    EXPECT_EQ(cleanLines[1], summary);

    // The label as mtools reads it from the boot sector, decoded from GBK: "引导盘" and five
    // blanks. (The root directory holds no label entry, so mlabel and fatlabel show none.)
    const test::CommandResult info =
        test::RunCommand("MTOOLS_SKIP_CHECK=1 minfo -i " +
                         test::Quote(image + "@@" + std::to_string(SHARE_OFFSET)) + " ::");
    EXPECT_EQ(info.status, 0) << info.output;
    const std::string key = "disk label=\"";
    const size_t at = info.output.find(key);
    ASSERT_NE(at, std::string::npos) << info.output;
    EXPECT_EQ(FromGbk(info.output.substr(at + key.size(), 11)), "引导盘     ");
}

INSTANTIATE_TEST_SUITE_P(Sticks, ForDiskTest,
                         ::testing::Values(StickCase{"Stick48MiB", 48 * kMiB, false},
                                           StickCase{"Stick64MiB", 64 * kMiB, false},
                                           StickCase{"Stick1GiB", kGiB, false},
                                           StickCase{"Stick16GiB", 16 * kGiB, false},
                                           StickCase{"Stick64GiB", 64 * kGiB, false},
                                           StickCase{"Whole1GiB", kGiB, true}),
                         CaseName);

int UnmountBusy(const char*) {
    errno = EBUSY;
    return -1;
}

class ForDiskBusyTest : public ::testing::Test {
  protected:
    void SetUp() override { test::ForgetStickFacts(); }
    void TearDown() override {
        SetUnmountFunction(nullptr);
        test::ForgetStickFacts();
    }
};

TEST_F(ForDiskBusyTest, AMountedShareThatCannotBeUnmountedStopsBeforeAnyWrite) {
    std::vector<unsigned> sleeps;
    SetSleepFunction([&sleeps](unsigned ms) { sleeps.push_back(ms); });
    test::StickFolder folder;
    const uint64_t size = 64 * kMiB;
    const std::string image = folder.Image("stick.img", size);
    // An old table and share contents that must survive.
    std::vector<uint8_t> old(64 * 1024);
    for (size_t i = 0; i < old.size(); ++i) {
        old[i] = static_cast<uint8_t>(i * 13 + 1);
    }
    test::WriteRange(image, 0, old);
    ASSERT_TRUE(
        test::UseSticks(folder, {{image, "", false}}, test::MountedShare(folder, image, 0)));
    const char letter = Disks().at(0).letter;
    SetUnmountFunction(&UnmountBusy);

    test::LogTail log;
    errno = 0;
    EXPECT_FALSE(ForDisk(letter, ShareSize(UsableSizeMb(size), 4)));
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(test::ReadRange(image, 0, old.size()), old);
    EXPECT_EQ(test::NextData(image, old.size()), size);
    EXPECT_NE(log.Text().find("Dismount Volume Error:16"), std::string::npos) << log.Text();
    // The lock was asked for first, as long as files may still close.
    EXPECT_EQ(sleeps, std::vector<unsigned>(20, 400));
}

}  // namespace
}  // namespace quvo
