#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "CiSkip.h"
#include "FatTestSupport.h"
#include "ToolRunner.h"
#include "crypto/VolumeStatus.h"
#include "format/FatFormatter.h"

// Our images as the system's FAT checker and the FAT file tools see them, at the share
// partition's place on a disk image.
namespace quvo {
namespace {

using test::kShareFirstSector;

constexpr uint32_t kSerial = 0x1CE5A11D;

struct ToolCase {
    uint32_t sectors;
    const char* label;
};

// 2000 / 65536 / 4194304 sectors: FAT12, FAT16 and FAT32 as the share partition gets them.
// 20000 sectors with the default label: a clean check. 1234567 sectors: FAT32 whose
// estimated cluster count is one above the real one.
const ToolCase kCases[] = {
    {2000, "QUVO SHARE "},  {65536, "QUVO SHARE "},   {4194304, "QUVO SHARE "},
    {20000, "NO NAME    "}, {1234567, "NO NAME    "},
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The serial as the directory lister shows it ("1CE5-A11D") and as the info tool does.
std::string SerialForDir(uint32_t serial) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X-%04X", serial >> 16, serial & 0xFFFF);
    return text;
}
std::string SerialForInfo(uint32_t serial) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", serial);
    return text;
}

class FatToolsTest : public ::testing::Test {
  protected:
    // Formats the share partition of a fresh disk image; the image's path.
    std::string FormatShare(FatLayout& layout) {
        const std::string path = m_dir.File("stick.img");
        test::Image image(path, (kShareFirstSector + uint64_t{layout.sectorCount}) * 512);
        EXPECT_TRUE(image.valid());
        test::UseShareGeometry(layout);
        EXPECT_EQ(WriteFatFileSystem(kShareFirstSector, layout, image.fd(), nullptr, true), VS_OK);
        return path;
    }

    test::TempDir m_dir;
};

// The checker takes a whole file system, so the partition is copied out first. It may report
// only what the layout itself implies: a boot-sector label without a label entry in the (empty)
// root directory, and on FAT32 an FSInfo free count taken from the estimated cluster count.
TEST_F(FatToolsTest, CheckerFindsNothingTheLayoutDoesNotImply) {
    const std::string fsck = test::FindTool("fsck.fat");
    if (fsck.empty()) {
        SKIP_OR_FAIL_UNDER_CI() << "fsck.fat (dosfstools) is not installed";
    }
    for (const ToolCase& c : kCases) {
        SCOPED_TRACE(std::to_string(c.sectors) + " sectors");
        FatLayout layout = test::MakeLayout(c.sectors, c.label, kSerial);
        const std::string image = FormatShare(layout);
        const std::string partition = m_dir.File("share.img");
        ASSERT_TRUE(test::ExtractRegion(image, kShareFirstSector * 512ULL,
                                        uint64_t{layout.sectorCount} * 512, partition));

        const test::ToolResult result = test::RunTool({fsck, "-n", partition});

        const uint32_t clusters = test::RealClusterCount(layout);
        const bool fat32 = layout.fatType == 32;
        std::vector<std::string> expected;
        const std::string label(c.label);
        if (label != "NO NAME    ") {
            expected.push_back("Label in boot sector is '" +
                               label.substr(0, label.find_last_not_of(' ') + 1) +
                               "', but there is no volume label in root directory.");
            expected.push_back("  Auto-removing label from boot sector.");
        }
        if (fat32 && layout.clusterCount != clusters) {
            expected.push_back("Free cluster summary wrong (" +
                               std::to_string(layout.clusterCount - 1) + " vs. really " +
                               std::to_string(clusters - 1) + ")");
            expected.push_back("  Auto-correcting.");
        }

        std::vector<std::string> reported;
        std::string summary;
        for (const std::string& line : Lines(result.output)) {
            if (line.rfind("fsck.fat ", 0) == 0 || line.empty() ||
                line == "Leaving filesystem unchanged.") {
                continue;
            }
            if (line.rfind(partition + ":", 0) == 0) {
                summary = line;
                continue;
            }
            reported.push_back(line);
        }
        EXPECT_EQ(reported, expected) << result.output;
        EXPECT_EQ(result.exitCode, expected.empty() ? 0 : 1) << result.output;
        // The root directory's cluster is the only one in use.
        EXPECT_EQ(summary, partition + ": 0 files, " + (fat32 ? "1/" : "0/") +
                               std::to_string(clusters) + " clusters")
            << result.output;
    }
}

// The file tools read the partition in place through an offset.
TEST_F(FatToolsTest, FileToolsReadAnEmptyVolumeWithOurParameters) {
    const std::string mdir = test::FindTool("mdir");
    const std::string minfo = test::FindTool("minfo");
    if (mdir.empty() || minfo.empty()) {
        SKIP_OR_FAIL_UNDER_CI() << "mdir/minfo (mtools) are not installed";
    }
    for (const ToolCase& c : kCases) {
        SCOPED_TRACE(std::to_string(c.sectors) + " sectors");
        FatLayout layout = test::MakeLayout(c.sectors, c.label, kSerial);
        const std::string target =
            FormatShare(layout) + "@@" + std::to_string(kShareFirstSector * 512);

        const test::ToolResult dir = test::RunTool({mdir, "-i", target, "::"});
        EXPECT_EQ(dir.exitCode, 0) << dir.output;
        EXPECT_NE(dir.output.find("Volume Serial Number is " + SerialForDir(kSerial)),
                  std::string::npos)
            << dir.output;
        EXPECT_NE(dir.output.find("No files"), std::string::npos) << dir.output;

        const test::ToolResult info = test::RunTool({minfo, "-i", target, "::"});
        EXPECT_EQ(info.exitCode, 0) << info.output;
        const bool fat32 = layout.fatType == 32;
        std::vector<std::string> expected = {
            "sector size: 512 bytes",
            "cluster size: " + std::to_string(layout.clusterSize) + " sectors",
            "reserved (boot) sectors: " + std::to_string(layout.reservedSectors),
            "fats: 2",
            "max available root directory slots: " + std::string(fat32 ? "0" : "512"),
            "media descriptor byte: 0xf8",
            "sectors per fat: " + std::to_string(fat32 ? 0 : layout.fatLength),
            "sectors per track: 63",
            "heads: 255",
            "hidden sectors: 63",
            "serial number: " + SerialForInfo(kSerial),
            "disk label=\"" + std::string(c.label) + "\"",
            "disk type=\"FAT" + std::to_string(layout.fatType) + "   \"",
        };
        if (layout.totalSectors16 != 0) {
            expected.push_back("small size: " + std::to_string(layout.sectorCount) + " sectors");
        } else {
            expected.push_back("big size: " + std::to_string(layout.sectorCount) + " sectors");
        }
        if (fat32) {
            expected.push_back("Big fatlen=" + std::to_string(layout.fatLength));
            expected.push_back("rootCluster=2");
            expected.push_back("infoSector location=1");
            expected.push_back("backup boot sector=6");
            expected.push_back("free clusters=" + std::to_string(layout.clusterCount - 1));
            expected.push_back("last allocated cluster=2");
        }
        const std::vector<std::string> lines = Lines(info.output);
        for (const std::string& line : expected) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end())
                << "missing \"" << line << "\" in\n"
                << info.output;
        }
    }
}

}  // namespace
}  // namespace quvo
