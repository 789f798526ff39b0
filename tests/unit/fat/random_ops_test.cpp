#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "CiSkip.h"
#include "FatToolSupport.h"
#include "ToolRunner.h"

// Thousands of seeded random operations on the FAT module and, side by side, on a folder of
// the host's file system: the trees must match byte for byte after every batch, after a new
// mount, and as the system's checker and the FAT file tools read the image.
namespace quvo::test {
namespace {

namespace fs = std::filesystem;

constexpr int kOperations = 3000;
constexpr int kBatch = 150;

// Case variants differ in ASCII letters only, so that the host side can fold case simply. The
// file tools show characters past U+FFFF as '_', so the names stay inside the BMP.
// clang-format off
const char* const kNames[] = {
    "alpha", "Alpha", "ALPHA", "beta.txt", "Beta.TXT", "gamma file.dat",
    "Long File Name 1.txt", "Long File Name 2.txt", "Long File Name 3.txt",
    "Long File Name 4.txt", "Long File Name 5.txt", "Long File Name 6.txt",
    "ünïcödé.bin", "日本語のファイル.txt", "Ελληνικό αρχείο", "x", "X.Y", ".hidden", "a.b.c.d",
    "spaces in  name", "UPPER.TXT", "lower.txt", "MiXeD.TxT", "with[brackets]+plus",
    "a name that is rather long and needs several long-name entries.data",
};
// clang-format on

std::string Folded(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

struct RandomCase {
    FatKind kind;
    uint32_t seed;
};
void PrintTo(const RandomCase& c, std::ostream* out) {
    *out << c.kind.name << " seed " << c.seed;
}

class RandomOpsTest : public ::testing::TestWithParam<RandomCase> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.valid());
        m_image = std::make_unique<FatImage>(m_dir.File("volume.img"), GetParam().kind.sectors);
        ASSERT_TRUE(m_image->valid());
        m_reference = m_dir.File("reference");
        fs::create_directory(m_reference);
        ASSERT_TRUE(MountImage(*m_image, m_volume));
        m_random.seed(GetParam().seed);
    }

    size_t Pick(size_t count) {
        return std::uniform_int_distribution<size_t>(0, count - 1)(m_random);
    }
    bool Chance(int percent) { return static_cast<int>(Pick(100)) < percent; }
    std::string Host(const std::string& path) const { return m_reference + path; }

    // The existing entry of `directory` that `name` means on FAT, as the host spells it.
    std::optional<std::string> Existing(const std::string& directory, const std::string& name) {
        for (const auto& item : fs::directory_iterator(Host(directory))) {
            const std::string present = item.path().filename().string();
            if (Folded(present) == Folded(name)) {
                return present;
            }
        }
        return std::nullopt;
    }

    void Scan(std::vector<std::string>& directories, std::vector<std::string>& files) {
        directories = {"/"};
        files.clear();
        for (const auto& item : fs::recursive_directory_iterator(m_reference)) {
            const std::string path = item.path().string().substr(m_reference.size());
            if (item.is_directory()) {
                directories.push_back(path + "/");
            } else {
                files.push_back(path);
            }
        }
        // The walk's order is the host's; sorted, the seed alone decides what happens.
        std::sort(directories.begin(), directories.end());
        std::sort(files.begin(), files.end());
    }

    // The path with the letters of its last component in random case: FAT must not mind.
    std::string AnyCase(const std::string& path) {
        std::string spelled = path;
        for (size_t i = path.rfind('/') + 1; i < spelled.size(); ++i) {
            if (std::isalpha(static_cast<unsigned char>(spelled[i])) && Chance(30)) {
                spelled[i] = static_cast<char>(std::isupper(static_cast<unsigned char>(spelled[i]))
                                                   ? std::tolower(spelled[i])
                                                   : std::toupper(spelled[i]));
            }
        }
        return spelled;
    }

    uint64_t FreeBytes() {
        fat::VolumeStatistics statistics;
        EXPECT_EQ(m_volume->StatFs(statistics), 0);
        return statistics.freeClusters * statistics.clusterBytes;
    }

