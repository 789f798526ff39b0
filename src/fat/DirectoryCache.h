#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Directories as they were last loaded and parsed, kept between calls: every lookup of a path
// used to read and parse each directory on it again, names and all, which cost a folder of a
// few hundred files more than the transfers of its small files did. The cache is kept true by
// what passes through it rather than by its callers: every write of the volume's device and
// every change of a FAT entry is shown to it, and a directory whose sectors or chain one of
// them touches is dropped, to be loaded afresh when next asked for. That holds because the
// volume is the device's only writer while it is mounted. Not thread-safe: the volume's lock
// guards it.
namespace quvo::fat {

struct ParsedDirectory;  // Directory.h

// Sectors [first, first + count) of the device.
struct SectorRange {
    uint64_t first = 0;
    uint64_t count = 0;
};

class DirectoryCache {
  public:
    // The directory whose first cluster is `firstCluster` (0: the fixed root), or null.
    std::shared_ptr<const ParsedDirectory> Find(uint32_t firstCluster);
    // Keeps `parsed`, `bytes` long, read from `sectors` and chained through `clusters`. The
    // least recently used directories leave to make room.
    void Keep(uint32_t firstCluster, std::shared_ptr<const ParsedDirectory> parsed, size_t bytes,
              std::vector<SectorRange> sectors, std::vector<uint32_t> clusters);
    // Drops every directory with a sector in [first, first + count).
    void SectorsWritten(uint64_t first, uint64_t count);
    // Drops the directory whose chain holds `cluster`: its FAT entry changed.
    void EntryChanged(uint32_t cluster);

  private:
    struct Entry {
        uint32_t firstCluster = 0;
        std::shared_ptr<const ParsedDirectory> parsed;
        size_t bytes = 0;
        std::vector<SectorRange> sectors;
        std::vector<uint32_t> clusters;
        uint32_t lowest = 0;  // of `clusters`, to pass over most changes quickly
        uint32_t highest = 0;
        uint64_t lastUse = 0;
    };
    void DropAt(size_t index);

    std::vector<Entry> m_entries;
    size_t m_bytes = 0;
    uint64_t m_uses = 0;
};

// What the cache may hold at most.
constexpr size_t DIRECTORY_CACHE_ENTRIES = 64;
constexpr size_t DIRECTORY_CACHE_BYTES = 8 * 1024 * 1024;

}  // namespace quvo::fat
