/*
 * Holds parsed directories in one vector searched from the front, and evicts by a use counter
 * instead of a clock. Find and Keep stamp an entry from that counter, so the smallest stamp marks
 * the directory left alone longest. Entries leave through DropAt, which keeps the byte total in
 * step with the vector. A dropped directory stays readable for whoever still holds its shared
 * pointer.
 */
#include "fat/DirectoryCache.h"

#include <algorithm>
#include <utility>

namespace quvo::fat {

std::shared_ptr<const ParsedDirectory> DirectoryCache::Find(uint32_t firstCluster) {
    for (Entry& entry : m_entries) {
        if (entry.firstCluster == firstCluster) {
            entry.lastUse = ++m_uses;
            return entry.parsed;
        }
    }
    return nullptr;
}

void DirectoryCache::Keep(uint32_t firstCluster, std::shared_ptr<const ParsedDirectory> parsed,
                          size_t bytes, std::vector<SectorRange> sectors,
                          std::vector<uint32_t> clusters) {
    if (bytes > DIRECTORY_CACHE_BYTES) {
        return;
    }
    // The older copy goes before room is made, so its bytes do not push out other directories and
    // one first cluster has a single entry.
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].firstCluster == firstCluster) {
            DropAt(i);
            break;
        }
    }
    // With 7 MB held, a 2 MB newcomer evicts until 6 MB or less remain. The loop ends because
    // `bytes` alone fits.
    while (!m_entries.empty() && (m_entries.size() >= DIRECTORY_CACHE_ENTRIES ||
                                  m_bytes + bytes > DIRECTORY_CACHE_BYTES)) {
        const auto oldest =
            std::min_element(m_entries.begin(), m_entries.end(),
                             [](const Entry& a, const Entry& b) { return a.lastUse < b.lastUse; });
        DropAt(static_cast<size_t>(oldest - m_entries.begin()));
    }
    Entry entry;
    entry.firstCluster = firstCluster;
    entry.parsed = std::move(parsed);
    entry.bytes = bytes;
    entry.sectors = std::move(sectors);
    entry.clusters = std::move(clusters);
    // The fixed root has no chain; its bounds stay 0 and EntryChanged finds nothing in its empty
    // list.
    if (!entry.clusters.empty()) {
        const auto [lowest, highest] =
            std::minmax_element(entry.clusters.begin(), entry.clusters.end());
        entry.lowest = *lowest;
        entry.highest = *highest;
    }
    entry.lastUse = ++m_uses;
    m_bytes += bytes;
    m_entries.push_back(std::move(entry));
}

void DirectoryCache::SectorsWritten(uint64_t first, uint64_t count) {
    // Backwards, so that an erase moves only entries already checked.
    for (size_t i = m_entries.size(); i-- > 0;) {
        const auto& sectors = m_entries[i].sectors;
        if (std::any_of(sectors.begin(), sectors.end(), [&](const SectorRange& range) {
                return range.first < first + count && first < range.first + range.count;
            })) {
            DropAt(i);
        }
    }
}

void DirectoryCache::EntryChanged(uint32_t cluster) {
    for (size_t i = m_entries.size(); i-- > 0;) {
        const Entry& entry = m_entries[i];
        if (cluster >= entry.lowest && cluster <= entry.highest &&
            std::find(entry.clusters.begin(), entry.clusters.end(), cluster) !=
                entry.clusters.end()) {
            DropAt(i);
        }
    }
}

void DirectoryCache::DropAt(size_t index) {
    m_bytes -= m_entries[index].bytes;
    m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(index));
}

}  // namespace quvo::fat
