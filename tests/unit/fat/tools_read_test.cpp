#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "CiSkip.h"
#include "FatToolSupport.h"
#include "ToolRunner.h"

// What we write, as the system's checker and the FAT file tools read it: names, aliases,
// time stamps, a full volume, and a volume that sits at an offset inside its image.
namespace quvo::test {
namespace {

class ToolsReadTest : public ::testing::TestWithParam<FatKind> {
  protected:
    void SetUp() override {
        m_fsck = FindTool("fsck.fat");
        if (m_fsck.empty() || !HaveFileTools()) {
            SKIP_OR_FAIL_UNDER_CI() << "fsck.fat (dosfstools) or mtools is not installed";
        }
        ASSERT_TRUE(m_dir.valid());
    }

    void ExpectCleanCheck(const std::string& file) {
        const CheckResult check = CheckVolume(m_fsck, file);
        EXPECT_EQ(check.exitCode, 0) << check.output;
        EXPECT_TRUE(check.findings.empty()) << check.output;
    }

    std::string m_fsck;
    TempDir m_dir;
};

TEST_P(ToolsReadTest, NamesAliasesBytesAndTimesAsTheToolsSeeThem) {
    FatImage image(m_dir.File("volume.img"), GetParam().sectors);
    ASSERT_TRUE(image.valid());
    Mounted volume;
    ASSERT_TRUE(MountImage(image, volume));
    const std::vector<std::string> names = {
        "Ünïcödé файл 日本語.txt",
        "Long File Name 1.txt",
        "Long File Name 2.txt",
        "UPPER.TXT",
        "lower.txt",
        "MiXeD Case.Text",
    };
    Tree expected;
    for (const std::string& name : names) {
        const std::string data = name + std::string(name.size() * 97, '.');
        ASSERT_EQ(PutFile(*volume.volume, "/" + name, data), 0);
        expected["/" + name] = data;
    }
    // One cluster exactly, and a directory with more entries than one cluster holds.
    const std::string cluster(image.clusterBytes(), 'c');
    ASSERT_EQ(PutFile(*volume.volume, "/one cluster.bin", cluster), 0);
    expected["/one cluster.bin"] = cluster;
    ASSERT_EQ(volume->MakeDirectory("/big directory"), 0);
    expected["/big directory/"] = "";
    for (uint32_t i = 0; i < image.clusterBytes() / 32 + 5; ++i) {
        const std::string path = "/big directory/entry " + std::to_string(i) + ".txt";
        ASSERT_EQ(PutFile(*volume.volume, path, std::to_string(i)), 0);
        expected[path] = std::to_string(i);
    }
    // 2021-06-15 12:34:56 local time.
    tm local{};
    local.tm_year = 121;
    local.tm_mon = 5;
    local.tm_mday = 15;
    local.tm_hour = 12;
    local.tm_min = 34;
    local.tm_sec = 56;
    local.tm_isdst = -1;
    const timespec moment{mktime(&local), 0};
    ASSERT_EQ(volume->SetTimes("/UPPER.TXT", &moment, &moment), 0);
    ASSERT_EQ(volume->Unmount(), 0);

    ExpectCleanCheck(image.path());
    Tree copied;
    ASSERT_TRUE(CopyOutWithTools(image.path(), m_dir.File("copied"), copied));
    EXPECT_TRUE(copied == expected);
    std::set<std::string> listed;
    ASSERT_TRUE(ListWithTools(image.path(), listed));
    std::set<std::string> paths;
    for (const auto& [path, data] : expected) {
        paths.insert(path);
    }
    EXPECT_EQ(listed, paths);

    // The aliases and the stored local time, in the lister's own columns.
    setenv("LC_ALL", "C.UTF-8", 1);
    const ToolResult root = RunTool({FindTool("mdir"), "-i", image.path(), "::"});
    EXPECT_NE(root.output.find("LONGFI~1 TXT"), std::string::npos) << root.output;
    EXPECT_NE(root.output.find("LONGFI~2 TXT"), std::string::npos) << root.output;
    const size_t line = root.output.find("UPPER    TXT");
    ASSERT_NE(line, std::string::npos) << root.output;
    const std::string upper = root.output.substr(line, root.output.find('\n', line) - line);
    EXPECT_NE(
        upper.find(" " + std::to_string(expected["/UPPER.TXT"].size()) + " 2021-06-15  12:34"),
        std::string::npos)
        << upper;
}

TEST_P(ToolsReadTest, FillingTheVolumeEndsInNoSpaceAndBreaksNothing) {
    // FAT32 with 512-byte clusters keeps the image small.
    const uint32_t sectors = GetParam().fatType == 32 ? 70000 : GetParam().sectors;
    FatImage image(m_dir.File("volume.img"), sectors, 0, GetParam().fatType == 32 ? 1 : 0);
    ASSERT_TRUE(image.valid());
    ASSERT_EQ(image.layout().fatType, static_cast<uint32_t>(GetParam().fatType));
    Mounted volume;
    ASSERT_TRUE(MountImage(image, volume));
    const std::string early(3 * image.clusterBytes() + 17, 'e');
    ASSERT_EQ(PutFile(*volume.volume, "/early.txt", early), 0);
    ASSERT_EQ(volume->MakeDirectory("/dir"), 0);

    fat::FileHandle handle = 0;
    ASSERT_EQ(volume->Create("/dir/fill.bin", O_WRONLY, handle), 0);
    std::vector<char> chunk(64 * 1024 + 3, 'f');
    uint64_t written = 0;
    int64_t n = 0;
    while ((n = volume->Write(handle, written, chunk.data(), chunk.size())) > 0) {
        written += static_cast<uint64_t>(n);
    }
    EXPECT_EQ(n, -ENOSPC);
    EXPECT_EQ(written % image.clusterBytes(), 0u);  // the last write stopped at a cluster's end
    EXPECT_EQ(volume->Write(handle, written, "x", 1), -ENOSPC);
    EXPECT_EQ(volume->TruncateHandle(handle, written + 1), -ENOSPC);
    ASSERT_EQ(volume->Release(handle), 0);
    fat::VolumeStatistics statistics;
    ASSERT_EQ(volume->StatFs(statistics), 0);
    EXPECT_EQ(statistics.freeClusters, 0u);
    EXPECT_EQ(volume->MakeDirectory("/dir/no room"), -ENOSPC);

    ASSERT_EQ(volume->Unmount(), 0);
    ExpectCleanCheck(image.path());
    ASSERT_TRUE(MountImage(image, volume));
    std::string stored;
    ASSERT_EQ(GetFile(*volume.volume, "/early.txt", stored), 0);
    EXPECT_EQ(stored, early);
    fat::FileAttributes attributes;
    ASSERT_EQ(volume->GetAttributes("/dir/fill.bin", attributes), 0);
    EXPECT_EQ(attributes.size, written);
    // Space comes back with the file, and the volume takes new files again.
    ASSERT_EQ(volume->Unlink("/dir/fill.bin"), 0);
    ASSERT_EQ(PutFile(*volume.volume, "/dir/after.txt", "after"), 0);
    ASSERT_EQ(volume->Unmount(), 0);
    ExpectCleanCheck(image.path());
}

TEST_P(ToolsReadTest, VolumeInsideADiskImage) {
    // Where the share partition starts on a stick: the device covers only that range.
    constexpr uint64_t kFirstSector = 63;
    FatImage image(m_dir.File("disk.img"), GetParam().sectors, kFirstSector);
    ASSERT_TRUE(image.valid());
    Mounted volume;
    ASSERT_TRUE(MountImage(image, volume));
    ASSERT_EQ(volume->MakeDirectory("/Share Folder"), 0);
    ASSERT_EQ(PutFile(*volume.volume, "/Share Folder/Notes.txt", "notes"), 0);
    ASSERT_EQ(volume->Unmount(), 0);
    // Nothing in front of the volume was touched.
    EXPECT_EQ(ReadFileRange(image.path(), 0, kFirstSector * 512),
              std::vector<uint8_t>(kFirstSector * 512, 0));

    Tree copied;
    ASSERT_TRUE(CopyOutWithTools(image.path(), m_dir.File("copied"), copied, kFirstSector * 512));
    EXPECT_TRUE(copied == (Tree{{"/Share Folder/", ""}, {"/Share Folder/Notes.txt", "notes"}}));
    const std::string extracted = m_dir.File("volume.img");
    ASSERT_TRUE(ExtractRegion(image.path(), kFirstSector * 512,
                              uint64_t{image.layout().sectorCount} * 512, extracted));
    ExpectCleanCheck(extracted);
}

INSTANTIATE_TEST_SUITE_P(Types, ToolsReadTest, ::testing::ValuesIn(kFatKinds), KindName);

}  // namespace
}  // namespace quvo::test
