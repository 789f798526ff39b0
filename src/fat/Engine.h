#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fat/Directory.h"
#include "fat/FatTypes.h"
#include "fat/VolumeCore.h"

// The work behind FatVolume's calls, without the lock: FatVolume holds it and calls in with
// its lock held, so nothing here is thread-safe. Results as in FatVolume.h.
namespace quvo::fat {

// Where a short entry lies: its directory's first cluster (0: the fixed root) and its slot.
// Directories never move their clusters, so a place only changes when the entry does.
struct EntryPlace {
    uint32_t directory = 0;
    uint32_t slot = 0;
    auto operator<=>(const EntryPlace&) const = default;
};

// An open file, shared by every handle on it.
struct FileNode {
    EntryPlace place;
    uint64_t entrySector = 0;  // the device sector holding the entry, while linked
    bool linked = true;        // false once unlinked or replaced: freed on the last release
    ShortEntry entry;          // as the disk has it or will have it after a flush
    bool entryDirty = false;   // size or times changed in `entry` only
    std::vector<uint32_t> clusters;
    uint32_t handles = 0;
};

// A directory's contents and where a path's last component lies in it.
struct PathLookup {
    bool isRoot = false;
    std::vector<uint32_t> directories;              // first clusters from the root to the parent
    std::shared_ptr<const ParsedDirectory> parsed;  // the parent as it was looked up
    const DirRecord* found = nullptr;               // into `parsed`'s records
    std::u16string leaf;

    // The parent: as looked up, or as a change made it.
    const Directory& Parent() const { return changed ? *changed : parsed->directory; }
    // The parent's own copy for a change to work on; the looked-up one is shared.
    Directory& ChangeParent() {
        if (!changed) {
            changed = parsed->directory;
        }
        return *changed;
    }
    const std::vector<DirRecord>& Records() const { return parsed->records; }
    uint32_t ParentCluster() const { return parsed->directory.firstCluster; }

  private:
    std::optional<Directory> changed;
};

class Engine {
  public:
    static int Mount(BlockDevice& device, const MountOptions& options,
                     std::unique_ptr<Engine>& engine);
    Engine(BlockDevice& device, const VolumeGeometry& geometry, bool readOnly);
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    int Unmount();
    int GetAttributes(std::string_view path, FileAttributes& attributes);
    int GetHandleAttributes(FileHandle handle, FileAttributes& attributes);
    int ReadDirectory(std::string_view path, std::vector<DirectoryEntry>& entries);
    int Open(std::string_view path, int flags, FileHandle& handle);
    int Create(std::string_view path, int flags, FileHandle& handle);
    int64_t Read(FileHandle handle, uint64_t offset, void* buffer, size_t size);
    int64_t Write(FileHandle handle, uint64_t offset, const void* buffer, size_t size);
    int Truncate(std::string_view path, uint64_t size);
    int TruncateHandle(FileHandle handle, uint64_t size);
    int Flush(FileHandle handle);
    int Fsync(FileHandle handle);
    int Release(FileHandle handle);
    int Unlink(std::string_view path);
    int MakeDirectory(std::string_view path);
    int RemoveDirectory(std::string_view path);
    int Rename(std::string_view from, std::string_view to, unsigned flags);
    int SetTimes(std::string_view path, const timespec* accessTime, const timespec* modifyTime);
    int StatFs(VolumeStatistics& statistics);
    int Sync();
    int SetLabel(const uint8_t* label);
    const std::string& Label() const { return m_label; }
    bool WasDirtyAtMount() const { return m_dirtyAtMount; }

  private:
    struct OpenHandle {
        std::shared_ptr<FileNode> node;
        int flags = 0;
    };

    // Paths.
    int Resolve(std::string_view path, PathLookup& lookup);
    FileAttributes Attributes(uint32_t directory, const DirRecord& record);
    FileAttributes RootAttributes() const;
    FileAttributes NodeAttributes(const FileNode& node) const;
    void ReadLabel();
    void KeepLabel(const uint8_t* label);

    // Open files.
    int OpenFound(const PathLookup& lookup, int flags, FileHandle& handle);
    int NodeFor(const PathLookup& lookup, std::shared_ptr<FileNode>& node);
    int Handle(FileHandle handle, std::shared_ptr<FileNode>& node, int* flags = nullptr);
    int WriteNodeEntry(FileNode& node);
    int Resize(FileNode& node, uint64_t size);
    // Frees a removed entry's chain; a damaged chain is left alone as lost space.
    int FreeChain(uint32_t firstCluster, uint32_t limit);
    int FlushNodes();
    std::shared_ptr<FileNode> OpenNodeAt(const EntryPlace& place) const;
    void Unlinked(const EntryPlace& place);
    int AddHandle(std::shared_ptr<FileNode> node, int flags, FileHandle& handle);

    VolumeCore m_core;
    std::map<EntryPlace, std::shared_ptr<FileNode>> m_nodes;  // open, linked files
    std::map<FileHandle, OpenHandle> m_handles;
    FileHandle m_nextHandle = 1;
    std::string m_label;
    bool m_dirtyAtMount = false;
};

}  // namespace quvo::fat
