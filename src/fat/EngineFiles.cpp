#include "fat/Engine.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "fat/FatTime.h"
#include "fat/FileData.h"

namespace quvo::fat {
namespace {

constexpr uint32_t kSlotsPerSector = kSectorSize / kEntrySize;

bool Writes(int flags) {
    return (flags & O_ACCMODE) != O_RDONLY;
}

uint64_t ClustersFor(uint64_t bytes, uint32_t clusterBytes) {
    return (bytes + clusterBytes - 1) / clusterBytes;
}

}  // namespace

std::shared_ptr<FileNode> Engine::OpenNodeAt(const EntryPlace& place) const {
    const auto found = m_nodes.find(place);
    return found != m_nodes.end() ? found->second : nullptr;
}

void Engine::Unlinked(const EntryPlace& place) {
    const auto found = m_nodes.find(place);
    if (found != m_nodes.end()) {
        found->second->linked = false;
        found->second->entryDirty = false;
        m_nodes.erase(found);
    }
}

int Engine::Handle(FileHandle handle, std::shared_ptr<FileNode>& node, int* flags) {
    const auto found = m_handles.find(handle);
    if (found == m_handles.end()) {
        return -EBADF;
    }
    node = found->second.node;
    if (flags != nullptr) {
        *flags = found->second.flags;
    }
    return 0;
}

int Engine::AddHandle(std::shared_ptr<FileNode> node, int flags, FileHandle& handle) {
    if (node->handles++ == 0 && node->linked) {
        m_nodes[node->place] = node;
    }
    handle = m_nextHandle++;
    m_handles[handle] = OpenHandle{std::move(node), flags};
    return 0;
}

int Engine::NodeFor(const PathLookup& lookup, std::shared_ptr<FileNode>& node) {
    const EntryPlace place{lookup.ParentCluster(), lookup.found->shortSlot};
    node = OpenNodeAt(place);
    if (node) {
        return 0;
    }
    auto fresh = std::make_shared<FileNode>();
    fresh->place = place;
    fresh->entrySector = SlotSector(m_core, lookup.Parent(), place.slot);
    fresh->entry = lookup.found->entry;
    const uint32_t first = fresh->entry.firstCluster;
    if (first != 0) {
        const int rc = m_core.fat.ReadChain(first, m_core.FileClusterLimit(), fresh->clusters);
        if (rc != 0) {
            return rc;
        }
    }
    // A chain too short for the size would leave part of the file nowhere.
    if (ClustersFor(fresh->entry.size, m_core.geometry.clusterBytes) > fresh->clusters.size()) {
        return -EIO;
    }
    node = std::move(fresh);
    return 0;
}

int Engine::WriteNodeEntry(FileNode& node) {
    if (!node.linked) {
        return 0;
    }
    const int rc = PatchEntry(m_core, node.entrySector,
                              (node.place.slot % kSlotsPerSector) * kEntrySize, node.entry);
    if (rc == 0) {
        node.entryDirty = false;
    }
    return rc;
}

int Engine::FreeChain(uint32_t firstCluster, uint32_t limit) {
    if (firstCluster == 0) {
        return 0;
    }
    std::vector<uint32_t> chain;
    if (m_core.fat.ReadChain(firstCluster, limit, chain) != 0) {
        // A damaged chain may run into clusters other files own: left alone, it is at worst
        // lost space for a checker to reclaim.
        return 0;
    }
    int rc = m_core.fat.FreeClusters(chain);
    if (rc == 0) {
        rc = m_core.CommitFat();
    }
    return rc;
}

int Engine::Open(std::string_view path, int flags, FileHandle& handle) {
    PathLookup lookup;
    const int rc = Resolve(path, lookup);
    if (rc != 0) {
        return rc;
    }
    if (lookup.isRoot) {
        return -EISDIR;
    }
    if (lookup.found == nullptr) {
        return -ENOENT;
    }
    return OpenFound(lookup, flags, handle);
}

int Engine::OpenFound(const PathLookup& lookup, int flags, FileHandle& handle) {
    if (lookup.found->entry.IsDirectory()) {
        return -EISDIR;
    }
    const bool truncate = (flags & O_TRUNC) != 0 && Writes(flags);
    if (Writes(flags)) {
        const int rc = m_core.CheckWritable();
        if (rc != 0) {
            return rc;
        }
        if ((lookup.found->entry.attributes & kAttrReadOnly) != 0) {
            return -EACCES;
        }
    }
    std::shared_ptr<FileNode> node;
    int rc = NodeFor(lookup, node);
    if (rc != 0) {
        return rc;
    }
    AddHandle(node, flags, handle);
    if (truncate) {
        rc = Resize(*node, 0);
        if (rc != 0) {
            Release(handle);
            return rc;
        }
    }
    return 0;
}

int Engine::Create(std::string_view path, int flags, FileHandle& handle) {
    PathLookup lookup;
    int rc = Resolve(path, lookup);
    if (rc != 0) {
        return rc;
    }
    if (lookup.isRoot) {
        return (flags & O_EXCL) != 0 ? -EEXIST : -EISDIR;
    }
    if (lookup.found != nullptr) {
        return (flags & O_EXCL) != 0 ? -EEXIST : OpenFound(lookup, flags, handle);
    }
    rc = m_core.CheckWritable();
    if (rc == 0) {
        rc = CheckLongName(lookup.leaf);
    }
    if (rc != 0) {
        return rc;
    }
    auto node = std::make_shared<FileNode>();
    node->entry.attributes = kAttrArchive;
    StampAll(node->entry, Now());
    rc = AddEntry(m_core, lookup.ChangeParent(), lookup.Records(), lookup.leaf, node->entry,
                  node->place.slot);
    if (rc != 0) {
        return rc;
    }
    node->place.directory = lookup.ParentCluster();
    node->entrySector = SlotSector(m_core, lookup.Parent(), node->place.slot);
    return AddHandle(std::move(node), flags, handle);
}

int64_t Engine::Read(FileHandle handle, uint64_t offset, void* buffer, size_t size) {
    std::shared_ptr<FileNode> node;
    int flags = 0;
    int rc = Handle(handle, node, &flags);
    if (rc != 0) {
        return rc;
    }
    if ((flags & O_ACCMODE) == O_WRONLY) {
        return -EBADF;
    }
    if (offset >= node->entry.size) {
        return 0;
    }
    const auto count = static_cast<size_t>(std::min<uint64_t>(size, node->entry.size - offset));
    rc = ReadFileData(m_core, node->clusters, offset, count, static_cast<uint8_t*>(buffer));
    if (rc != 0) {
        return rc;
    }
    // The access date is a day's resolution: recorded with the next entry write, at most
    // once a day per file.
    if (node->linked && m_core.CheckWritable() == 0) {
        const uint16_t today = ToFatTime(Now()).date;
        if (node->entry.accessDate != today) {
            node->entry.accessDate = today;
            node->entryDirty = true;
        }
    }
    return static_cast<int64_t>(count);
}

int64_t Engine::Write(FileHandle handle, uint64_t offset, const void* buffer, size_t size) {
    std::shared_ptr<FileNode> node;
    int flags = 0;
    int rc = Handle(handle, node, &flags);
    if (rc != 0) {
        return rc;
    }
    if (!Writes(flags)) {
        return -EBADF;
    }
    rc = m_core.CheckWritable();
    if (rc != 0) {
        return rc;
    }
    FileNode& file = *node;
    if ((flags & O_APPEND) != 0) {
        offset = file.entry.size;
    }
    if (offset >= kMaxFileSize) {
        return -EFBIG;
    }
    size = static_cast<size_t>(std::min<uint64_t>(size, kMaxFileSize - offset));
    if (size == 0) {
        return 0;
    }
    const uint32_t clusterBytes = m_core.geometry.clusterBytes;
    const uint64_t oldSize = file.entry.size;
    uint64_t end = offset + size;
    const uint64_t have = file.clusters.size();
    const uint64_t need = ClustersFor(end, clusterBytes);
    std::vector<uint32_t> added;
    if (need > have) {
        rc = m_core.fat.FindFree(static_cast<uint32_t>(need - have), added);
        if (rc != 0) {
            return rc;
        }
        if (added.size() < need - have) {
            // Only part fits: write that part, as a disk that fills up does.
            const uint64_t capacity = (have + added.size()) * clusterBytes;
            if (capacity <= offset) {
                return -ENOSPC;
            }
            end = capacity;
            size = static_cast<size_t>(end - offset);
        }
    }
    // The new clusters join the node's list at once (a copy of the list on every write made
    // appending to a large file quadratic) and leave it again if the write fails.
    const uint32_t previous = file.clusters.empty() ? 0 : file.clusters.back();
    file.clusters.insert(file.clusters.end(), added.begin(), added.end());
    // Data first, into clusters no chain claims yet.
    if (offset > oldSize) {
        rc = WriteFileData(m_core, file.clusters, oldSize, static_cast<size_t>(offset - oldSize),
                           nullptr);
    }
    if (rc == 0) {
        rc =
            WriteFileData(m_core, file.clusters, offset, size, static_cast<const uint8_t*>(buffer));
    }
    // Then the chain, in both FATs.
    if (rc == 0 && !added.empty()) {
        rc = m_core.fat.LinkChain(previous, added);
        if (rc == 0) {
            rc = m_core.CommitFat();
        }
    }
    if (rc != 0) {
        file.clusters.resize(have);
        return rc;
    }
    if (have == 0 && !file.clusters.empty()) {
        file.entry.firstCluster = file.clusters.front();
    }
    file.entry.size = static_cast<uint32_t>(std::max(oldSize, end));
    file.entry.attributes |= kAttrArchive;
    StampWrite(file.entry, Now());
    // Then the entry: at once when the chain grew, so that it never lags far behind it;
    // otherwise with the next flush.
    file.entryDirty = true;
    if (!added.empty()) {
        rc = WriteNodeEntry(file);
    }
    return rc != 0 ? rc : static_cast<int64_t>(size);
}

int Engine::Resize(FileNode& file, uint64_t size) {
    int rc = m_core.CheckWritable();
    if (rc != 0) {
        return rc;
    }
    if (size > kMaxFileSize) {
        return -EFBIG;
    }
    const uint32_t clusterBytes = m_core.geometry.clusterBytes;
    const uint64_t oldSize = file.entry.size;
    const uint64_t need = ClustersFor(size, clusterBytes);
    StampWrite(file.entry, Now());
    file.entry.attributes |= kAttrArchive;
    if (size > oldSize) {
        std::vector<uint32_t> added;
        if (need > file.clusters.size()) {
            rc = m_core.fat.FindFree(static_cast<uint32_t>(need - file.clusters.size()), added);
            if (rc != 0) {
                return rc;
            }
            if (added.size() < need - file.clusters.size()) {
                return -ENOSPC;
            }
        }
        std::vector<uint32_t> clusters = file.clusters;
        clusters.insert(clusters.end(), added.begin(), added.end());
        rc = WriteFileData(m_core, clusters, oldSize, static_cast<size_t>(size - oldSize), nullptr);
        if (rc == 0 && !added.empty()) {
            rc = m_core.fat.LinkChain(file.clusters.empty() ? 0 : file.clusters.back(), added);
            if (rc == 0) {
                rc = m_core.CommitFat();
            }
        }
        if (rc != 0) {
            return rc;
        }
        if (file.clusters.empty() && !clusters.empty()) {
            file.entry.firstCluster = clusters.front();
        }
        file.clusters = std::move(clusters);
        file.entry.size = static_cast<uint32_t>(size);
        return WriteNodeEntry(file);
    }
    // Shrinking: the entry first, then the clusters it no longer needs.
    file.entry.size = static_cast<uint32_t>(size);
    if (need == 0) {
        file.entry.firstCluster = 0;
    }
    rc = WriteNodeEntry(file);
    if (rc != 0 || need >= file.clusters.size()) {
        return rc;
    }
    const std::vector<uint32_t> tail(file.clusters.begin() + static_cast<ptrdiff_t>(need),
                                     file.clusters.end());
    if (need > 0) {
        rc = m_core.fat.Set(file.clusters[need - 1], m_core.fat.EndOfChain());
    }
    if (rc == 0) {
        rc = m_core.fat.FreeClusters(tail);
    }
    if (rc == 0) {
        rc = m_core.CommitFat();
    }
    if (rc == 0) {
        file.clusters.resize(need);
    }
    return rc;
}

int Engine::Truncate(std::string_view path, uint64_t size) {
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
    if ((lookup.found->entry.attributes & kAttrReadOnly) != 0) {
        return -EACCES;
    }
    std::shared_ptr<FileNode> node;
    rc = NodeFor(lookup, node);
    return rc != 0 ? rc : Resize(*node, size);
}

int Engine::TruncateHandle(FileHandle handle, uint64_t size) {
    std::shared_ptr<FileNode> node;
    int flags = 0;
    const int rc = Handle(handle, node, &flags);
    if (rc != 0) {
        return rc;
    }
    return Writes(flags) ? Resize(*node, size) : -EBADF;
}

int Engine::Flush(FileHandle handle) {
    std::shared_ptr<FileNode> node;
    int rc = Handle(handle, node);
    if (rc == 0 && node->entryDirty) {
        rc = WriteNodeEntry(*node);
    }
    return rc;
}

int Engine::Fsync(FileHandle handle) {
    int rc = Flush(handle);
    if (rc == 0 && !m_core.device.ReadOnly()) {
        rc = m_core.device.Flush();
    }
    return rc;
}

int Engine::Release(FileHandle handle) {
    const auto found = m_handles.find(handle);
    if (found == m_handles.end()) {
        return -EBADF;
    }
    const std::shared_ptr<FileNode> node = found->second.node;
    m_handles.erase(found);
    int rc = node->entryDirty ? WriteNodeEntry(*node) : 0;
    if (--node->handles > 0) {
        return rc;
    }
    if (node->linked) {
        m_nodes.erase(node->place);
        return rc;
    }
    // The last handle on a removed file: its clusters are free now.
    if (!node->clusters.empty()) {
        int freed = m_core.fat.FreeClusters(node->clusters);
        if (freed == 0) {
            freed = m_core.CommitFat();
        }
        rc = rc != 0 ? rc : freed;
    }
    return rc;
}

}  // namespace quvo::fat
