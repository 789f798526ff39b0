#include "fat/VolumeLabel.h"

#include <cerrno>
#include <cstring>

#include "fat/DirEntry.h"
#include "fat/Directory.h"
#include "fat/FatTime.h"

namespace quvo::fat {
namespace {

// The first name byte that stands for 0xE5 in a directory entry.
constexpr uint8_t kEscapedE5 = 0x05;

bool IsLabelEntry(const uint8_t* slot) {
    return slot[0] != kDeletedEntry && (slot[11] & 0x3F) != kAttrLongName &&
           (slot[11] & kAttrVolumeLabel) != 0;
}

// The label entry's slot in `root`, or -1.
int64_t FindLabelSlot(const Directory& root) {
    for (uint32_t slot = 0; slot < root.SlotCount(); ++slot) {
        const uint8_t* bytes = root.Slot(slot);
        if (bytes[0] == kEndOfDirectory) {
            break;
        }
        if (IsLabelEntry(bytes)) {
            return slot;
        }
    }
    return -1;
}

// A label entry: the name, the attribute, the write stamp; no cluster, no size.
void BuildLabelEntry(const uint8_t* label, int fatType, uint8_t* entry) {
    ShortEntry fields;
    std::memcpy(fields.name.data(), label, kLabelSize);
    if (fields.name[0] == kDeletedEntry) {
        fields.name[0] = kEscapedE5;
    }
    fields.attributes = kAttrVolumeLabel;
    StampWrite(fields, Now());
    fields.accessDate = 0;
    EncodeShortEntry(fields, fatType, entry);
}

int WriteBootLabel(VolumeCore& core, uint64_t sectorNumber, const uint8_t* label) {
    uint8_t sector[kSectorSize];
    int rc = core.device.ReadSectors(sectorNumber, 1, sector);
    if (rc == 0) {
        std::memcpy(sector + core.geometry.labelOffset, label, kLabelSize);
        rc = core.device.WriteSectors(sectorNumber, 1, sector);
    }
    return rc;
}

}  // namespace

int WriteVolumeLabel(VolumeCore& core, const uint8_t* label) {
    if (const int rc = core.CheckWritable(); rc != 0) {
        return rc;
    }
    const bool remove = std::memcmp(label, "           ", kLabelSize) == 0;
    Directory root;
    int rc = LoadDirectory(core, core.RootCluster(), root);
    if (rc != 0) {
        return rc;
    }
    const int64_t found = FindLabelSlot(root);
    if (found >= 0) {
        uint8_t* entry = root.Slot(static_cast<uint32_t>(found));
        if (remove) {
            entry[0] = kDeletedEntry;
        } else {
            BuildLabelEntry(label, core.geometry.fatType, entry);
        }
        rc = WriteSlot(core, root, static_cast<uint32_t>(found));
    } else if (!remove) {
        uint8_t entry[kEntrySize];
        BuildLabelEntry(label, core.geometry.fatType, entry);
        uint32_t slot = 0;
        rc = AddRawEntry(core, root, entry, slot);
    }
    if (rc != 0 || core.geometry.labelOffset == 0) {
        return rc;
    }
    const auto* bootLabel = remove ? reinterpret_cast<const uint8_t*>(kNoLabel) : label;
    rc = WriteBootLabel(core, 0, bootLabel);
    if (rc == 0 && core.geometry.backupBootSector != 0) {
        rc = WriteBootLabel(core, core.geometry.backupBootSector, bootLabel);
    }
    return rc;
}

int SetVolumeLabel(BlockDevice& device, const uint8_t* label) {
    VolumeGeometry geometry;
    int rc = ReadBootSector(device, geometry);
    if (rc != 0) {
        return rc;
    }
    VolumeCore core(device, geometry, device.ReadOnly());
    rc = WriteVolumeLabel(core, label);
    return rc == 0 ? core.device.Flush() : rc;
}

int ReadVolumeLabel(VolumeCore& core, uint8_t* label) {
    std::memcpy(label, core.geometry.label, kLabelSize);
    Directory root;
    const int rc = LoadDirectory(core, core.RootCluster(), root);
    if (rc != 0) {
        return rc;
    }
    // The entry, where other systems set the label, wins over the boot sector.
    if (const int64_t slot = FindLabelSlot(root); slot >= 0) {
        std::memcpy(label, root.Slot(static_cast<uint32_t>(slot)), kLabelSize);
        if (label[0] == kEscapedE5) {
            label[0] = kDeletedEntry;
        }
    }
    return 0;
}

}  // namespace quvo::fat
