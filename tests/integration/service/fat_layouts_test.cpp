#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "DrivesTestSupport.h"
#include "IndependentFat.h"
#include "ServiceFixture.h"
#include "ToolRunner.h"
#include "client/ZscConnection.h"

// Encrypt areas whose FAT file system another program made: laid out by the formatter's
// estimate arithmetic (written in the test), or by mkfs.fat with files put in by mcopy.
// Each opens through the real service as the folder S:.
namespace quvo::test {
namespace {

constexpr uint64_t kMiB = 1ull << 20;
constexpr uint64_t kGiB = 1ull << 30;

class FatLayoutsTest : public ServiceTest {
  protected:
    std::string Folder() const { return m_runtime->path() + "/drives/S"; }
    std::string In(const std::string& name) const { return Folder() + "/" + name; }

    // The dismount's return code: 0 done, 6 files open.
    int Dismount() {
        int code = -1;
        ZscUnmountRequest(nullptr, kDriveS, 0, &code);
        return code;
    }

    // Makes the fixture's stick an encrypt area of `areaBytes` (both header groups included).
    void UseArea(uint64_t areaBytes) {
        m_volume = MakeVolume(m_volume.image, kHeaderOffset + areaBytes, kHeaderOffset, kPassword);
        ASSERT_TRUE(m_volume.keys);
    }
};

std::string SizeName(uint64_t bytes) {
    return bytes % kGiB == 0 ? std::to_string(bytes / kGiB) + " GB"
                             : std::to_string(bytes / kMiB) + " MB";
}

// Sizes where the arithmetic leaves the FAT short, one where it does not, and FAT32 areas up
// to 40 GB (sparse: only the file system's own sectors are written).
TEST_F(FatLayoutsTest, AreasLaidOutByTheFormattersEstimateTakeFilesThatStay) {
    const uint64_t sizes[] = {60 * kMiB,  64 * kMiB,  119 * kMiB, 120 * kMiB, 121 * kMiB,
                              375 * kMiB, 376 * kMiB, 377 * kMiB, 378 * kMiB, 379 * kMiB,
                              2 * kGiB,   8 * kGiB,   40 * kGiB};
    for (const uint64_t area : sizes) {
        SCOPED_TRACE(SizeName(area));
        UseArea(area);
        const auto sectors = static_cast<uint32_t>(m_volume.dataSize / 512);
        const IndependentFatLayout layout = ComputeIndependentLayout(sectors);
        if (area >= 2 * kGiB) {
            ASSERT_EQ(layout.fatType, 32);
        }
        ASSERT_TRUE(WriteEncrypted(m_volume, 0, IndependentFatMetadata(layout)));

        ASSERT_EQ(Mount(), 1);
        struct statvfs info {};
        ASSERT_EQ(::statvfs(Folder().c_str(), &info), 0) << std::strerror(errno);
        EXPECT_EQ(info.f_blocks * info.f_frsize,
                  layout.UsableClusters() * layout.sectorsPerCluster * 512);
        const std::vector<uint8_t> data = Pattern(300000, static_cast<uint32_t>(area / kMiB));
        ASSERT_EQ(::mkdir(In("folder").c_str(), 0755), 0) << std::strerror(errno);
        ASSERT_EQ(WriteFile(In("folder/file of " + SizeName(area) + ".bin"), data), 0);
        ASSERT_EQ(Dismount(), 0);

        ASSERT_EQ(Mount(), 1);
        bool ok = false;
        EXPECT_TRUE(ReadFile(In("folder/file of " + SizeName(area) + ".bin"), ok) == data);
        EXPECT_TRUE(ok);
        ASSERT_EQ(Dismount(), 0);
    }
}

// Volumes of every FAT type made by mkfs.fat, files put in by mcopy: S: shows the same bytes.
TEST_F(FatLayoutsTest, AreasMadeByMkfsShowTheFilesMcopyWrote) {
    if (!ToolPresent("mkfs.fat") || !ToolPresent("mcopy")) {
        if (!MaySkipForMissingTool()) {
            FAIL() << "mkfs.fat or mtools missing, and CI is set";
        }
        GTEST_SKIP() << "dosfstools or mtools missing";
    }
    const struct {
        int type;
        uint64_t area;
        std::vector<std::string> options;
    } kinds[] = {
        {12, 8 * kMiB, {"-F", "12"}},
        {16, 64 * kMiB, {"-F", "16"}},
        {32, 64 * kMiB, {"-F", "32", "-s", "1"}},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE("FAT" + std::to_string(kind.type));
        UseArea(kind.area);
        const std::string plain = m_runtime->path() + "/mkfs.img";
        ::unlink(plain.c_str());
        std::vector<std::string> mkfs = {"mkfs.fat", "-C", "-n", "ELSEWHERE"};
        mkfs.insert(mkfs.end(), kind.options.begin(), kind.options.end());
        mkfs.push_back(plain);
        mkfs.push_back(std::to_string(m_volume.dataSize / 1024));
        std::string output;
        ASSERT_EQ(RunTool(mkfs, &output), 0) << output;
        const std::vector<uint8_t> boot = ReadBytes(plain, 0, 512);
        ASSERT_EQ(boot.size(), 512u);
        const size_t typeField = kind.type == 32 ? 82 : 54;
        EXPECT_EQ(std::string(boot.begin() + typeField, boot.begin() + typeField + 5),
                  "FAT" + std::to_string(kind.type));

        // Files of several sizes, one in a subfolder, with long and non-ASCII names.
        const std::map<std::string, std::vector<uint8_t>> files = {
            {"small.txt", Pattern(10, 1)},
            {"A rather long name.dat", Pattern(70001, 2)},
            {"sub/\xC3\x9C\x62\x65rgr\xC3\xB6\xC3\x9F\x65.bin", Pattern((1 << 20) + 7, 3)},
        };
        ASSERT_EQ(RunTool({"mmd", "-i", plain, "::sub"}, &output), 0) << output;
        for (const auto& [name, bytes] : files) {
            const std::string source = m_runtime->path() + "/source.bin";
            ASSERT_EQ(WriteFile(source, bytes), 0);
            ASSERT_EQ(RunTool({"mcopy", "-i", plain, source, "::" + name}, &output), 0) << output;
        }
        ASSERT_TRUE(EncryptIntoDataArea(m_volume, plain));

        ASSERT_EQ(Mount(), 1);
        for (const auto& [name, bytes] : files) {
            bool ok = false;
            EXPECT_TRUE(ReadFile(In(name), ok) == bytes) << name;
            EXPECT_TRUE(ok) << name;
        }
        ASSERT_EQ(Dismount(), 0);
    }
}

}  // namespace
}  // namespace quvo::test
