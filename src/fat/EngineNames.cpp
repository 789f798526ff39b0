#include "fat/Engine.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "fat/FatTime.h"

namespace quvo::fat {
namespace {

// The first cluster of a new directory: "." and ".." in front, zeros after.
std::vector<uint8_t> NewDirectoryCluster(const VolumeCore& core, const ShortEntry& self,
                                         uint32_t parent) {
    std::vector<uint8_t> bytes(core.geometry.clusterBytes, 0);
    ShortEntry dot = self;
    dot.name.fill(' ');
    dot.name[0] = '.';
    EncodeShortEntry(dot, core.geometry.fatType, bytes.data());
    ShortEntry dotDot = dot;
    dotDot.name[1] = '.';
    // ".." names the root with 0, also on FAT32.
    dotDot.firstCluster = parent == core.RootCluster() ? 0 : parent;
    EncodeShortEntry(dotDot, core.geometry.fatType, bytes.data() + kEntrySize);
    return bytes;
}

bool IsEmptyDirectory(VolumeCore& core, uint32_t cluster, int& rc) {
    Directory directory;
    rc = LoadDirectory(core, cluster, directory);
    return rc == 0 && ParseDirectory(core, directory).empty();
}

}  // namespace

int Engine::Unlink(std::string_view path) {
    PathLookup lookup;
    int rc = Resolve(path, lookup);
    if (rc != 0) {
        return rc;
    }
    if (lookup.isRoot || (lookup.found != nullptr && lookup.found->entry.IsDirectory())) {
        return -EISDIR;
    }
    if (lookup.found == nullptr) {
        return -ENOENT;
    }
    rc = m_core.CheckWritable();
    if (rc != 0) {
        return rc;
    }
    const DirRecord record = *lookup.found;
    const EntryPlace place{lookup.ParentCluster(), record.shortSlot};
    rc = RemoveEntry(m_core, lookup.ChangeParent(), record);
    if (rc != 0) {
        return rc;
    }
    if (OpenNodeAt(place)) {
        Unlinked(place);  // freed with its last handle
        return 0;
    }
    return FreeChain(record.entry.firstCluster, m_core.FileClusterLimit());
}

int Engine::MakeDirectory(std::string_view path) {
    PathLookup lookup;
    int rc = Resolve(path, lookup);
    if (rc != 0) {
        return rc;
    }
    if (lookup.isRoot || lookup.found != nullptr) {
        return -EEXIST;
    }
    rc = m_core.CheckWritable();
    if (rc == 0) {
        rc = CheckLongName(lookup.leaf);
    }
    if (rc != 0) {
        return rc;
    }
    std::vector<uint32_t> cluster;
    rc = m_core.fat.FindFree(1, cluster);
    if (rc != 0) {
        return rc;
    }
    if (cluster.empty()) {
        return -ENOSPC;
    }
    ShortEntry entry;
    entry.attributes = kAttrDirectory;
    entry.firstCluster = cluster[0];
    StampAll(entry, Now());
    // The directory's cluster and chain exist before the entry that names them.
    const std::vector<uint8_t> bytes = NewDirectoryCluster(m_core, entry, lookup.ParentCluster());
    rc = m_core.device.WriteSectors(m_core.geometry.ClusterSector(cluster[0]),
                                    m_core.geometry.sectorsPerCluster, bytes.data());
    if (rc == 0) {
        rc = m_core.fat.LinkChain(0, cluster);
    }
    if (rc == 0) {
        rc = m_core.CommitFat();
    }
    if (rc != 0) {
        return rc;
    }
    uint32_t slot = 0;
    rc = AddEntry(m_core, lookup.ChangeParent(), lookup.Records(), lookup.leaf, entry, slot);
    if (rc != 0 && m_core.device.Failure() == 0) {
        // No room for the entry: give the cluster back.
        if (m_core.fat.FreeClusters(cluster) == 0) {
            m_core.CommitFat();
        }
    }
    return rc;
}

int Engine::RemoveDirectory(std::string_view path) {
    PathLookup lookup;
    int rc = Resolve(path, lookup);
    if (rc != 0) {
        return rc;
    }
    if (lookup.isRoot) {
        return -EBUSY;
    }
    if (lookup.found == nullptr) {
        return -ENOENT;
    }
    if (!lookup.found->entry.IsDirectory()) {
        return -ENOTDIR;
    }
    rc = m_core.CheckWritable();
    if (rc != 0) {
        return rc;
    }
    uint32_t cluster = 0;
    rc = SubdirectoryCluster(m_core, *lookup.found, cluster);
    if (rc != 0) {
        return rc;
    }
    if (!IsEmptyDirectory(m_core, cluster, rc)) {
        return rc != 0 ? rc : -ENOTEMPTY;
    }
    rc = RemoveEntry(m_core, lookup.ChangeParent(), *lookup.found);
    if (rc == 0) {
        rc = FreeChain(cluster, m_core.DirectoryClusterLimit());
    }
    return rc;
}

int Engine::Rename(std::string_view from, std::string_view to, unsigned flags) {
    if ((flags & ~kRenameNoReplace) != 0) {
        return -EINVAL;
    }
    PathLookup source;
    PathLookup target;
    int rc = Resolve(from, source);
    if (rc == 0) {
        rc = Resolve(to, target);
    }
    if (rc != 0) {
        return rc;
    }
    if (source.isRoot || target.isRoot) {
        return -EBUSY;
    }
    if (source.found == nullptr) {
        return -ENOENT;
    }
    rc = m_core.CheckWritable();
    if (rc == 0) {
        rc = CheckLongName(target.leaf);
    }
    if (rc != 0) {
        return rc;
    }
    const DirRecord moved = *source.found;
    const bool movesDirectory = moved.entry.IsDirectory();
    uint32_t movedCluster = 0;
    if (movesDirectory) {
        rc = SubdirectoryCluster(m_core, moved, movedCluster);
        if (rc != 0) {
            return rc;
        }
        // The target's parent, or one above it, is the directory itself.
        if (std::find(target.directories.begin(), target.directories.end(), movedCluster) !=
            target.directories.end()) {
            return -EINVAL;
        }
    }
    const EntryPlace fromPlace{source.ParentCluster(), moved.shortSlot};
    const bool sameEntry = target.found != nullptr &&
                           target.ParentCluster() == fromPlace.directory &&
                           target.found->shortSlot == fromPlace.slot;
    if (sameEntry && target.found->name == target.leaf) {
        return 0;
    }
    std::optional<DirRecord> replaced;
    if (target.found != nullptr && !sameEntry) {
        if ((flags & kRenameNoReplace) != 0) {
            return -EEXIST;
        }
        const bool targetIsDirectory = target.found->entry.IsDirectory();
        if (movesDirectory != targetIsDirectory) {
            return movesDirectory ? -ENOTDIR : -EISDIR;
        }
        if (targetIsDirectory) {
            uint32_t targetCluster = 0;
            rc = SubdirectoryCluster(m_core, *target.found, targetCluster);
            if (rc == 0 && !IsEmptyDirectory(m_core, targetCluster, rc)) {
                rc = rc != 0 ? rc : -ENOTEMPTY;
            }
            if (rc != 0) {
                return rc;
            }
        }
        replaced = *target.found;
    }

    // Room for the new entry first, so that removing the old one cannot strand the file.
    rc = ReserveEntry(m_core, target.ChangeParent(), target.leaf);
    if (rc != 0) {
        return rc;
    }
    bool replacedOpen = false;
    if (replaced) {
        rc = RemoveEntry(m_core, target.ChangeParent(), *replaced);
        if (rc != 0) {
            return rc;
        }
        const EntryPlace replacedPlace{target.ParentCluster(), replaced->shortSlot};
        replacedOpen = OpenNodeAt(replacedPlace) != nullptr;
        Unlinked(replacedPlace);  // an open file keeps its clusters until its last release
    }
    // The old entry goes before the new one is written: an interruption in between loses
    // the clusters, but never leaves two entries sharing them.
    rc = RemoveEntry(m_core, source.ChangeParent(), moved);
    if (rc != 0) {
        return rc;
    }
    const std::shared_ptr<FileNode> node = OpenNodeAt(fromPlace);
    ShortEntry entry = node ? node->entry : moved.entry;
    Directory destination;
    rc = LoadDirectory(m_core, target.ParentCluster(), destination);
    if (rc != 0) {
        return rc;
    }
    uint32_t slot = 0;
    rc = AddEntry(m_core, destination, ParseDirectory(m_core, destination), target.leaf, entry,
                  slot);
    if (rc != 0) {
        return rc;
    }
    if (node) {
        m_nodes.erase(fromPlace);
        node->place = {target.ParentCluster(), slot};
        node->entrySector = SlotSector(m_core, destination, slot);
        node->entry = entry;
        node->entryDirty = false;
        m_nodes[node->place] = node;
    }
    if (movesDirectory && source.ParentCluster() != target.ParentCluster()) {
        // The moved directory's ".." names its new parent.
        uint8_t sector[kSectorSize];
        const uint64_t where = m_core.geometry.ClusterSector(movedCluster);
        rc = m_core.device.ReadSectors(where, 1, sector);
        if (rc == 0 && sector[kEntrySize] == '.' && sector[kEntrySize + 1] == '.') {
            ShortEntry dotDot = DecodeShortEntry(sector + kEntrySize, m_core.geometry.fatType);
            const uint32_t parent = target.ParentCluster();
            dotDot.firstCluster = parent == m_core.RootCluster() ? 0 : parent;
            EncodeShortEntry(dotDot, m_core.geometry.fatType, sector + kEntrySize);
            rc = m_core.device.WriteSectors(where, 1, sector);
        }
        if (rc != 0) {
            return rc;
        }
    }
    if (replaced && !replacedOpen) {
        // Freed last: until here an interruption leaves its clusters lost, not reused.
        return FreeChain(replaced->entry.firstCluster, replaced->entry.IsDirectory()
                                                           ? m_core.DirectoryClusterLimit()
                                                           : m_core.FileClusterLimit());
    }
    return 0;
}

}  // namespace quvo::fat
