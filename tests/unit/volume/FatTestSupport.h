#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/FatLayout.h"

// Scratch images and external checkers for the FAT formatter's tests.
namespace quvo::test {

// The share partition's place and geometry: the formatter is tested where the stick uses it.
constexpr uint32_t kShareFirstSector = 63;
constexpr uint32_t kShareHeads = 255;
constexpr uint32_t kShareSectorsPerTrack = 63;

// A computed layout with an 11-byte label and a fixed serial, so that two formats compare.
FatLayout MakeLayout(uint32_t sectorCount, const char* label = "NO NAME    ",
                     uint32_t serial = 0x1CE5A11D);
// Applies the share partition's hidden sectors and geometry.
void UseShareGeometry(FatLayout& layout);

// The `size`-byte little-endian number at `offset`, assembled byte by byte.
inline uint64_t LittleEndianAt(const std::vector<uint8_t>& bytes, size_t offset, size_t size) {
    uint64_t value = 0;
    for (size_t i = 0; i < size; ++i) {
        value |= static_cast<uint64_t>(bytes.at(offset + i)) << (8 * i);
    }
    return value;
}

// Clusters the file system really has once the FATs are placed, as a checker counts them.
uint32_t RealClusterCount(const FatLayout& layout);

// A temporary folder, removed with its contents.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    bool valid() const { return !m_path.empty(); }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

  private:
    std::string m_path;
};

// A sparse image of `bytes` bytes, open read-write; closed (not removed) on destruction.
class Image {
  public:
    Image(const std::string& path, uint64_t bytes);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    bool valid() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    const std::string& path() const { return m_path; }
    std::vector<uint8_t> Read(uint64_t offset, size_t size) const;
    std::vector<uint8_t> Sector(uint64_t sector) const { return Read(sector * 512, 512); }

  private:
    std::string m_path;
    int m_fd = -1;
};

// Copies `size` bytes from `offset` of `source` into a new sparse file `target`, copying only
// the regions that hold data. False on any failure.
bool ExtractRegion(const std::string& source, uint64_t offset, uint64_t size,
                   const std::string& target);

}  // namespace quvo::test
