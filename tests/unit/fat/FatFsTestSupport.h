#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "FatTestSupport.h"
#include "fat/FatVolume.h"
#include "fat/FdBlockDevice.h"
#include "format/FatLayout.h"

// Volumes made by the project's formatter in sparse images, mounted through the FAT module,
// and read back from outside it: raw bytes, the system's checker and the FAT file tools.
namespace quvo::test {

// One of each FAT type as the formatter chooses it by size, small enough to be quick.
struct FatKind {
    const char* name;
    uint32_t sectors;
    int fatType;
};
inline constexpr FatKind kFatKinds[] = {
    {"FAT12", 4000, 12},    // 1,954 clusters of 512 bytes
    {"FAT16", 40000, 16},   // about 39,800 clusters of 512 bytes
    {"FAT32", 600000, 32},  // about 74,900 clusters of 4 KiB
};
inline std::string KindName(const ::testing::TestParamInfo<FatKind>& info) {
    return info.param.name;
}
// Test listings name the type rather than dump the parameter's bytes.
inline void PrintTo(const FatKind& kind, std::ostream* out) {
    *out << kind.name;
}

// A sparse image with a fresh FAT volume from `firstSector` on (labelled "NO NAME", which
// the checker expects when the root directory has no label entry).
class FatImage {
  public:
    // `clusterSize` in sectors; 0 takes the formatter's choice for the size.
    FatImage(const std::string& path, uint32_t sectors, uint64_t firstSector = 0,
             uint32_t clusterSize = 0);
    FatImage(const FatImage&) = delete;
    FatImage& operator=(const FatImage&) = delete;

    bool valid() const { return m_valid; }
    const std::string& path() const { return m_image.path(); }
    const FatLayout& layout() const { return m_layout; }
    uint64_t firstSector() const { return m_firstSector; }
    uint32_t clusterBytes() const { return m_layout.clusterSize * 512; }
    uint32_t clusterCount() const { return RealClusterCount(m_layout); }

    // A block device over the volume's sectors of the image.
    std::unique_ptr<fat::FdBlockDevice> Device(bool readOnly = false) const;

    // The volume's bytes, at offsets from its first sector.
    std::vector<uint8_t> Read(uint64_t offset, size_t size) const;
    void Write(uint64_t offset, const std::vector<uint8_t>& bytes) const;

    // Where things are, read from the layout rather than from the module under test.
    uint64_t FatOffset(uint32_t copy) const;
    uint64_t RootOffset() const;  // FAT12/16: the fixed root directory
    uint64_t ClusterOffset(uint32_t cluster) const;
    uint32_t FatEntry(uint32_t copy, uint32_t cluster) const;
    // Sets an entry in both FATs.
    void SetFatEntry(uint32_t cluster, uint32_t value) const;
    // The bytes of the chain that starts at `first`, followed through the first FAT.
    std::vector<uint8_t> ReadChain(uint32_t first) const;
    // Free entries of the first FAT.
    uint32_t CountFreeClusters() const;

  private:
    Image m_image;
    FatLayout m_layout{};
    uint64_t m_firstSector = 0;
    bool m_valid = false;
};

// A volume mounted on an image; the device outlives the volume.
struct Mounted {
    std::unique_ptr<fat::FdBlockDevice> device;
    std::unique_ptr<fat::FatVolume> volume;
    fat::FatVolume* operator->() const { return volume.get(); }
};
::testing::AssertionResult MountImage(const FatImage& image, Mounted& mounted,
                                      bool readOnly = false);

// Whole-file helpers: 0 or the first negative errno.
int PutFile(fat::FatVolume& volume, const std::string& path, const std::string& data);
int GetFile(fat::FatVolume& volume, const std::string& path, std::string& data);
// The names in a directory, sorted.
std::vector<std::string> Names(fat::FatVolume& volume, const std::string& path);

// `size` bytes of a file from `offset` (fewer at its end).
std::vector<uint8_t> ReadFileRange(const std::string& path, uint64_t offset, size_t size);

// A tree by path: "/dir/" for a directory, "/dir/file" with its bytes for a file.
using Tree = std::map<std::string, std::string>;
int SnapshotVolume(fat::FatVolume& volume, Tree& tree);
Tree SnapshotFolder(const std::string& root);

// The short (8.3) entries of a directory region: name (11 bytes) → first cluster; deleted
// entries, long-name parts and the end marker handled as the FAT definition says.
std::map<std::string, uint32_t> ShortEntries(const std::vector<uint8_t>& directory);

// The system's checker on a volume image file, without repairing: its exit code and the
// lines it reports, leaving out its banner, the "Leaving filesystem unchanged" line and
// the summary (returned separately).
struct CheckResult {
    int exitCode = -1;
    std::vector<std::string> findings;
    std::string summary;
    std::string output;
};
CheckResult CheckVolume(const std::string& fsck, const std::string& volumeFile);

}  // namespace quvo::test
