#include "fat/FatTable.h"

#include <algorithm>
#include <cerrno>

#include "fat/FatEndian.h"

namespace quvo::fat {
namespace {

// Clean FAT sectors kept once the cache grows beyond this many (512 KiB).
constexpr size_t kCacheLimit = 1024;

// FSInfo fields.
constexpr uint32_t kFsInfoLead = 0x41615252;    // "RRaA" at 0
constexpr uint32_t kFsInfoStruct = 0x61417272;  // "rrAa" at 484
constexpr uint32_t kFsInfoTrail = 0xAA550000;   // at 508
constexpr size_t kFsInfoFree = 488;
constexpr size_t kFsInfoNext = 492;
constexpr uint32_t kFsInfoUnknown = 0xFFFFFFFF;

}  // namespace

FatTable::FatTable(BlockDevice& device, const VolumeGeometry& geometry, DirectoryCache* directories)
    : m_device(device), m_geometry(geometry), m_directories(directories) {}

int FatTable::SectorOf(uint32_t fatSector, CachedSector*& cached) {
    // Neighbouring entries share a sector: a chain walk asks for the same one again and again.
    if (m_last != nullptr && m_lastSector == fatSector) {
        cached = m_last;
        return 0;
    }
    auto found = m_cache.find(fatSector);
    if (found != m_cache.end()) {
        cached = &found->second;
        m_last = cached;
        m_lastSector = fatSector;
        return 0;
    }
    if (m_cache.size() >= kCacheLimit) {
        std::erase_if(m_cache, [](const auto& entry) { return !entry.second.dirty; });
        m_last = nullptr;
    }
    CachedSector fresh;
    const uint64_t sector = m_geometry.reservedSectors +
                            static_cast<uint64_t>(m_geometry.activeFat) * m_geometry.fatSectors +
                            fatSector;
    const int rc = m_device.ReadSectors(sector, 1, fresh.bytes.data());
    if (rc != 0) {
        return rc;
    }
    cached = &m_cache.emplace(fatSector, fresh).first->second;
    m_last = cached;
    m_lastSector = fatSector;
    return 0;
}

int FatTable::ByteAt(uint64_t offset, uint8_t*& byte, bool forWrite) {
    const uint64_t fatSector = offset / kSectorSize;
    if (fatSector >= m_geometry.fatSectors) {
        return -EIO;
    }
    CachedSector* cached = nullptr;
    const int rc = SectorOf(static_cast<uint32_t>(fatSector), cached);
    if (rc != 0) {
        return rc;
    }
    if (forWrite && !cached->dirty) {
        m_dirty.insert(static_cast<uint32_t>(fatSector));
        cached->dirty = true;
    }
    byte = &cached->bytes[offset % kSectorSize];
    return 0;
}

int FatTable::RawGet(uint32_t cluster, uint32_t& value) {
    const uint64_t offset = m_geometry.fatType == 12
                                ? cluster + cluster / 2
                                : static_cast<uint64_t>(cluster) * (m_geometry.fatType / 8);
    const int width = m_geometry.fatType == 32 ? 4 : 2;
    uint32_t raw = 0;
    if (m_geometry.fatType != 12) {
        // An entry of FAT16 or FAT32 lies within one sector: one look-up for all its bytes.
        uint8_t* bytes = nullptr;
        const int rc = ByteAt(offset, bytes, false);
        if (rc != 0) {
            return rc;
        }
        for (int i = 0; i < width; ++i) {
            raw |= static_cast<uint32_t>(bytes[i]) << (8 * i);
        }
    }
    for (int i = 0; i < width && m_geometry.fatType == 12; ++i) {
        uint8_t* byte = nullptr;
        const int rc = ByteAt(offset + i, byte, false);
        if (rc != 0) {
            return rc;
        }
        raw |= static_cast<uint32_t>(*byte) << (8 * i);  // copied before the next sector load
    }
    switch (m_geometry.fatType) {
        case 12:
            value = (cluster & 1) != 0 ? raw >> 4 : raw & 0x0FFF;
            break;
        case 16:
            value = raw;
            break;
        default:
            value = raw & 0x0FFFFFFF;
            break;
    }
    return 0;
}

int FatTable::RawSet(uint32_t cluster, uint32_t value) {
    // A directory whose chain this changes is loaded afresh next time.
    if (m_directories != nullptr) {
        m_directories->EntryChanged(cluster);
    }
    const uint64_t offset = m_geometry.fatType == 12
                                ? cluster + cluster / 2
                                : static_cast<uint64_t>(cluster) * (m_geometry.fatType / 8);
    const int width = m_geometry.fatType == 32 ? 4 : 2;
    uint8_t* bytes[4] = {};
    if (m_geometry.fatType != 12) {
        // Within one sector, as in RawGet.
        const int rc = ByteAt(offset, bytes[0], true);
        if (rc != 0) {
            return rc;
        }
        for (int i = 1; i < width; ++i) {
            bytes[i] = bytes[0] + i;
        }
    }
    for (int i = 0; i < width && m_geometry.fatType == 12; ++i) {
        // A sector marked dirty stays cached, so the pointers stay valid.
        const int rc = ByteAt(offset + i, bytes[i], true);
        if (rc != 0) {
            return rc;
        }
    }
    uint32_t raw = 0;
    for (int i = 0; i < width; ++i) {
        raw |= static_cast<uint32_t>(*bytes[i]) << (8 * i);
    }
    switch (m_geometry.fatType) {
        case 12:
            raw = (cluster & 1) != 0 ? (raw & 0x000F) | ((value & 0x0FFF) << 4)
                                     : (raw & 0xF000) | (value & 0x0FFF);
            break;
        case 16:
            raw = value & 0xFFFF;
            break;
        default:
            raw = (raw & 0xF0000000) | (value & 0x0FFFFFFF);
            break;
    }
    for (int i = 0; i < width; ++i) {
        *bytes[i] = static_cast<uint8_t>(raw >> (8 * i));
    }
    return 0;
}

int FatTable::Get(uint32_t cluster, uint32_t& value) {
    if (!m_geometry.ValidCluster(cluster)) {
        return -EIO;
    }
    return RawGet(cluster, value);
}

int FatTable::Set(uint32_t cluster, uint32_t value) {
    if (!m_geometry.ValidCluster(cluster)) {
        return -EIO;
    }
    uint32_t old = 0;
    int rc = RawGet(cluster, old);
    if (rc == 0) {
        rc = RawSet(cluster, value);
    }
    if (rc == 0 && m_freeCount && (old == 0) != (value == 0)) {
        *m_freeCount = value == 0 ? *m_freeCount + 1 : *m_freeCount - 1;
    }
    return rc;
}

bool FatTable::HasChanges() const {
    return !m_dirty.empty();
}

int FatTable::Commit() {
    if (!HasChanges()) {
        return 0;
    }
    if (m_fsInfoState == FsInfoState::kCurrent) {
        const int rc = InvalidateFsInfo();
        if (rc != 0) {
            return rc;
        }
    }
    // Runs of consecutive changed sectors go out as one write per FAT copy.
    std::vector<uint8_t> run;
    std::vector<CachedSector*> members;
    auto it = m_dirty.begin();
    while (it != m_dirty.end()) {
        const auto begin = it;
        const uint32_t first = *it;
        run.clear();
        members.clear();
        while (it != m_dirty.end() && *it == first + static_cast<uint32_t>(members.size())) {
            CachedSector& sector = m_cache.find(*it)->second;  // dirty sectors stay cached
            run.insert(run.end(), sector.bytes.begin(), sector.bytes.end());
            members.push_back(&sector);
            ++it;
        }
        for (uint32_t copy = 0; copy < m_geometry.fatCount; ++copy) {
            if (!m_geometry.mirrored && copy != m_geometry.activeFat) {
                continue;
            }
            const uint64_t sector = m_geometry.reservedSectors +
                                    static_cast<uint64_t>(copy) * m_geometry.fatSectors + first;
            const int rc =
                m_device.WriteSectors(sector, static_cast<uint32_t>(members.size()), run.data());
            if (rc != 0) {
                return rc;
            }
        }
        for (CachedSector* member : members) {
            member->dirty = false;
        }
        it = m_dirty.erase(begin, it);
    }
    if (m_cache.size() > kCacheLimit) {
        m_cache.clear();
        m_last = nullptr;
    }
    return 0;
}

uint32_t FatTable::EndOfChain() const {
    return m_geometry.fatType == 12 ? 0x0FFF : m_geometry.fatType == 16 ? 0xFFFF : 0x0FFFFFFF;
}

bool FatTable::IsEndOfChain(uint32_t value) const {
    return value >= (EndOfChain() & ~7u);
}

int FatTable::ReadChain(uint32_t first, uint32_t limit, std::vector<uint32_t>& chain) {
    chain.clear();
    limit = std::min(limit, m_geometry.clusterCount);
    uint32_t cluster = first;
    while (true) {
        if (!m_geometry.ValidCluster(cluster) || chain.size() >= limit) {
            return -EIO;
        }
        chain.push_back(cluster);
        uint32_t next = 0;
        const int rc = Get(cluster, next);
        if (rc != 0) {
            return rc;
        }
        if (IsEndOfChain(next)) {
            return 0;
        }
        cluster = next;  // free, bad and reserved values fail the range check above
    }
}

int FatTable::FindFree(uint32_t count, std::vector<uint32_t>& clusters) {
    clusters.clear();
    uint32_t cluster = m_geometry.ValidCluster(m_nextFree) ? m_nextFree : 2;
    for (uint32_t looked = 0; looked < m_geometry.clusterCount && clusters.size() < count;
         ++looked) {
        uint32_t value = 0;
        const int rc = Get(cluster, value);
        if (rc != 0) {
            return rc;
        }
        if (value == 0) {
            clusters.push_back(cluster);
        }
        cluster = m_geometry.ValidCluster(cluster + 1) ? cluster + 1 : 2;
    }
    return 0;
}

void FatTable::AdvanceHint(uint32_t cluster) {
    m_nextFree = m_geometry.ValidCluster(cluster + 1) ? cluster + 1 : 2;
}

int FatTable::LinkChain(uint32_t previous, const std::vector<uint32_t>& clusters) {
    for (size_t i = 0; i < clusters.size(); ++i) {
        const uint32_t next = i + 1 < clusters.size() ? clusters[i + 1] : EndOfChain();
        const int rc = Set(clusters[i], next);
        if (rc != 0) {
            return rc;
        }
    }
    if (!clusters.empty()) {
        AdvanceHint(clusters.back());
        if (previous != 0) {
            return Set(previous, clusters.front());
        }
    }
    return 0;
}

int FatTable::FreeClusters(const std::vector<uint32_t>& chain) {
    for (uint32_t cluster : chain) {
        const int rc = Set(cluster, 0);
        if (rc != 0) {
            return rc;
        }
    }
    return 0;
}

int FatTable::CountFreeOnDisk(uint32_t& freeClusters) {
    // Whole multiples of three sectors, so that no 12-bit entry straddles two chunks.
    constexpr uint32_t kChunkSectors = 96;
    std::vector<uint8_t> chunk(kChunkSectors * kSectorSize);
    const uint32_t bits = static_cast<uint32_t>(m_geometry.fatType);
    const uint64_t lastEntry = static_cast<uint64_t>(m_geometry.clusterCount) + 1;
    uint32_t found = 0;
    for (uint32_t start = 0; start < m_geometry.fatSectors; start += kChunkSectors) {
        const uint32_t sectors = std::min(kChunkSectors, m_geometry.fatSectors - start);
        const uint64_t base = m_geometry.reservedSectors +
                              static_cast<uint64_t>(m_geometry.activeFat) * m_geometry.fatSectors;
        int rc = m_device.ReadSectors(base + start, sectors, chunk.data());
        if (rc != 0) {
            return rc;
        }
        for (auto it = m_cache.lower_bound(start);
             it != m_cache.end() && it->first < start + sectors; ++it) {
            std::copy(it->second.bytes.begin(), it->second.bytes.end(),
                      chunk.begin() + (it->first - start) * kSectorSize);
        }
        const uint64_t chunkBytes = static_cast<uint64_t>(sectors) * kSectorSize;
        const uint64_t firstByte = static_cast<uint64_t>(start) * kSectorSize;
        uint64_t entry = std::max<uint64_t>(2, firstByte * 8 / bits);
        for (; entry <= lastEntry; ++entry) {
            const uint64_t at = entry * bits / 8 - firstByte;
            if (at + (bits == 32 ? 4 : 2) > chunkBytes) {
                break;
            }
            uint32_t value = 0;
            if (bits == 12) {
                const uint32_t pair = Load16(chunk.data() + at);
                value = (entry & 1) != 0 ? pair >> 4 : pair & 0x0FFF;
            } else if (bits == 16) {
                value = Load16(chunk.data() + at);
            } else {
                value = Load32(chunk.data() + at) & 0x0FFFFFFF;
            }
            found += value == 0 ? 1 : 0;
        }
    }
    freeClusters = found;
    return 0;
}

int FatTable::FreeCount(uint32_t& freeClusters) {
    if (!m_freeCount) {
        uint32_t counted = 0;
        const int rc = CountFreeOnDisk(counted);
        if (rc != 0) {
            return rc;
        }
        m_freeCount = counted;
    }
    freeClusters = *m_freeCount;
    return 0;
}

int FatTable::CleanShutdown(bool& clean) {
    clean = true;
    if (m_geometry.fatType == 12) {
        return 0;
    }
    uint32_t value = 0;
    const int rc = RawGet(1, value);
    const uint32_t bit = m_geometry.fatType == 16 ? 0x8000 : 0x08000000;
    clean = (value & bit) != 0;
    return rc;
}

int FatTable::SetCleanShutdown(bool clean) {
    if (m_geometry.fatType == 12) {
        return 0;
    }
    uint32_t value = 0;
    const int rc = RawGet(1, value);
    if (rc != 0) {
        return rc;
    }
    const uint32_t bit = m_geometry.fatType == 16 ? 0x8000 : 0x08000000;
    return RawSet(1, clean ? value | bit : value & ~bit);
}

void FatTable::LoadFsInfo() {
    m_fsInfoState = FsInfoState::kNone;
    if (m_geometry.fsInfoSector == 0) {
        return;
    }
    uint8_t sector[kSectorSize];
    if (m_device.ReadSectors(m_geometry.fsInfoSector, 1, sector) != 0 ||
        Load32(sector) != kFsInfoLead || Load32(sector + 484) != kFsInfoStruct ||
        Load32(sector + 508) != kFsInfoTrail) {
        return;
    }
    m_fsInfoState = FsInfoState::kCurrent;
    const uint32_t hint = Load32(sector + kFsInfoNext);
    if (m_geometry.ValidCluster(hint)) {
        m_nextFree = hint;
    }
}

int FatTable::WriteFsInfo(uint32_t freeClusters, uint32_t hint) {
    uint8_t sector[kSectorSize];
    int rc = m_device.ReadSectors(m_geometry.fsInfoSector, 1, sector);
    if (rc != 0) {
        return rc;
    }
    Store32(sector + kFsInfoFree, freeClusters);
    Store32(sector + kFsInfoNext, hint);
    return m_device.WriteSectors(m_geometry.fsInfoSector, 1, sector);
}

int FatTable::InvalidateFsInfo() {
    if (m_fsInfoState == FsInfoState::kNone) {
        return 0;
    }
    const int rc = WriteFsInfo(kFsInfoUnknown, m_nextFree);
    if (rc == 0) {
        m_fsInfoState = FsInfoState::kUnknown;
    }
    return rc;
}

int FatTable::StoreFsInfo() {
    if (m_fsInfoState == FsInfoState::kNone) {
        return 0;
    }
    uint32_t freeClusters = 0;
    int rc = Commit();
    if (rc == 0) {
        rc = FreeCount(freeClusters);
    }
    if (rc == 0) {
        rc = WriteFsInfo(freeClusters, m_nextFree);
    }
    if (rc == 0) {
        m_fsInfoState = FsInfoState::kCurrent;
    }
    return rc;
}

}  // namespace quvo::fat