    // Growth is allowed while a third of the volume stays free, so that no operation runs
    // out of space.
    bool RoomFor(uint64_t bytes) {
        return bytes + m_image->clusterCount() * uint64_t{m_image->clusterBytes()} / 3 <
               FreeBytes();
    }

    void CreateFile(const std::string& directory, const std::string& name) {
        fat::FileHandle handle = 0;
        const int rc = m_volume->Create(directory + name, O_WRONLY | O_CREAT | O_EXCL, handle);
        if (Existing(directory, name)) {
            EXPECT_EQ(rc, -EEXIST) << directory + name;
            return;
        }
        ASSERT_EQ(rc, 0) << directory + name;
        ASSERT_EQ(m_volume->Release(handle), 0);
        std::ofstream(Host(directory + name)).close();
    }

    void WriteFile(const std::string& path) {
        const uint64_t size = fs::file_size(Host(path));
        const uint64_t offset = Pick(size + 3 * m_image->clusterBytes());
        const size_t length = Pick(3 * m_image->clusterBytes() + 2);
        if (!RoomFor(offset + length)) {
            return;
        }
        std::string data(length, '\0');
        for (char& c : data) {
            c = static_cast<char>(m_random());
        }
        fat::FileHandle handle = 0;
        ASSERT_EQ(m_volume->Open(AnyCase(path), Chance(50) ? O_WRONLY : O_RDWR, handle), 0);
        ASSERT_EQ(m_volume->Write(handle, offset, data.data(), data.size()),
                  static_cast<int64_t>(length));
        ASSERT_EQ(m_volume->Release(handle), 0);
        const int fd = open(Host(path).c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, data.data(), data.size(), static_cast<off_t>(offset)),
                  static_cast<ssize_t>(length));
        close(fd);
    }

    void TruncateFile(const std::string& path) {
        const uint64_t size = Pick(fs::file_size(Host(path)) * 3 / 2 + 2 * m_image->clusterBytes());
        if (!RoomFor(size)) {
            return;
        }
        ASSERT_EQ(m_volume->Truncate(AnyCase(path), size), 0) << path;
        fs::resize_file(Host(path), size);
    }

    void Rename(const std::string& from, const std::string& directory, const std::string& name) {
        const bool isDirectory = from.back() == '/';
        const std::string source = isDirectory ? from.substr(0, from.size() - 1) : from;
        const std::string target = directory + name;
        const int rc = m_volume->Rename(AnyCase(source), target, 0);
        if (isDirectory && (directory + "/").rfind(source + "/", 0) == 0) {
            EXPECT_EQ(rc, -EINVAL) << source << " -> " << target;
            return;
        }
        const std::optional<std::string> existing = Existing(directory, name);
        if (existing && directory + *existing != source) {
            const bool existingIsDirectory = fs::is_directory(Host(directory + *existing));
            if (isDirectory != existingIsDirectory) {
                EXPECT_EQ(rc, isDirectory ? -ENOTDIR : -EISDIR) << source << " -> " << target;
                return;
            }
            if (existingIsDirectory && !fs::is_empty(Host(directory + *existing))) {
                EXPECT_EQ(rc, -ENOTEMPTY) << source << " -> " << target;
                return;
            }
            fs::remove(Host(directory + *existing));
        }
        ASSERT_EQ(rc, 0) << source << " -> " << target;
        fs::rename(Host(source), Host(target));
    }

    void MakeDirectory(const std::string& directory, const std::string& name) {
        const int rc = m_volume->MakeDirectory(directory + name);
        if (Existing(directory, name)) {
            EXPECT_EQ(rc, -EEXIST) << directory + name;
            return;
        }
        ASSERT_EQ(rc, 0) << directory + name;
        fs::create_directory(Host(directory + name));
    }

    void RemoveDirectory(const std::string& path) {
        const std::string plain = path.substr(0, path.size() - 1);
        const int rc = m_volume->RemoveDirectory(AnyCase(plain));
        if (!fs::is_empty(Host(plain))) {
            EXPECT_EQ(rc, -ENOTEMPTY) << plain;
            return;
        }
        ASSERT_EQ(rc, 0) << plain;
        fs::remove(Host(plain));
    }

    void Step() {
        std::vector<std::string> directories;
        std::vector<std::string> files;
        Scan(directories, files);
        const std::string directory = directories[Pick(directories.size())];
        const std::string name = kNames[Pick(std::size(kNames))];
        const size_t depth = std::count(directory.begin(), directory.end(), '/');
        const size_t choice = Pick(100);
        if (choice < 20 || files.empty()) {
            CreateFile(directory, name);
        } else if (choice < 50) {
            WriteFile(files[Pick(files.size())]);
        } else if (choice < 60) {
            TruncateFile(files[Pick(files.size())]);
        } else if (choice < 72) {
            std::vector<std::string> movable = files;
            movable.insert(movable.end(), directories.begin() + 1, directories.end());
            Rename(movable[Pick(movable.size())], directory, name);
        } else if (choice < 82) {
            if (depth < 5) {
                MakeDirectory(directory, name);
            }
        } else if (choice < 90) {
            if (directories.size() > 1) {
                RemoveDirectory(directories[1 + Pick(directories.size() - 1)]);
            }
        } else {
            const std::string file = files[Pick(files.size())];
            ASSERT_EQ(m_volume->Unlink(AnyCase(file)), 0) << file;
            fs::remove(Host(file));
        }
    }

    void ExpectSameTrees(const char* when) {
        Tree volume;
        ASSERT_EQ(SnapshotVolume(*m_volume.volume, volume), 0) << when;
        const Tree reference = SnapshotFolder(m_reference);
        ASSERT_EQ(volume.size(), reference.size()) << when;
        EXPECT_TRUE(volume == reference) << when;
    }

    TempDir m_dir;
    std::unique_ptr<FatImage> m_image;
    Mounted m_volume;
    std::string m_reference;
    std::mt19937 m_random;
};

