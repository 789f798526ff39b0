#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fat/DirEntry.h"
#include "fat/VolumeCore.h"

// A directory's slots, loaded whole, read as named records, and changed slot by slot. Every
// change reads the sectors it touches afresh and patches only its own slots, so a copy that
// is older than the disk never writes back what it missed.
namespace quvo::fat {

struct Directory {
    uint32_t firstCluster = 0;       // 0: the fixed root directory of FAT12/16
    std::vector<uint32_t> clusters;  // its chain; empty for the fixed root
    std::vector<uint8_t> bytes;      // every slot, 32 bytes each

    uint32_t SlotCount() const { return static_cast<uint32_t>(bytes.size() / kEntrySize); }
    uint8_t* Slot(uint32_t slot) { return bytes.data() + static_cast<size_t>(slot) * kEntrySize; }
    const uint8_t* Slot(uint32_t slot) const {
        return bytes.data() + static_cast<size_t>(slot) * kEntrySize;
    }
};

// One file or subdirectory: its short entry and the name it goes by.
struct DirRecord {
    std::u16string name;       // the long name, or the short name's text when there is none
    std::u16string shortText;  // the short name's text; lookups match it as well
    ShortEntry entry;
    uint32_t firstSlot = 0;  // the first long-name slot, or the short slot
    uint32_t shortSlot = 0;
};

int LoadDirectory(VolumeCore& core, uint32_t firstCluster, Directory& directory);

// A directory with its records, as the directory cache keeps it: never changed once made, so
// that whoever holds one may read it while a change works on a copy of `directory`.
struct ParsedDirectory {
    Directory directory;
    std::vector<DirRecord> records;
};
// The directory at `firstCluster` parsed, from the volume's directory cache or loaded now.
int LoadParsedDirectory(VolumeCore& core, uint32_t firstCluster,
                        std::shared_ptr<const ParsedDirectory>& parsed);
// Records up to the end marker; deleted slots, volume labels, "." and ".." and long-name
// runs that do not belong to the short entry after them are skipped.
std::vector<DirRecord> ParseDirectory(const VolumeCore& core, const Directory& directory);
// The record whose long or short name is `name`, letter case aside; nullptr if none.
const DirRecord* FindRecord(const std::vector<DirRecord>& records, std::u16string_view name);

// The device sector that holds `slot`.
uint64_t SlotSector(const VolumeCore& core, const Directory& directory, uint32_t slot);

// Writes a new entry named `name` with the fields of `entry` (its name is chosen here):
// long-name entries when needed, a short name unique in the directory, the directory grown
// by a zeroed cluster when it has no room (-ENOSPC for a full fixed root, a directory at
// 65536 entries or a full volume). The sector with the short entry is written first, so an
// interruption leaves no long-name entries without it. Returns the short entry's slot in
// `shortSlot` and its name in `entry.name`.
int AddEntry(VolumeCore& core, Directory& directory, const std::vector<DirRecord>& records,
             std::u16string_view name, ShortEntry& entry, uint32_t& shortSlot);
// Writes the 32 `bytes` as an entry of their own (a volume label) into a free slot, growing
// the directory as AddEntry does; the slot in `slot`.
int AddRawEntry(VolumeCore& core, Directory& directory, const uint8_t* bytes, uint32_t& slot);
// Writes slot `slot` as `directory.bytes` holds it.
int WriteSlot(VolumeCore& core, const Directory& directory, uint32_t slot);
// Marks the record's slots deleted, the short entry's sector last.
int RemoveEntry(VolumeCore& core, Directory& directory, const DirRecord& record);
// Makes room for an entry of `name` in advance (growing the directory if needed), so that a
// later AddEntry cannot fail for space.
int ReserveEntry(VolumeCore& core, Directory& directory, std::u16string_view name);
// Rewrites the short entry in slot `offset` / 32 of the device sector `sector`.
int PatchEntry(VolumeCore& core, uint64_t sector, uint32_t offset, const ShortEntry& entry);

// A directory's first cluster from its record: -EIO when it lies outside the volume.
int SubdirectoryCluster(const VolumeCore& core, const DirRecord& record, uint32_t& cluster);

}  // namespace quvo::fat
