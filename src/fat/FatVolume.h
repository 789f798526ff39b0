#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "fat/BlockDevice.h"
#include "fat/FatTypes.h"

// A mounted FAT12, FAT16 or FAT32 volume: files and directories by path, with long names
// (UTF-8 here, UTF-16 on disk), case-insensitive and case-preserving.
//
// Every call returns 0 (or a byte count) on success and a negative errno on failure, and
// maps onto one file-system request of a FUSE layer: GetAttributes/getattr,
// ReadDirectory/readdir, Open/open, Create/create, Read/read, Write/write,
// Truncate/truncate, Flush/flush, Fsync/fsync, Release/release, Unlink/unlink,
// MakeDirectory/mkdir, RemoveDirectory/rmdir, Rename/rename, SetTimes/utimens,
// StatFs/statfs, Sync/fsync of the volume, Unmount/destroy. Paths are absolute ("/" is the
// root, "/a/b.txt"); empty components are ignored, "." and ".." are refused (EINVAL).
//
// Thread-safe: one lock serialises all calls. Writes are ordered so that an interruption
// leaves at worst clusters no entry owns: data before the FAT chain that claims it (both
// FATs), the chain before the directory entry; entries are cleared before their chains are
// freed. Damage found on disk (chains that loop, leave the volume or end early, entries
// that point outside it) gives EIO for the file concerned. After a failed write the volume
// refuses every further change with that error.
namespace quvo::fat {

class Engine;

class FatVolume {
  public:
    // Mounts the volume on `device`, which must outlive it. Read-write unless asked or the
    // device is read-only; a read-write mount marks the volume in use (the clean-shutdown
    // bit of FAT entry 1 cleared) until Unmount sets it again. -EINVAL when the boot sector
    // describes no sound FAT volume, the device's error when it cannot be read or marked.
    static int Mount(BlockDevice& device, const MountOptions& options,
                     std::unique_ptr<FatVolume>& volume);
    // Unmounts if Unmount was not called.
    ~FatVolume();
    FatVolume(const FatVolume&) = delete;
    FatVolume& operator=(const FatVolume&) = delete;

    // Writes what is pending (entries of open files, FSInfo on FAT32), marks the volume
    // clean and flushes the device; handles still open are released first. Every later
    // call fails with -EIO. Returns the first error met; the volume is unmounted anyway.
    int Unmount();

    int GetAttributes(std::string_view path, FileAttributes& attributes);
    int GetHandleAttributes(FileHandle handle, FileAttributes& attributes);
    // The entries of a directory, without "." and "..". -ENOTDIR for a file.
    int ReadDirectory(std::string_view path, std::vector<DirectoryEntry>& entries);

    // `flags` as for open(2): the access mode, O_TRUNC, O_APPEND (O_CREAT and O_EXCL only
    // with Create). -EISDIR for a directory, -EACCES for writing a read-only file, -EROFS
    // for writing on a read-only mount.
    int Open(std::string_view path, int flags, FileHandle& handle);
    // Opens the file, creating it empty when it does not exist (-EEXIST with O_EXCL when it
    // does). -EINVAL for a name FAT cannot hold, -ENAMETOOLONG past 255 UTF-16 units, -ENOSPC
    // when the directory or the volume is full.
    int Create(std::string_view path, int flags, FileHandle& handle);
    // Up to `size` bytes at `offset`: the count read (0 at or past the end) or a negative
    // errno (-EBADF for a handle opened write-only).
    int64_t Read(FileHandle handle, uint64_t offset, void* buffer, size_t size);
    // The count written or a negative errno. A write past the end fills the gap with zeros.
    // When the volume has room for only part of it, the part that fits is written and
    // counted; -ENOSPC when nothing fits; -EFBIG at or past 4 GiB - 1.
    int64_t Write(FileHandle handle, uint64_t offset, const void* buffer, size_t size);
    // Sets the size, filling with zeros when it grows (-ENOSPC, unchanged, when it cannot).
    int Truncate(std::string_view path, uint64_t size);
    int TruncateHandle(FileHandle handle, uint64_t size);
    // Writes the file's pending entry changes (size, times).
    int Flush(FileHandle handle);
    // Flush, then the device's.
    int Fsync(FileHandle handle);
    // Closes the handle; the last one of a removed file frees its clusters.
    int Release(FileHandle handle);

    // Removes a file; its clusters stay until the last handle on it is released.
    int Unlink(std::string_view path);
    // Creates an empty directory with its "." and ".." entries.
    int MakeDirectory(std::string_view path);
    // -ENOTEMPTY unless the directory is empty, -EBUSY for the root.
    int RemoveDirectory(std::string_view path);
    // Moves within or across directories. A target file is replaced (a directory only by a
    // directory, and only an empty one: -ENOTEMPTY); a directory cannot move into its own
    // subtree (-EINVAL). `flags`: 0 or kRenameNoReplace. Renaming to the same name with
    // other letter case changes the stored case.
    int Rename(std::string_view from, std::string_view to, unsigned flags);
    // As utimensat(2): null leaves a time, UTIME_NOW and UTIME_OMIT in tv_nsec are honoured.
    // The root has no entry and keeps no times.
    int SetTimes(std::string_view path, const timespec* accessTime, const timespec* modifyTime);

    int StatFs(VolumeStatistics& statistics);
    // Everything pending to the device, FSInfo with exact figures on FAT32, then a flush.
    int Sync();

    // Sets the volume label to 11 blank-padded bytes in the code page the caller chose (11
    // blanks remove it), as VolumeLabel.h describes, and flushes the device. Files may be
    // open meanwhile.
    int SetLabel(const uint8_t* label);
    // The label, trailing blanks removed, bytes outside printable ASCII shown as '?': the
    // root directory's label entry, else the boot sector's ("NO NAME" when unset).
    std::string Label() const;
    // Whether the volume was not marked clean when it was mounted.
    bool WasDirtyAtMount() const;

  private:
    explicit FatVolume(std::unique_ptr<Engine> engine);

    mutable std::mutex m_mutex;
    std::unique_ptr<Engine> m_engine;  // guarded by m_mutex; null once unmounted
};

}  // namespace quvo::fat
