#include "fat/Engine.h"

#include <sys/stat.h>

#include <cerrno>

#include "fat/FatTime.h"
#include "fat/Utf.h"

namespace quvo::fat {
namespace {

uint64_t NodeId(uint32_t directory, uint32_t slot) {
    return ((static_cast<uint64_t>(directory) << 16) | slot) + 2;  // 1 is the root
}

FileAttributes FromEntry(const ShortEntry& entry, uint64_t allocatedBytes, bool readOnlyMount) {
    FileAttributes attributes;
    attributes.directory = entry.IsDirectory();
    attributes.mode = attributes.directory ? (S_IFDIR | 0755) : (S_IFREG | 0644);
    if (readOnlyMount || (entry.attributes & kAttrReadOnly) != 0) {
        attributes.mode &= ~static_cast<uint32_t>(0222);
    }
    attributes.size = attributes.directory ? allocatedBytes : entry.size;
    attributes.allocatedBytes = allocatedBytes;
    attributes.fatAttributes = entry.attributes;
    attributes.accessTime = FromFatTime(entry.accessDate, 0, 0);
    attributes.modifyTime = FromFatTime(entry.writeDate, entry.writeTime, 0);
    attributes.createTime = FromFatTime(entry.createDate, entry.createTime, entry.createTenths);
    return attributes;
}

// A path's components as UTF-16 names.
int SplitPath(std::string_view path, std::vector<std::u16string>& components) {
    components.clear();
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty()) {
            continue;
        }
        if (part == "." || part == "..") {
            return -EINVAL;
        }
        std::u16string name;
        if (!Utf8ToUtf16(part, name)) {
            return -EINVAL;
        }
        if (name.size() > kMaxLongName) {
            return -ENAMETOOLONG;
        }
        components.push_back(std::move(name));
    }
    return 0;
}

}  // namespace

int Engine::Resolve(std::string_view path, PathLookup& lookup) {
    std::vector<std::u16string> components;
    int rc = SplitPath(path, components);
    if (rc != 0) {
        return rc;
    }
    lookup = PathLookup{};
    if (components.empty()) {
        lookup.isRoot = true;
        return 0;
    }
    uint32_t directory = m_core.RootCluster();
    for (size_t i = 0; i < components.size(); ++i) {
        lookup.directories.push_back(directory);
        rc = LoadParsedDirectory(m_core, directory, lookup.parsed);
        if (rc != 0) {
            return rc;
        }
        const DirRecord* record = FindRecord(lookup.Records(), components[i]);
        if (i + 1 == components.size()) {
            lookup.found = record;
            lookup.leaf = std::move(components[i]);
            return 0;
        }
        if (record == nullptr) {
            return -ENOENT;
        }
        if (!record->entry.IsDirectory()) {
            return -ENOTDIR;
        }
        rc = SubdirectoryCluster(m_core, *record, directory);
        if (rc != 0) {
            return rc;
        }
    }
    return 0;
}

FileAttributes Engine::RootAttributes() const {
    FileAttributes attributes;
    attributes.nodeId = 1;
    attributes.directory = true;
    attributes.mode = S_IFDIR | (m_core.device.ReadOnly() ? 0555 : 0755);
    attributes.fatAttributes = kAttrDirectory;
    return attributes;
}

FileAttributes Engine::NodeAttributes(const FileNode& node) const {
    FileAttributes attributes = FromEntry(
        node.entry, static_cast<uint64_t>(node.clusters.size()) * m_core.geometry.clusterBytes,
        m_core.device.ReadOnly());
    attributes.nodeId = NodeId(node.place.directory, node.place.slot);
    return attributes;
}

