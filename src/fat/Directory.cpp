#include "fat/Directory.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "fat/LongName.h"
#include "fat/NameCase.h"
#include "fat/Utf.h"

namespace quvo::fat {
namespace {

constexpr uint32_t kSlotsPerSector = kSectorSize / kEntrySize;

bool IsLongNameEntry(const uint8_t* slot) {
    return (slot[11] & 0x3F) == kAttrLongName;
}

// The first slot at which `count` free slots follow one another, or -1. Every slot from the
// end marker on counts as free.
int64_t FindFreeRun(const Directory& directory, uint32_t count) {
    uint32_t run = 0;
    uint32_t start = 0;
    for (uint32_t slot = 0; slot < directory.SlotCount(); ++slot) {
        const uint8_t first = directory.Slot(slot)[0];
        if (first == kEndOfDirectory) {
            start = run > 0 ? start : slot;
            return directory.SlotCount() - start >= count ? static_cast<int64_t>(start) : -1;
        }
        if (first != kDeletedEntry) {
            run = 0;
            continue;
        }
        start = run > 0 ? start : slot;
        if (++run == count) {
            return static_cast<int64_t>(start);
        }
    }
    return -1;
}

// Whether a listing can pass the name on and a lookup find the entry by it again: the kernel
// fails a whole listing that holds an empty name or one with '/' or NUL, "." and ".." name
// other things, and an unpaired surrogate comes back from a listing as U+FFFD.
bool Presentable(std::u16string_view name) {
    if (name.empty() || name == u"." || name == u"..") {
        return false;
    }
    for (size_t i = 0; i < name.size();) {
        const char16_t unit = name[i];
        const char32_t point = NextCodePoint(name, i);
        if (point == u'/' || point == 0 || (point == 0xFFFD && unit != 0xFFFD)) {
            return false;
        }
    }
    return true;
}

// A short name some other system wrote that no listing could show (code page bytes hold no
// surrogates): '/' and NUL become U+FFFD, an empty name, "." or ".." U+FFFD alone, so
// the entry stays listed and can be opened, renamed or removed by that name.
std::u16string PresentableName(std::u16string_view name) {
    std::u16string shown(name);
    std::replace_if(
        shown.begin(), shown.end(), [](char16_t unit) { return unit == u'/' || unit == 0; },
        u'\uFFFD');
    return Presentable(shown) ? shown : std::u16string(u"\uFFFD");
}

uint32_t EndMarker(const Directory& directory) {
    for (uint32_t slot = 0; slot < directory.SlotCount(); ++slot) {
        if (directory.Slot(slot)[0] == kEndOfDirectory) {
            return slot;
        }
    }
    return directory.SlotCount();
}

// Writes slots [first, first + count) from `directory.bytes`, each touched sector read afresh
// and patched; the sector holding `shortSlot` goes first or last as asked.
int WriteSlots(VolumeCore& core, const Directory& directory, uint32_t first, uint32_t count,
               uint32_t shortSlot, bool shortFirst) {
    std::vector<uint32_t> sectorStarts;  // first slot of each touched sector, in slot order
    for (uint32_t slot = first; slot < first + count; ++slot) {
        const uint32_t start = slot - slot % kSlotsPerSector;
        if (sectorStarts.empty() || sectorStarts.back() != start) {
            sectorStarts.push_back(start);
        }
    }
    const uint32_t shortStart = shortSlot - shortSlot % kSlotsPerSector;
    std::stable_partition(sectorStarts.begin(), sectorStarts.end(),
                          [&](uint32_t start) { return (start == shortStart) == shortFirst; });
    uint8_t sector[kSectorSize];
    for (uint32_t start : sectorStarts) {
        const uint64_t where = SlotSector(core, directory, start);
        int rc = core.device.ReadSectors(where, 1, sector);
        if (rc != 0) {
            return rc;
        }
        const uint32_t from = std::max(first, start);
        const uint32_t to = std::min(first + count, start + kSlotsPerSector);
        std::memcpy(sector + (from - start) * kEntrySize, directory.Slot(from),
                    static_cast<size_t>(to - from) * kEntrySize);
        rc = core.device.WriteSectors(where, 1, sector);
        if (rc != 0) {
            return rc;
        }
    }
    return 0;
}

// Adds a zeroed cluster to the end of the directory's chain.
int GrowDirectory(VolumeCore& core, Directory& directory) {
    if (directory.firstCluster == 0 || directory.clusters.size() >= core.DirectoryClusterLimit()) {
        return -ENOSPC;
    }
    std::vector<uint32_t> added;
    int rc = core.fat.FindFree(1, added);
    if (rc != 0) {
        return rc;
    }
    if (added.empty()) {
        return -ENOSPC;
    }
    const std::vector<uint8_t> zeros(core.geometry.clusterBytes, 0);
    rc = core.device.WriteSectors(core.geometry.ClusterSector(added[0]),
                                  core.geometry.sectorsPerCluster, zeros.data());
    if (rc == 0) {
        rc = core.fat.LinkChain(directory.clusters.back(), added);
    }
    if (rc == 0) {
        rc = core.CommitFat();
    }
    if (rc == 0) {
        directory.clusters.push_back(added[0]);
        directory.bytes.resize(directory.bytes.size() + core.geometry.clusterBytes, 0);
    }
    return rc;
}

int64_t FindOrMakeRoom(VolumeCore& core, Directory& directory, uint32_t count) {
    int64_t first = FindFreeRun(directory, count);
    while (first < 0) {
        const int rc = GrowDirectory(core, directory);
        if (rc != 0) {
            return rc;
        }
        first = FindFreeRun(directory, count);
    }
    return first;
}

// Writes `count` new slots from `first`, the last of them a short entry, whose sector goes
// first. Slots past the end marker are free whatever they hold; when the new slots move the
// marker, the slot behind them must become the marker.
int WriteNewSlots(VolumeCore& core, Directory& directory, uint32_t first, uint32_t count,
                  uint32_t endMarker) {
    const uint32_t shortSlot = first + count - 1;
    uint32_t written = count;
    if (shortSlot >= endMarker && shortSlot + 1 < directory.SlotCount() &&
        directory.Slot(shortSlot + 1)[0] != kEndOfDirectory) {
        std::memset(directory.Slot(shortSlot + 1), 0, kEntrySize);
        ++written;
    }
    return WriteSlots(core, directory, first, written, shortSlot, true);
}

}  // namespace

int LoadDirectory(VolumeCore& core, uint32_t firstCluster, Directory& directory) {
    const VolumeGeometry& g = core.geometry;
    directory = Directory{};
    directory.firstCluster = firstCluster;
    if (firstCluster == 0) {
        if (g.fatType == 32) {
            return -EIO;
        }
        directory.bytes.resize(static_cast<size_t>(g.rootSectors) * kSectorSize);
        return core.device.ReadSectors(g.rootSector, g.rootSectors, directory.bytes.data());
    }
    int rc = core.fat.ReadChain(firstCluster, core.DirectoryClusterLimit(), directory.clusters);
    if (rc != 0) {
        return rc;
    }
    directory.bytes.resize(directory.clusters.size() * g.clusterBytes);
    // Consecutive clusters are read together.
    for (size_t i = 0; i < directory.clusters.size();) {
        size_t run = 1;
        while (i + run < directory.clusters.size() &&
               directory.clusters[i + run] == directory.clusters[i] + run) {
            ++run;
        }
        rc = core.device.ReadSectors(g.ClusterSector(directory.clusters[i]),
                                     static_cast<uint32_t>(run * g.sectorsPerCluster),
                                     directory.bytes.data() + i * g.clusterBytes);
        if (rc != 0) {
            return rc;
        }
        i += run;
    }
    return 0;
}

int LoadParsedDirectory(VolumeCore& core, uint32_t firstCluster,
                        std::shared_ptr<const ParsedDirectory>& parsed) {
    parsed = core.directories.Find(firstCluster);
    if (parsed != nullptr) {
        return 0;
    }
    auto fresh = std::make_shared<ParsedDirectory>();
    if (const int rc = LoadDirectory(core, firstCluster, fresh->directory); rc != 0) {
        return rc;
    }
    fresh->records = ParseDirectory(core, fresh->directory);
    // What the cache watches: the sectors the directory was read from, and its chain.
    const VolumeGeometry& g = core.geometry;
    const std::vector<uint32_t>& clusters = fresh->directory.clusters;
    std::vector<SectorRange> sectors;
    if (firstCluster == 0) {
        sectors.push_back({g.rootSector, g.rootSectors});
    }
    for (const uint32_t cluster : clusters) {
        const uint64_t first = g.ClusterSector(cluster);
        if (!sectors.empty() && sectors.back().first + sectors.back().count == first) {
            sectors.back().count += g.sectorsPerCluster;
        } else {
            sectors.push_back({first, g.sectorsPerCluster});
        }
    }
    size_t bytes = fresh->directory.bytes.size() + fresh->records.size() * sizeof(DirRecord);
    for (const DirRecord& record : fresh->records) {
        bytes += (record.name.capacity() + record.shortText.capacity()) * sizeof(char16_t);
    }
    parsed = fresh;
    core.directories.Keep(firstCluster, std::move(fresh), bytes, std::move(sectors), clusters);
    return 0;
}

std::vector<DirRecord> ParseDirectory(const VolumeCore& core, const Directory& directory) {
    std::vector<DirRecord> records;
    LongNameCollector collector;
    for (uint32_t slot = 0; slot < directory.SlotCount(); ++slot) {
        const uint8_t* bytes = directory.Slot(slot);
        if (bytes[0] == kEndOfDirectory) {
            break;
        }
        if (bytes[0] == kDeletedEntry) {
            collector.Reset();
            continue;
        }
        if (IsLongNameEntry(bytes)) {
            collector.Add(bytes);
            continue;
        }
        if ((bytes[11] & kAttrVolumeLabel) != 0 || bytes[0] == '.') {
            collector.Reset();  // the volume label, "." and ".."
            continue;
        }
        DirRecord record;
        record.entry = DecodeShortEntry(bytes, core.geometry.fatType);
        record.shortSlot = slot;
        record.firstSlot = slot;
        record.shortText = ShortNameText(record.entry.name.data(), record.entry.caseFlags);
        uint32_t longEntries = 0;
        if (collector.Take(ShortNameChecksum(bytes), record.name, longEntries)) {
            record.firstSlot = slot - longEntries;
        } else {
            record.name = record.shortText;
        }
        if (!Presentable(record.name)) {
            record.name = Presentable(record.shortText) ? record.shortText
                                                        : PresentableName(record.shortText);
        }
        records.push_back(std::move(record));
    }
    return records;
}

const DirRecord* FindRecord(const std::vector<DirRecord>& records, std::u16string_view name) {
    for (const DirRecord& record : records) {
        if (SameName(record.name, name) || SameName(record.shortText, name)) {
            return &record;
        }
    }
    return nullptr;
}

uint64_t SlotSector(const VolumeCore& core, const Directory& directory, uint32_t slot) {
    const VolumeGeometry& g = core.geometry;
    const uint64_t byte = static_cast<uint64_t>(slot) * kEntrySize;
    if (directory.firstCluster == 0) {
        return g.rootSector + byte / kSectorSize;
    }
    const uint32_t cluster = directory.clusters[byte / g.clusterBytes];
    return g.ClusterSector(cluster) + (byte % g.clusterBytes) / kSectorSize;
}

int AddEntry(VolumeCore& core, Directory& directory, const std::vector<DirRecord>& records,
             std::u16string_view name, ShortEntry& entry, uint32_t& shortSlot) {
    ShortNameChoice choice;
    int rc = ChooseShortName(
        name,
        [&](const ShortName& candidate) {
            return std::any_of(records.begin(), records.end(), [&](const DirRecord& record) {
                return record.entry.name == candidate;
            });
        },
        choice);
    if (rc != 0) {
        return rc;
    }
    const uint32_t longEntries = choice.needsLongName ? LongEntryCount(name.size()) : 0;
    const uint32_t count = longEntries + 1;
    const int64_t found = FindOrMakeRoom(core, directory, count);
    if (found < 0) {
        return static_cast<int>(found);
    }
    const auto first = static_cast<uint32_t>(found);
    const uint32_t endMarker = EndMarker(directory);

    entry.name = choice.name;
    entry.caseFlags = 0;
    const std::vector<RawEntry> longParts = BuildLongNameEntries(
        choice.needsLongName ? name : std::u16string_view(), ShortNameChecksum(entry.name.data()));
    for (uint32_t i = 0; i < longEntries; ++i) {
        std::memcpy(directory.Slot(first + i), longParts[i].data(), kEntrySize);
    }
    shortSlot = first + longEntries;
    EncodeShortEntry(entry, core.geometry.fatType, directory.Slot(shortSlot));
    return WriteNewSlots(core, directory, first, count, endMarker);
}

int AddRawEntry(VolumeCore& core, Directory& directory, const uint8_t* bytes, uint32_t& slot) {
    const int64_t found = FindOrMakeRoom(core, directory, 1);
    if (found < 0) {
        return static_cast<int>(found);
    }
    const uint32_t endMarker = EndMarker(directory);
    slot = static_cast<uint32_t>(found);
    std::memcpy(directory.Slot(slot), bytes, kEntrySize);
    return WriteNewSlots(core, directory, slot, 1, endMarker);
}

int WriteSlot(VolumeCore& core, const Directory& directory, uint32_t slot) {
    return WriteSlots(core, directory, slot, 1, slot, true);
}

int RemoveEntry(VolumeCore& core, Directory& directory, const DirRecord& record) {
    for (uint32_t slot = record.firstSlot; slot <= record.shortSlot; ++slot) {
        directory.Slot(slot)[0] = kDeletedEntry;
    }
    return WriteSlots(core, directory, record.firstSlot, record.shortSlot - record.firstSlot + 1,
                      record.shortSlot, false);
}

int ReserveEntry(VolumeCore& core, Directory& directory, std::u16string_view name) {
    const int64_t found = FindOrMakeRoom(core, directory, LongEntryCount(name.size()) + 1);
    return found < 0 ? static_cast<int>(found) : 0;
}

int PatchEntry(VolumeCore& core, uint64_t sector, uint32_t offset, const ShortEntry& entry) {
    uint8_t bytes[kSectorSize];
    int rc = core.device.ReadSectors(sector, 1, bytes);
    if (rc == 0) {
        EncodeShortEntry(entry, core.geometry.fatType, bytes + offset);
        rc = core.device.WriteSectors(sector, 1, bytes);
    }
    return rc;
}

int SubdirectoryCluster(const VolumeCore& core, const DirRecord& record, uint32_t& cluster) {
    if (!core.geometry.ValidCluster(record.entry.firstCluster)) {
        return -EIO;
    }
    cluster = record.entry.firstCluster;
    return 0;
}

}  // namespace quvo::fat
