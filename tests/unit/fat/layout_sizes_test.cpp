#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "FatFsTestSupport.h"
#include "IndependentFat.h"
#include "ToolRunner.h"
#include "fat/BootSector.h"

// Volumes laid out by the FAT formatter's estimate arithmetic, built here from that description
// alone, at every whole-MB size an encrypt area may have: the reader takes each one and uses
// the clusters its FAT has entries for, also where the arithmetic leaves the FAT a few
// entries short of the data region.
namespace quvo::test {
namespace {

constexpr uint32_t kHeaderSectors = 512;  // the two 128 KiB header groups of an area

// Sectors of the data area of an encrypt area of `mb` MB.
uint32_t AreaSectors(uint32_t mb) {
    return mb * 2048 - kHeaderSectors;
}

// "N data clusters" of the checker's verbose report, or -1.
long long CheckerClusters(const std::string& output) {
    std::smatch match;
    static const std::regex kLine("([0-9]+) data clusters");
    return std::regex_search(output, match, kLine) ? std::stoll(match[1]) : -1;
}

class LayoutSizesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_fsck = FindTool("fsck.fat");
        m_mtype = FindTool("mtype");
        m_haveTools = !m_fsck.empty() && !m_mtype.empty();
        if (!m_haveTools && !MaySkipForMissingTool()) {
            FAIL() << "fsck.fat or mtools missing, and CI is set";
        }
        ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
        ASSERT_TRUE(m_dir.valid());
    }

    // Lays the volume out, mounts it, writes a file and reads it back from outside.
    void CheckSize(uint32_t sectors, const std::string& what) {
        SCOPED_TRACE(what);
        const IndependentFatLayout layout = ComputeIndependentLayout(sectors);
        const std::string path = m_dir.File("area.img");
        {
            Image image(path, uint64_t{sectors} * 512);
            ASSERT_TRUE(image.valid());
        }
        ASSERT_TRUE(WriteIndependentFat(path, 0, layout));
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        fat::FdBlockDevice device(fd, 0, sectors, false);
        std::unique_ptr<fat::FatVolume> volume;
        ASSERT_EQ(fat::FatVolume::Mount(device, {}, volume), 0);
        fat::VolumeStatistics statistics;
        ASSERT_EQ(volume->StatFs(statistics), 0);
        EXPECT_EQ(statistics.totalClusters, layout.UsableClusters());
        EXPECT_EQ(statistics.clusterBytes, layout.sectorsPerCluster * 512);
        // All free but FAT32's root directory cluster.
        EXPECT_EQ(statistics.freeClusters,
                  layout.UsableClusters() - (layout.fatType == 32 ? 1 : 0));
        const std::string data = "area of " + what;
        ASSERT_EQ(PutFile(*volume, "/area.txt", data), 0);
        ASSERT_EQ(volume->Unmount(), 0);
        volume.reset();
        ::close(fd);
        if (!m_haveTools) {
            return;
        }
        const ToolResult typed = RunTool({m_mtype, "-i", path, "::/area.txt"});
        EXPECT_EQ(typed.exitCode, 0) << typed.output;
        EXPECT_EQ(typed.output, data);
        if (!layout.FatShort()) {
            const ToolResult check = RunTool({m_fsck, "-n", "-v", path});
            EXPECT_EQ(check.exitCode, 0) << check.output;
            EXPECT_EQ(CheckerClusters(check.output), static_cast<long long>(layout.regionClusters))
                << check.output;
        }
    }

    TempDir m_dir;
    std::string m_fsck;
    std::string m_mtype;
    bool m_haveTools = false;
};

TEST_F(LayoutSizesTest, EveryWholeMbAreaFrom5To600Mb) {
    std::set<uint32_t> shortSizes;
    for (uint32_t mb = 5; mb <= 600; ++mb) {
        const IndependentFatLayout layout = ComputeIndependentLayout(AreaSectors(mb));
        if (layout.FatShort()) {
            shortSizes.insert(mb);
        }
        CheckSize(AreaSectors(mb), std::to_string(mb) + " MB");
        if (HasFatalFailure()) {
            return;
        }
    }
    // The sizes at which the arithmetic leaves the FAT short, as met on sticks made elsewhere:
    // the sweep above went through them.
    EXPECT_EQ(shortSizes, (std::set<uint32_t>{60, 119, 120, 121, 375, 376, 377, 378, 379}));
}

// Boot sectors that name one cluster count or another, checked against the cluster-count
// rule: FAT12 below 4085, FAT16 below 65525, else FAT32; a FAT32 parameter block is read as
// FAT32 from 4085 clusters on, as other systems read it.
TEST(ClusterCountRuleTest, TypeFollowsTheCountAndTheParameterBlock) {
    const struct {
        const char* what;
        bool fat32Block;
        uint32_t regionClusters;
        int shortBy;  // entries the FAT lacks for the region
        int type;     // 0: refused
        uint32_t usable;
    } cases[] = {
        {"largest FAT12", false, 4084, 0, 12, 4084},
        {"smallest FAT16", false, 4085, 0, 16, 4085},
        {"FAT16 three entries short", false, 60929, 3, 16, 60926},
        {"largest FAT16", false, 65524, 0, 16, 65524},
        {"FAT32 count behind a 16-bit FAT", false, 65525, 0, 0, 0},
        {"FAT12 count behind a FAT32 block", true, 4084, 0, 0, 0},
        {"FAT32 block, smallest FAT16 count", true, 4085, 0, 32, 4085},
        {"FAT32 block with 50,000 clusters", true, 50000, 0, 32, 50000},
        {"smallest FAT32", true, 65525, 0, 32, 65525},
        {"FAT32 one entry short", true, 96511, 1, 32, 96510},
        {"FAT16 short into FAT12's range", false, 5000, 2000, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int bits = c.fat32Block ? 32 : c.regionClusters <= 4084 ? 12 : 16;
        // One sector per cluster; the FAT sized for the region's entries, less `shortBy`.
        const uint64_t entries = uint64_t{c.regionClusters} + 2 - c.shortBy;
        const uint32_t fatSectors = static_cast<uint32_t>((entries * bits / 8 + 511) / 512);
        const uint32_t reserved = c.fat32Block ? 32 : 1;
        const uint32_t root = c.fat32Block ? 0 : 32;
        const uint32_t total = reserved + 2 * fatSectors + root + c.regionClusters;
        std::vector<uint8_t> boot(512, 0);
        const auto put = [&](size_t at, uint32_t value, int size) {
            for (int i = 0; i < size; ++i) {
                boot[at + i] = static_cast<uint8_t>(value >> (8 * i));
            }
        };
        boot[0] = 0xEB;
        put(11, 512, 2);
        boot[13] = 1;
        put(14, reserved, 2);
        boot[16] = 2;
        put(17, root * 16, 2);
        boot[21] = 0xF8;
        put(32, total, 4);
        if (c.fat32Block) {
            put(36, fatSectors, 4);
            put(44, 2, 4);
        } else {
            put(22, fatSectors, 2);
        }
        boot[510] = 0x55;
        boot[511] = 0xAA;
        fat::VolumeGeometry geometry;
        const int rc = fat::ParseBootSector(boot.data(), total, geometry);
        if (c.type == 0) {
            EXPECT_EQ(rc, -EINVAL);
            continue;
        }
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(geometry.fatType, c.type);
        EXPECT_EQ(geometry.regionClusters, c.regionClusters);
        EXPECT_EQ(geometry.clusterCount, c.usable);
    }
}

}  // namespace
}  // namespace quvo::test