FileAttributes Engine::Attributes(uint32_t directory, const DirRecord& record) {
    if (const auto node = OpenNodeAt({directory, record.shortSlot})) {
        return NodeAttributes(*node);
    }
    const uint32_t clusterBytes = m_core.geometry.clusterBytes;
    uint64_t allocated =
        (static_cast<uint64_t>(record.entry.size) + clusterBytes - 1) / clusterBytes * clusterBytes;
    if (record.entry.IsDirectory()) {
        std::vector<uint32_t> chain;
        const bool sound = m_core.fat.ReadChain(record.entry.firstCluster,
                                                m_core.DirectoryClusterLimit(), chain) == 0;
        allocated = sound ? static_cast<uint64_t>(chain.size()) * clusterBytes : 0;
    }
    FileAttributes attributes = FromEntry(record.entry, allocated, m_core.device.ReadOnly());
    attributes.nodeId = NodeId(directory, record.shortSlot);
    return attributes;
}

int Engine::GetAttributes(std::string_view path, FileAttributes& attributes) {
    PathLookup lookup;
    const int rc = Resolve(path, lookup);
    if (rc != 0) {
        return rc;
    }
    if (lookup.isRoot) {
        attributes = RootAttributes();
        return 0;
    }
    if (lookup.found == nullptr) {
        return -ENOENT;
    }
    attributes = Attributes(lookup.ParentCluster(), *lookup.found);
    return 0;
}

int Engine::GetHandleAttributes(FileHandle handle, FileAttributes& attributes) {
    std::shared_ptr<FileNode> node;
    const int rc = Handle(handle, node);
    if (rc == 0) {
        attributes = NodeAttributes(*node);
    }
    return rc;
}

int Engine::ReadDirectory(std::string_view path, std::vector<DirectoryEntry>& entries) {
    PathLookup lookup;
    int rc = Resolve(path, lookup);
    if (rc != 0) {
        return rc;
    }
    uint32_t cluster = m_core.RootCluster();
    if (!lookup.isRoot) {
        if (lookup.found == nullptr) {
            return -ENOENT;
        }
        if (!lookup.found->entry.IsDirectory()) {
            return -ENOTDIR;
        }
        rc = SubdirectoryCluster(m_core, *lookup.found, cluster);
        if (rc != 0) {
            return rc;
        }
    }
    std::shared_ptr<const ParsedDirectory> directory;
    rc = LoadParsedDirectory(m_core, cluster, directory);
    if (rc != 0) {
        return rc;
    }
    entries.clear();
    for (const DirRecord& record : directory->records) {
        entries.push_back({Utf16ToUtf8(record.name), Attributes(cluster, record)});
    }
    return 0;
}

int Engine::SetTimes(std::string_view path, const timespec* accessTime,
                     const timespec* modifyTime) {
    PathLookup lookup;
    int rc = Resolve(path, lookup);
    if (rc != 0) {
        return rc;
    }
    if (lookup.isRoot) {
        return 0;
    }
    if (lookup.found == nullptr) {
        return -ENOENT;
    }
    rc = m_core.CheckWritable();
    if (rc != 0) {
        return rc;
    }
    const timespec now = Now();
    auto chosen = [&now](const timespec* requested, timespec& moment) {
        if (requested == nullptr || requested->tv_nsec == UTIME_OMIT) {
            return false;
        }
        moment = requested->tv_nsec == UTIME_NOW ? now : *requested;
        return true;
    };
    auto apply = [&](ShortEntry& entry) {
        timespec moment{};
        if (chosen(accessTime, moment)) {
            entry.accessDate = ToFatTime(moment).date;
        }
        if (chosen(modifyTime, moment)) {
            const FatTimestamp stamp = ToFatTime(moment);
            entry.writeDate = stamp.date;
            entry.writeTime = stamp.time;
        }
    };
    const EntryPlace place{lookup.ParentCluster(), lookup.found->shortSlot};
    if (const auto node = OpenNodeAt(place)) {
        apply(node->entry);
        return WriteNodeEntry(*node);
    }
    ShortEntry entry = lookup.found->entry;
    apply(entry);
    return PatchEntry(m_core, SlotSector(m_core, lookup.Parent(), place.slot),
                      (place.slot % (kSectorSize / kEntrySize)) * kEntrySize, entry);
}

}  // namespace quvo::fat