TEST_P(RandomOpsTest, MatchesTheHostFileSystem) {
    for (int done = 0; done < kOperations; done += kBatch) {
        for (int i = 0; i < kBatch && !HasFatalFailure(); ++i) {
            Step();
        }
        ASSERT_FALSE(HasFatalFailure()) << "after " << done << " operations";
        ExpectSameTrees("after a batch");
    }
    ASSERT_EQ(m_volume->Unmount(), 0);
    ASSERT_TRUE(MountImage(*m_image, m_volume));
    ExpectSameTrees("after a new mount");
    ASSERT_EQ(m_volume->Unmount(), 0);

    const std::string fsck = FindTool("fsck.fat");
    if (fsck.empty()) {
        SKIP_OR_FAIL_UNDER_CI() << "fsck.fat (dosfstools) is not installed";
    }
    const CheckResult check = CheckVolume(fsck, m_image->path());
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_TRUE(check.findings.empty()) << check.output;

    if (!HaveFileTools()) {
        SKIP_OR_FAIL_UNDER_CI() << "mtools is not installed";
    }
    Tree copied;
    ASSERT_TRUE(CopyOutWithTools(m_image->path(), m_dir.File("copied"), copied));
    EXPECT_TRUE(copied == SnapshotFolder(m_reference));
    std::set<std::string> listed;
    ASSERT_TRUE(ListWithTools(m_image->path(), listed));
    std::set<std::string> expected;
    for (const auto& [path, data] : SnapshotFolder(m_reference)) {
        expected.insert(path);
    }
    EXPECT_EQ(listed, expected);
}

const RandomCase kRandomCases[] = {
    {kFatKinds[0], 12001},
    {kFatKinds[1], 16001},
    {kFatKinds[2], 32001},
};

INSTANTIATE_TEST_SUITE_P(Types, RandomOpsTest, ::testing::ValuesIn(kRandomCases),
                         [](const auto& param) { return std::string(param.param.kind.name); });

}  // namespace
}  // namespace quvo::test
