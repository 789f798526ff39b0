#include "FatFsTestSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "ToolRunner.h"
#include "crypto/VolumeStatus.h"
#include "format/FatFormatter.h"
#include "pool/RandomPool.h"

namespace quvo::test {
namespace {

// The formatter draws each volume's serial from the random pool, which runs for the whole
// program.
class RandomPoolEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { ASSERT_EQ(PoolStart(), 0); }
    void TearDown() override { PoolStop(true); }
};

[[maybe_unused]] ::testing::Environment* const randomPool =
    ::testing::AddGlobalTestEnvironment(new RandomPoolEnvironment);

uint32_t RootSectors(const FatLayout& layout) {
    return layout.fatType == 32 ? 0 : layout.rootDirectorySize / 512;
}

int SnapshotInto(fat::FatVolume& volume, const std::string& path, Tree& tree) {
    std::vector<fat::DirectoryEntry> entries;
    int rc = volume.ReadDirectory(path, entries);
    for (size_t i = 0; rc == 0 && i < entries.size(); ++i) {
        const std::string child = path + entries[i].name;
        if (entries[i].attributes.directory) {
            tree[child + "/"] = "";
            rc = SnapshotInto(volume, child + "/", tree);
        } else {
            rc = GetFile(volume, child, tree[child]);
        }
    }
    return rc;
}

}  // namespace

FatImage::FatImage(const std::string& path, uint32_t sectors, uint64_t firstSector,
                   uint32_t clusterSize)
    : m_image(path, (firstSector + sectors) * 512), m_firstSector(firstSector) {
    std::memcpy(m_layout.volumeLabel, "NO NAME    ", FAT_LABEL_LENGTH);
    m_layout.sectorCount = sectors;
    m_layout.clusterSize = clusterSize;
    ComputeFatLayout(m_layout);
    m_layout.hiddenSectors = static_cast<uint32_t>(firstSector);
    m_valid = m_image.valid() &&
              WriteFatFileSystem(firstSector, m_layout, m_image.fd(), nullptr, true) == VS_OK;
}

std::unique_ptr<fat::FdBlockDevice> FatImage::Device(bool readOnly) const {
    return std::make_unique<fat::FdBlockDevice>(m_image.fd(), m_firstSector * 512,
                                                m_layout.sectorCount, readOnly);
}

std::vector<uint8_t> FatImage::Read(uint64_t offset, size_t size) const {
    return m_image.Read(m_firstSector * 512 + offset, size);
}

void FatImage::Write(uint64_t offset, const std::vector<uint8_t>& bytes) const {
    const ssize_t n = pwrite(m_image.fd(), bytes.data(), bytes.size(),
                             static_cast<off_t>(m_firstSector * 512 + offset));
    ASSERT_EQ(n, static_cast<ssize_t>(bytes.size()));
}

uint64_t FatImage::FatOffset(uint32_t copy) const {
    return (m_layout.reservedSectors + uint64_t{copy} * m_layout.fatLength) * 512;
}

uint64_t FatImage::RootOffset() const {
    return FatOffset(m_layout.fatCount);
}

uint64_t FatImage::ClusterOffset(uint32_t cluster) const {
    return RootOffset() +
           (RootSectors(m_layout) + uint64_t{cluster - 2} * m_layout.clusterSize) * 512;
}

uint32_t FatImage::FatEntry(uint32_t copy, uint32_t cluster) const {
    switch (m_layout.fatType) {
        case 12: {
            const auto bytes = Read(FatOffset(copy) + cluster + cluster / 2, 2);
            const uint32_t pair = bytes[0] | (bytes[1] << 8);
            return (cluster & 1) != 0 ? pair >> 4 : pair & 0x0FFF;
        }
        case 16:
            return static_cast<uint32_t>(
                LittleEndianAt(Read(FatOffset(copy) + cluster * 2, 2), 0, 2));
        default:
            return static_cast<uint32_t>(
                       LittleEndianAt(Read(FatOffset(copy) + cluster * 4ULL, 4), 0, 4)) &
                   0x0FFFFFFF;
    }
}

void FatImage::SetFatEntry(uint32_t cluster, uint32_t value) const {
    for (uint32_t copy = 0; copy < m_layout.fatCount; ++copy) {
        switch (m_layout.fatType) {
            case 12: {
                const uint64_t at = FatOffset(copy) + cluster + cluster / 2;
                auto bytes = Read(at, 2);
                uint32_t pair = bytes[0] | (bytes[1] << 8);
                pair = (cluster & 1) != 0 ? (pair & 0x000F) | (value << 4)
                                          : (pair & 0xF000) | (value & 0x0FFF);
                Write(at, {static_cast<uint8_t>(pair), static_cast<uint8_t>(pair >> 8)});
                break;
            }
            case 16:
                Write(FatOffset(copy) + cluster * 2,
                      {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)});
                break;
            default:
                Write(FatOffset(copy) + cluster * 4ULL,
                      {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                       static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)});
                break;
        }
    }
}

std::vector<uint8_t> FatImage::ReadChain(uint32_t first) const {
    const uint32_t endOfChain = m_layout.fatType == 12   ? 0xFF8
                                : m_layout.fatType == 16 ? 0xFFF8
                                                         : 0x0FFFFFF8;
    std::vector<uint8_t> bytes;
    for (uint32_t cluster = first, steps = 0;
         cluster >= 2 && cluster < clusterCount() + 2 && steps < clusterCount(); ++steps) {
        const std::vector<uint8_t> part = Read(ClusterOffset(cluster), clusterBytes());
        bytes.insert(bytes.end(), part.begin(), part.end());
        const uint32_t next = FatEntry(0, cluster);
        if (next >= endOfChain) {
            break;
        }
        cluster = next;
    }
    return bytes;
}

