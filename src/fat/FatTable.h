#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "fat/BlockDevice.h"
#include "fat/BootSector.h"
#include "fat/DirectoryCache.h"

// The file allocation table: entries of 12, 16 or 32 bits, cached by sector, written to every
// FAT copy only when the caller commits, so that data can reach the device before the chain
// that claims it. Also keeps the free-cluster count, the next-free hint and, on FAT32, the
// FSInfo sector that records both. Not thread-safe: the volume's lock guards it.
namespace quvo::fat {

class FatTable {
  public:
    // `directories`, when given, is told of every entry that changes.
    FatTable(BlockDevice& device, const VolumeGeometry& geometry,
             DirectoryCache* directories = nullptr);
    FatTable(const FatTable&) = delete;
    FatTable& operator=(const FatTable&) = delete;

    // Entry values as stored (FAT32: the low 28 bits). 0 or a negative errno.
    int Get(uint32_t cluster, uint32_t& value);
    // Changes an entry in the cache only; FAT32 keeps the entry's top four bits.
    int Set(uint32_t cluster, uint32_t value);
    // Writes every changed FAT sector to each FAT copy, copy after copy in sector order. On
    // FAT32 an FSInfo sector that holds exact figures is first marked unknown, so that an
    // interruption never leaves figures that disagree with the FATs.
    int Commit();
    bool HasChanges() const;

    uint32_t EndOfChain() const;
    bool IsEndOfChain(uint32_t value) const;

    // The clusters of the chain that starts at `first`, at most `limit` of them: -EIO when
    // `first` or a link lies outside the volume, meets a free or bad cluster, or the chain
    // runs longer than `limit` (which catches loops without walking them forever).
    int ReadChain(uint32_t first, uint32_t limit, std::vector<uint32_t>& chain);
    // Finds up to `count` free clusters from the next-free hint on, without claiming them.
    int FindFree(uint32_t count, std::vector<uint32_t>& clusters);
    // Links `clusters` into a chain ending in end-of-chain, behind `previous` unless it is 0.
    int LinkChain(uint32_t previous, const std::vector<uint32_t>& clusters);
    // Marks every cluster of `chain` free (the caller has read it with ReadChain).
    int FreeClusters(const std::vector<uint32_t>& chain);

    // Free clusters, counted from the FATs the first time they are needed.
    int FreeCount(uint32_t& freeClusters);

    // The clean-shutdown bit of entry 1 (FAT16 bit 15, FAT32 bit 27); FAT12 has none and
    // reads as clean.
    int CleanShutdown(bool& clean);
    int SetCleanShutdown(bool clean);

    // FAT32 FSInfo: `Load` takes the next-free hint from it but not the free count, which
    // formatters and interrupted systems leave as an estimate: that is counted from the FATs
    // when first needed. `Invalidate` records the count as unknown for the time the volume is
    // mounted read-write; `Store` writes exact figures (counting if need be).
    void LoadFsInfo();
    int InvalidateFsInfo();
    int StoreFsInfo();

  private:
    struct CachedSector {
        std::array<uint8_t, kSectorSize> bytes{};
        bool dirty = false;
    };

    int SectorOf(uint32_t fatSector, CachedSector*& cached);
    int ByteAt(uint64_t offset, uint8_t*& byte, bool forWrite);
    int RawGet(uint32_t cluster, uint32_t& value);
    int RawSet(uint32_t cluster, uint32_t value);
    int CountFreeOnDisk(uint32_t& freeClusters);
    int WriteFsInfo(uint32_t freeClusters, uint32_t hint);
    void AdvanceHint(uint32_t cluster);

    BlockDevice& m_device;
    const VolumeGeometry m_geometry;
    DirectoryCache* const m_directories;
    std::map<uint32_t, CachedSector> m_cache;  // FAT sector number -> its bytes
    // The sectors of m_cache marked dirty, in order: a commit and the question whether one is
    // needed look at them alone, not at every cached sector, on every write of a file.
    std::set<uint32_t> m_dirty;
    // The sector SectorOf gave last; null after entries left the cache.
    CachedSector* m_last = nullptr;
    uint32_t m_lastSector = 0;
    std::optional<uint32_t> m_freeCount;
    uint32_t m_nextFree = 2;
    enum class FsInfoState { kNone, kUnknown, kCurrent } m_fsInfoState = FsInfoState::kNone;
};

}  // namespace quvo::fat
