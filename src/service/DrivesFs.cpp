#include "service/DrivesFs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "service/BlockViewFs.h"
#include "service/DriveFolder.h"

namespace quvo {

// What a file handle of the folder holds: the drive, alive until the handle is released, and
// the volume's handle.
struct DriveFile {
    std::shared_ptr<MountedDrive> drive;
    fat::FileHandle handle = 0;
};

namespace {

// A path of the folder taken apart: "/S/a/b" is drive S, "/a/b" inside it.
struct DrivePath {
    std::shared_ptr<MountedDrive> drive;
    std::string_view inner;  // "/" for the drive's own folder
};

constexpr double kNameSeconds = 1.0;

DrivesFs& Drives() {
    return *static_cast<DrivesFs*>(fuse_get_context()->private_data);
}

DriveFile& FileOf(const fuse_file_info* info) {
    return *reinterpret_cast<DriveFile*>(static_cast<uintptr_t>(info->fh));
}

DriveFolder& FolderOf(const MountedDrive& drive) {
    return *drive.fileSystem().fatFolder();
}

fat::FatVolume& VolumeOf(const DriveFile& file) {
    return FolderOf(*file.drive).volume();
}

// Paths are null for a node that was removed while open.
bool IsTop(const char* path) {
    return path != nullptr && path[0] == '/' && path[1] == '\0';
}

// 0 with the drive served as a folder, -ENOENT for a letter without one or the top folder.
int Resolve(const char* path, DrivePath& resolved) {
    if (path == nullptr || path[0] != '/' || path[1] < 'A' || path[1] > 'Z' ||
        (path[2] != '\0' && path[2] != '/')) {
        return -ENOENT;
    }
    resolved.drive = Drives().table().Find(path[1] - 'A');
    if (resolved.drive == nullptr || resolved.drive->fileSystem().fatFolder() == nullptr) {
        return -ENOENT;
    }
    resolved.inner = path[2] == '\0' ? std::string_view("/") : std::string_view(path + 2);
    return 0;
}

// An NTFS drive's folder is ntfs-3g's mount point: this file system shows it as an empty
// folder, which the mount covers while ntfs-3g serves it.
bool IsCoveredFolder(const char* path) {
    if (path == nullptr || path[0] != '/' || path[1] < 'A' || path[1] > 'Z' || path[2] != '\0') {
        return false;
    }
    const auto drive = Drives().table().Find(path[1] - 'A');
    return drive != nullptr && drive->fileSystem().CoversFolder();
}

// A drive's own folder cannot be removed, renamed or made; the top folder holds nothing else.
bool IsDriveFolder(const DrivePath& resolved) {
    return resolved.inner == "/";
}

void TopAttributes(struct stat& attributes) {
    attributes = {};
    attributes.st_mode = S_IFDIR | 0700;
    attributes.st_nlink = 2;
    attributes.st_uid = ::geteuid();
    attributes.st_gid = ::getegid();
    attributes.st_mtime = attributes.st_ctime = attributes.st_atime = Drives().startTime();
}

void ToStat(const fat::FileAttributes& from, struct stat& to) {
    to = {};
    to.st_mode = from.mode;
    to.st_nlink = from.directory ? 2 : 1;
    to.st_uid = ::geteuid();
    to.st_gid = ::getegid();
    to.st_size = static_cast<off_t>(from.size);
    to.st_blocks = static_cast<blkcnt_t>(from.allocatedBytes / 512);
    to.st_blksize = 4096;
    to.st_atim = from.accessTime;
    to.st_mtim = from.modifyTime;
    to.st_ctim = from.modifyTime;
}

int OnGetattr(const char* path, struct stat* attributes, fuse_file_info* info) {
    fat::FileAttributes found;
    if (info != nullptr && info->fh != 0) {
        const DriveFile& file = FileOf(info);
        if (const int error = VolumeOf(file).GetHandleAttributes(file.handle, found); error != 0) {
            return error;
        }
        ToStat(found, *attributes);
        return 0;
    }
    if (path != nullptr && (IsTop(path) || IsCoveredFolder(path))) {
        TopAttributes(*attributes);
        return 0;
    }
    DrivePath resolved;
    if (const int error = Resolve(path, resolved); error != 0) {
        return error;
    }
    if (const int error = FolderOf(*resolved.drive).volume().GetAttributes(resolved.inner, found);
        error != 0) {
        return error;
    }
    ToStat(found, *attributes);
    return 0;
}

int OnReaddir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
              fuse_readdir_flags) {
    fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    if (IsTop(path)) {
        for (const auto& drive : Drives().table().Drives()) {
            if (drive->fileSystem().fatFolder() != nullptr || drive->fileSystem().CoversFolder()) {
                const char name[2] = {static_cast<char>('A' + drive->settings().driveNumber), 0};
                fill(buffer, name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
            }
        }
        return 0;
    }
    if (IsCoveredFolder(path)) {
        return 0;
    }
    DrivePath resolved;
    if (const int error = Resolve(path, resolved); error != 0) {
        return error;
    }
    std::vector<fat::DirectoryEntry> entries;
    if (const int error = FolderOf(*resolved.drive).volume().ReadDirectory(resolved.inner, entries);
        error != 0) {
        return error;
    }
    for (const fat::DirectoryEntry& entry : entries) {
        struct stat attributes;
        ToStat(entry.attributes, attributes);
        if (fill(buffer, entry.name.c_str(), &attributes, 0, static_cast<fuse_fill_dir_flags>(0)) !=
            0) {
            return -ENOMEM;  // the library's buffer grows as needed; this is its failure
        }
    }
    return 0;
}

// Open and Create: the handle is counted from before the call, so a dismount that looks in
// between sees the file as open.
int OpenOrCreate(const char* path, fuse_file_info* info, bool create) {
    DrivePath resolved;
    if (const int error = Resolve(path, resolved); error != 0) {
        return error;
    }
    if (IsDriveFolder(resolved)) {
        return -EISDIR;
    }
    auto* file = new (std::nothrow) DriveFile{resolved.drive, 0};
    if (file == nullptr) {
        return -ENOMEM;
    }
    DriveFolder& folder = FolderOf(*resolved.drive);
    folder.FileOpened();
    const int error = create ? folder.volume().Create(resolved.inner, info->flags, file->handle)
                             : folder.volume().Open(resolved.inner, info->flags, file->handle);
    if (error != 0) {
        folder.FileClosed();
        delete file;
        return error;
    }
    Drives().Track(file);
    info->fh = reinterpret_cast<uintptr_t>(file);
    info->direct_io = 1;
    info->keep_cache = 0;
    // A reader's close has nothing to write out: the kernel skips its flush round trip.
    info->noflush = (info->flags & O_ACCMODE) == O_RDONLY;
    return 0;
}

int OnOpen(const char* path, fuse_file_info* info) {
    return OpenOrCreate(path, info, false);
}

int OnCreate(const char* path, mode_t, fuse_file_info* info) {
    return OpenOrCreate(path, info, true);
}

int OnRelease(const char*, fuse_file_info* info) {
    DriveFile* file = &FileOf(info);
    // After a forced dismount the volume has released the handle already.
    VolumeOf(*file).Release(file->handle);
    FolderOf(*file->drive).FileClosed();
    Drives().Untrack(file);
    delete file;
    return 0;
}

int OnRead(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* info) {
    if (offset < 0) {
        return -EINVAL;
    }
    const DriveFile& file = FileOf(info);
    return static_cast<int>(
        VolumeOf(file).Read(file.handle, static_cast<uint64_t>(offset), buffer, size));
}

int OnWrite(const char*, const char* data, size_t size, off_t offset, fuse_file_info* info) {
    if (offset < 0) {
        return -EINVAL;
    }
    const DriveFile& file = FileOf(info);
    return static_cast<int>(
        VolumeOf(file).Write(file.handle, static_cast<uint64_t>(offset), data, size));
}

int OnFlush(const char*, fuse_file_info* info) {
    const DriveFile& file = FileOf(info);
    return VolumeOf(file).Flush(file.handle);
}

int OnFsync(const char*, int, fuse_file_info* info) {
    const DriveFile& file = FileOf(info);
    return VolumeOf(file).Fsync(file.handle);
}

int OnTruncate(const char* path, off_t size, fuse_file_info* info) {
    if (size < 0) {
        return -EINVAL;
    }
    if (info != nullptr && info->fh != 0) {
        const DriveFile& file = FileOf(info);
        return VolumeOf(file).TruncateHandle(file.handle, static_cast<uint64_t>(size));
    }
    DrivePath resolved;
    if (const int error = Resolve(path, resolved); error != 0) {
        return error;
    }
    return FolderOf(*resolved.drive).volume().Truncate(resolved.inner, static_cast<uint64_t>(size));
}

// Requests on a name inside a drive; the top folder and the drives' own folders stay as
// they are.
template <typename Call>
int OnName(const char* path, Call call) {
    DrivePath resolved;
    if (const int error = Resolve(path, resolved); error != 0) {
        return path != nullptr && (IsTop(path) || path[2] == '\0') ? -EPERM : error;
    }
    if (IsDriveFolder(resolved)) {
        return -EPERM;
    }
    return call(FolderOf(*resolved.drive).volume(), resolved.inner);
}

int OnUnlink(const char* path) {
    return OnName(
        path, [](fat::FatVolume& volume, std::string_view inner) { return volume.Unlink(inner); });
}

int OnMkdir(const char* path, mode_t) {
    return OnName(path, [](fat::FatVolume& volume, std::string_view inner) {
        return volume.MakeDirectory(inner);
    });
}

int OnRmdir(const char* path) {
    return OnName(path, [](fat::FatVolume& volume, std::string_view inner) {
        return volume.RemoveDirectory(inner);
    });
}

int OnRename(const char* from, const char* to, unsigned flags) {
    if ((flags & ~static_cast<unsigned>(fat::kRenameNoReplace)) != 0) {
        return -EINVAL;  // exchanging two names is not offered
    }
    DrivePath source;
    DrivePath target;
    if (const int error = Resolve(from, source); error != 0) {
        return error;
    }
    if (const int error = Resolve(to, target); error != 0) {
        return IsTop(to) || to[2] == '\0' ? -EPERM : error;
    }
    if (source.drive != target.drive) {
        return -EXDEV;
    }
    if (IsDriveFolder(source) || IsDriveFolder(target)) {
        return -EPERM;
    }
    return FolderOf(*source.drive).volume().Rename(source.inner, target.inner, flags);
}

int OnUtimens(const char* path, const timespec times[2], fuse_file_info*) {
    DrivePath resolved;
    if (const int error = Resolve(path, resolved); error != 0) {
        return IsTop(path) ? 0 : error;
    }
    return FolderOf(*resolved.drive)
        .volume()
        .SetTimes(resolved.inner, times != nullptr ? &times[0] : nullptr,
                  times != nullptr ? &times[1] : nullptr);
}

int OnChmodOrChown() {
    return -EPERM;  // FAT keeps neither modes nor owners
}

int OnStatfs(const char* path, struct statvfs* statistics) {
    *statistics = {};
    statistics->f_namemax = 255;
    DrivePath resolved;
    if (Resolve(path, resolved) != 0) {
        return 0;  // the top folder holds no space of its own
    }
    fat::VolumeStatistics found;
    if (const int error = FolderOf(*resolved.drive).volume().StatFs(found); error != 0) {
        return error;
    }
    statistics->f_bsize = statistics->f_frsize = found.clusterBytes;
    statistics->f_blocks = found.totalClusters;
    statistics->f_bfree = statistics->f_bavail = found.freeClusters;
    statistics->f_namemax = found.maxNameLength;
    statistics->f_flag = found.readOnly ? ST_RDONLY : 0;
    return 0;
}

void* OnInit(fuse_conn_info* connection, fuse_config* config) {
    connection->want &= ~(FUSE_CAP_SPLICE_READ | FUSE_CAP_SPLICE_WRITE | FUSE_CAP_SPLICE_MOVE);
    // Requests as large as the views': fewer round trips for a file's data.
    connection->max_write = BLOCK_VIEW_MAX_TRANSFER;
    // Every change inside a drive comes through this mount, so the kernel's names and
    // attributes stay true while the drive is mounted; a letter mounted again with other
    // contents is dropped by Forget. The short timeout bounds what a second spelling of a
    // name (FAT ignores case) can show of the first. No negative names: a name unknown in one
    // spelling may be made in another.
    config->entry_timeout = kNameSeconds;
    config->negative_timeout = 0;
    config->attr_timeout = kNameSeconds;
    config->direct_io = 1;
    // The volume keeps the clusters of a removed file until its last handle is released:
    // no hidden renames are needed. Calls on such a file come by handle with no path.
    config->hard_remove = 1;
    return fuse_get_context()->private_data;
}

fuse_operations Operations() {
    fuse_operations operations{};
    operations.init = OnInit;
    operations.getattr = OnGetattr;
    operations.readdir = OnReaddir;
    operations.open = OnOpen;
    operations.create = OnCreate;
    operations.release = OnRelease;
    operations.read = OnRead;
    operations.write = OnWrite;
    operations.flush = OnFlush;
    operations.fsync = OnFsync;
    operations.truncate = OnTruncate;
    operations.unlink = OnUnlink;
    operations.mkdir = OnMkdir;
    operations.rmdir = OnRmdir;
    operations.rename = OnRename;
    operations.utimens = OnUtimens;
    operations.chmod = [](const char*, mode_t, fuse_file_info*) { return OnChmodOrChown(); };
    operations.chown = [](const char*, uid_t, gid_t, fuse_file_info*) { return OnChmodOrChown(); };
    operations.statfs = OnStatfs;
    return operations;
}

}  // namespace

DrivesFs::DrivesFs(MountTable& table) : m_table(table), m_startTime(std::time(nullptr)) {}

void DrivesFs::Stop() {
    if (!m_mount.Stop()) {
        return;  // a thread may still use the handles
    }
    std::lock_guard<std::mutex> guard(m_filesLock);
    for (DriveFile* file : m_files) {
        FolderOf(*file->drive).FileClosed();
        delete file;
    }
    m_files.clear();
}

void DrivesFs::Forget(int driveNumber) {
    m_mount.ForgetTopEntry(std::string(1, static_cast<char>('A' + driveNumber)));
}

void DrivesFs::Track(DriveFile* file) {
    std::lock_guard<std::mutex> guard(m_filesLock);
    m_files.insert(file);
}

void DrivesFs::Untrack(DriveFile* file) {
    std::lock_guard<std::mutex> guard(m_filesLock);
    m_files.erase(file);
}

bool DrivesFs::Start(const std::string& folder, std::string& error) {
    ClearDeadMount(folder);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "Cannot create " + folder + ": " + std::strerror(errno);
        return false;
    }
    struct stat info;
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid()) {
        error = folder + " is not a folder of this user";
        return false;
    }
    static const fuse_operations kOperations = Operations();
    return m_mount.Start(kOperations, this, folder,
                         "fsname=zorcrypt,subtype=zorcrypt,default_permissions",
                         DRIVE_FOLDER_THREADS, error);
}

}  // namespace quvo