uint32_t FatImage::CountFreeClusters() const {
    const std::vector<uint8_t> fat = Read(FatOffset(0), size_t{m_layout.fatLength} * 512);
    uint32_t free = 0;
    for (uint32_t cluster = 2; cluster < clusterCount() + 2; ++cluster) {
        uint32_t value = 0;
        if (m_layout.fatType == 12) {
            const size_t at = cluster + cluster / 2;
            const uint32_t pair = fat[at] | (fat[at + 1] << 8);
            value = (cluster & 1) != 0 ? pair >> 4 : pair & 0x0FFF;
        } else if (m_layout.fatType == 16) {
            value = static_cast<uint32_t>(LittleEndianAt(fat, cluster * 2, 2));
        } else {
            value = static_cast<uint32_t>(LittleEndianAt(fat, cluster * 4, 4)) & 0x0FFFFFFF;
        }
        free += value == 0 ? 1 : 0;
    }
    return free;
}

::testing::AssertionResult MountImage(const FatImage& image, Mounted& mounted, bool readOnly) {
    mounted.volume.reset();
    mounted.device = image.Device(readOnly);
    fat::MountOptions options;
    options.readOnly = readOnly;
    const int rc = fat::FatVolume::Mount(*mounted.device, options, mounted.volume);
    if (rc != 0) {
        return ::testing::AssertionFailure() << "mount failed: " << rc;
    }
    return ::testing::AssertionSuccess();
}

int PutFile(fat::FatVolume& volume, const std::string& path, const std::string& data) {
    fat::FileHandle handle = 0;
    int rc = volume.Create(path, O_WRONLY | O_TRUNC, handle);
    if (rc != 0) {
        return rc;
    }
    for (size_t done = 0; done < data.size();) {
        const size_t chunk = std::min<size_t>(data.size() - done, 65536);
        const int64_t n = volume.Write(handle, done, data.data() + done, chunk);
        if (n <= 0) {
            rc = n < 0 ? static_cast<int>(n) : -EIO;
            break;
        }
        done += static_cast<size_t>(n);
    }
    const int released = volume.Release(handle);
    return rc != 0 ? rc : released;
}

int GetFile(fat::FatVolume& volume, const std::string& path, std::string& data) {
    fat::FileHandle handle = 0;
    int rc = volume.Open(path, O_RDONLY, handle);
    if (rc != 0) {
        return rc;
    }
    data.clear();
    char buffer[65536];
    while (true) {
        const int64_t n = volume.Read(handle, data.size(), buffer, sizeof buffer);
        if (n <= 0) {
            rc = static_cast<int>(n);
            break;
        }
        data.append(buffer, static_cast<size_t>(n));
    }
    const int released = volume.Release(handle);
    return rc != 0 ? rc : released;
}

std::vector<std::string> Names(fat::FatVolume& volume, const std::string& path) {
    std::vector<fat::DirectoryEntry> entries;
    std::vector<std::string> names;
    if (volume.ReadDirectory(path, entries) == 0) {
        for (const auto& entry : entries) {
            names.push_back(entry.name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<uint8_t> ReadFileRange(const std::string& path, uint64_t offset, size_t size) {
    std::vector<uint8_t> bytes(size);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t n = fd >= 0 ? pread(fd, bytes.data(), size, static_cast<off_t>(offset)) : -1;
    bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
    if (fd >= 0) {
        close(fd);
    }
    return bytes;
}

int SnapshotVolume(fat::FatVolume& volume, Tree& tree) {
    tree.clear();
    return SnapshotInto(volume, "/", tree);
}

Tree SnapshotFolder(const std::string& root) {
    Tree tree;
    for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
        const std::string relative = item.path().string().substr(root.size());
        if (item.is_directory()) {
            tree[relative + "/"] = "";
        } else {
            std::ifstream in(item.path(), std::ios::binary);
            tree[relative] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return tree;
}

std::map<std::string, uint32_t> ShortEntries(const std::vector<uint8_t>& directory) {
    std::map<std::string, uint32_t> entries;
    for (size_t at = 0; at + 32 <= directory.size(); at += 32) {
        const uint8_t first = directory[at];
        const uint8_t attributes = directory[at + 11];
        if (first == 0x00) {
            break;
        }
        if (first == 0xE5 || (attributes & 0x3F) == 0x0F || (attributes & 0x08) != 0) {
            continue;
        }
        const auto cluster = static_cast<uint32_t>((LittleEndianAt(directory, at + 20, 2) << 16) |
                                                   LittleEndianAt(directory, at + 26, 2));
        entries[std::string(directory.begin() + at, directory.begin() + at + 11)] = cluster;
    }
    return entries;
}

CheckResult CheckVolume(const std::string& fsck, const std::string& volumeFile) {
    const ToolResult run = RunTool({fsck, "-n", volumeFile});
    CheckResult result;
    result.exitCode = run.exitCode;
    result.output = run.output;
    std::istringstream in(run.output);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line.rfind("fsck.fat ", 0) == 0 ||
            line == "Leaving filesystem unchanged.") {
            continue;
        }
        if (line.rfind(volumeFile + ":", 0) == 0) {
            result.summary = line;
            continue;
        }
        result.findings.push_back(line);
    }
    return result;
}

}  // namespace quvo::test
