#include "service/BlockViewFs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "service/IoBuffer.h"

namespace quvo {
namespace {

// How long the kernel may keep a view's attributes.
constexpr double kViewAttributeSeconds = 3600;

// What a view's file handle holds: the drive, alive until the view is released.
struct OpenView {
    std::shared_ptr<MountedDrive> drive;
    bool helper;  // opened by the drive's ntfs-3g
};

// Scratch of the I/O thread that serves a request.
thread_local IoBuffer t_scratch{IoBuffer::Pages::Large};

BlockViewFs& Views(fuse_req_t request) {
    return *static_cast<BlockViewFs*>(fuse_req_userdata(request));
}

OpenView& ViewOf(const fuse_file_info* info) {
    return *reinterpret_cast<OpenView*>(static_cast<uintptr_t>(info->fh));
}

void FolderAttributes(const BlockViewFs& views, struct stat& attributes) {
    attributes = {};
    attributes.st_ino = FUSE_ROOT_ID;
    attributes.st_mode = S_IFDIR | 0700;
    attributes.st_nlink = 2;
    attributes.st_uid = ::geteuid();
    attributes.st_gid = ::getegid();
    attributes.st_mtime = attributes.st_ctime = attributes.st_atime = views.startTime();
}

void DriveAttributes(const BlockViewFs& views, const MountedDrive& drive, struct stat& attributes) {
    const DriveSettings& settings = drive.settings();
    attributes = {};
    attributes.st_ino = settings.inode;
    attributes.st_mode = S_IFREG | (settings.readOnly ? 0400 : 0600);
    attributes.st_nlink = 1;
    attributes.st_uid = ::geteuid();
    attributes.st_gid = ::getegid();
    attributes.st_size = static_cast<off_t>(settings.dataSize);
    attributes.st_blocks = static_cast<blkcnt_t>(settings.dataSize / 512);
    attributes.st_blksize = 4096;
    attributes.st_mtime = attributes.st_ctime = attributes.st_atime = views.startTime();
}

// The drive an inode names: the open view's own when there is one, else the table's.
std::shared_ptr<MountedDrive> DriveOf(fuse_req_t request, fuse_ino_t inode,
                                      const fuse_file_info* info) {
    if (info != nullptr && info->fh != 0) {
        return ViewOf(info).drive;
    }
    return Views(request).table().FindByInode(inode);
}

void OnInit(void*, fuse_conn_info* connection) {
    connection->max_write = BLOCK_VIEW_MAX_TRANSFER;
    connection->max_readahead = BLOCK_VIEW_MAX_TRANSFER;
    // Only the drive's ntfs-3g opens a view through the kernel's cache (see OnOpen): its many
    // small rewrites of the same metadata sectors are gathered there and reach the service as
    // large writes. Every other opener keeps direct I/O.
    if ((connection->capable & FUSE_CAP_WRITEBACK_CACHE) != 0) {
        connection->want |= FUSE_CAP_WRITEBACK_CACHE;
    }
    // Requests carry the data in the request buffer; splicing buys nothing for encrypted data.
    connection->want &= ~(FUSE_CAP_SPLICE_READ | FUSE_CAP_SPLICE_WRITE | FUSE_CAP_SPLICE_MOVE);
}

void OnLookup(fuse_req_t request, fuse_ino_t parent, const char* name) {
    if (parent != FUSE_ROOT_ID || name[0] < 'A' || name[0] > 'Z' || name[1] != '\0') {
        fuse_reply_err(request, ENOENT);
        return;
    }
    const auto drive = Views(request).table().Find(name[0] - 'A');
    if (drive == nullptr) {
        fuse_reply_err(request, ENOENT);
        return;
    }
    // No caching of names: a letter may be dismounted and mounted again at any time. A view's
    // attributes never change, and its inode number is never reused: they are cached, so that
    // a cached write does not cost a round trip for the size.
    fuse_entry_param entry{};
    entry.ino = drive->settings().inode;
    entry.attr_timeout = kViewAttributeSeconds;
    DriveAttributes(Views(request), *drive, entry.attr);
    fuse_reply_entry(request, &entry);
}

void OnGetattr(fuse_req_t request, fuse_ino_t inode, fuse_file_info* info) {
    struct stat attributes;
    double timeout = 0;
    if (inode == FUSE_ROOT_ID) {
        FolderAttributes(Views(request), attributes);
    } else if (const auto drive = DriveOf(request, inode, info); drive != nullptr) {
        DriveAttributes(Views(request), *drive, attributes);
        timeout = kViewAttributeSeconds;
    } else {
        fuse_reply_err(request, ENOENT);
        return;
    }
    fuse_reply_attr(request, &attributes, timeout);
}

void OnSetattr(fuse_req_t request, fuse_ino_t inode, struct stat*, int toSet,
               fuse_file_info* info) {
    // A view has the fixed size and owner of its drive. Truncation (O_TRUNC) is ignored as a
    // block device ignores it; time stamps are not kept.
    if ((toSet & (FUSE_SET_ATTR_MODE | FUSE_SET_ATTR_UID | FUSE_SET_ATTR_GID)) != 0) {
        fuse_reply_err(request, EPERM);
        return;
    }
    OnGetattr(request, inode, info);
}

void OnReaddir(fuse_req_t request, fuse_ino_t inode, size_t size, off_t offset, fuse_file_info*) {
    if (inode != FUSE_ROOT_ID) {
        fuse_reply_err(request, ENOTDIR);
        return;
    }
    struct Entry {
        std::string name;
        fuse_ino_t inode;
    };
    std::vector<Entry> entries = {{".", FUSE_ROOT_ID}, {"..", FUSE_ROOT_ID}};
    for (const auto& drive : Views(request).table().Drives()) {
        entries.push_back({std::string(1, static_cast<char>('A' + drive->settings().driveNumber)),
                           drive->settings().inode});
    }
    std::vector<char> buffer(size);
    size_t used = 0;
    for (size_t i = static_cast<size_t>(offset < 0 ? 0 : offset); i < entries.size(); ++i) {
        struct stat attributes = {};
        attributes.st_ino = entries[i].inode;
        attributes.st_mode = i < 2 ? S_IFDIR : S_IFREG;
        const size_t needed =
            fuse_add_direntry(request, buffer.data() + used, size - used, entries[i].name.c_str(),
                              &attributes, static_cast<off_t>(i + 1));
        if (needed > size - used) {
            break;
        }
        used += needed;
    }
    fuse_reply_buf(request, buffer.data(), used);
}

// True when the request comes from the ntfs-3g that serves the drive's folder.
bool FromHelper(fuse_req_t request, const MountedDrive* drive) {
    return drive != nullptr && drive->fileSystem().IsViewHelper(fuse_req_ctx(request)->pid);
}

void OnOpen(fuse_req_t request, fuse_ino_t inode, fuse_file_info* info) {
    if (inode == FUSE_ROOT_ID) {
        fuse_reply_err(request, EISDIR);
        return;
    }
    MountTable& table = Views(request).table();
    const bool helper = FromHelper(request, table.FindByInode(inode).get());
    std::shared_ptr<MountedDrive> drive = table.OpenView(inode, helper);
    if (drive == nullptr) {
        fuse_reply_err(request, ENOENT);
        return;
    }
    // A drive whose file system is served has one writer already: the service, or the
    // ntfs-3g it runs.
    const bool served = !drive->fileSystem().TakesViewWriter(fuse_req_ctx(request)->pid);
    if ((info->flags & O_ACCMODE) != O_RDONLY && (drive->settings().readOnly || served)) {
        table.CloseView(*drive, helper);
        fuse_reply_err(request, drive->settings().readOnly ? EROFS : EBUSY);
        return;
    }
    auto* view = new (std::nothrow) OpenView{drive, helper};
    if (view == nullptr) {
        table.CloseView(*drive, helper);
        fuse_reply_err(request, ENOMEM);
        return;
    }
    info->fh = reinterpret_cast<uintptr_t>(view);
    // ntfs-3g writes its metadata 4 KiB at a time and rewrites the same sectors for every
    // piece of a growing file; through the cache those become large writes of whole pages.
    // It is the only writer while it serves the drive, so the cache cannot go stale under it;
    // its fsync still reaches the device (the kernel writes the pages out, then asks OnFsync),
    // and the cache is dropped when it ends (NtfsFolder). Everyone else goes straight to the
    // drive. Not kept across opens: another opener may have written directly in between.
    info->direct_io = helper ? 0 : 1;
    info->keep_cache = 0;
    // A writer's close flushes: its last write may still be on its way, and that write's error
    // is the close's. A reader has nothing to wait for.
    info->noflush = (info->flags & O_ACCMODE) == O_RDONLY;
    if (fuse_reply_open(request, info) == -ENOENT) {
        // The opener was interrupted: no release will come for this handle.
        table.CloseView(*drive, helper);
        delete view;
    }
}

void OnRelease(fuse_req_t request, fuse_ino_t, fuse_file_info* info) {
    OpenView* view = &ViewOf(info);
    Views(request).table().CloseView(*view->drive, view->helper);
    delete view;
    fuse_reply_err(request, 0);
}

void OnRead(fuse_req_t request, fuse_ino_t, size_t size, off_t offset, fuse_file_info* info) {
    if (offset < 0) {
        fuse_reply_err(request, EINVAL);
        return;
    }
    const uint8_t* data = nullptr;
    size_t got = 0;
    const int error =
        ViewOf(info).drive->Read(static_cast<uint64_t>(offset), size, t_scratch, data, got);
    if (error != 0) {
        fuse_reply_err(request, error);
        return;
    }
    fuse_reply_buf(request, reinterpret_cast<const char*>(data), got);
}

void OnWrite(fuse_req_t request, fuse_ino_t, const char* data, size_t size, off_t offset,
             fuse_file_info* info) {
    if (offset < 0) {
        fuse_reply_err(request, EINVAL);
        return;
    }
    // A long write is answered before it is encrypted: the request's buffer stays this
    // thread's until the handler returns, and the sender's next write meanwhile arrives on
    // another thread.
    struct Answer {
        fuse_req_t request;
        bool sent = false;
    } early{request};
    const MountedDrive::EarlyAnswer answer{[](void* argument, size_t written) {
                                               auto& self = *static_cast<Answer*>(argument);
                                               fuse_reply_write(self.request, written);
                                               self.sent = true;
                                           },
                                           &early};
    size_t written = 0;
    const int error = ViewOf(info).drive->Write(static_cast<uint64_t>(offset),
                                                reinterpret_cast<const uint8_t*>(data), size,
                                                t_scratch, written, &answer);
    if (early.sent) {
        return;
    }
    if (error != 0) {
        fuse_reply_err(request, error);
        return;
    }
    fuse_reply_write(request, written);
}

void OnFlush(fuse_req_t request, fuse_ino_t, fuse_file_info* info) {
    fuse_reply_err(request, ViewOf(info).drive->Settle());
}

void OnFsync(fuse_req_t request, fuse_ino_t, int, fuse_file_info* info) {
    fuse_reply_err(request, ViewOf(info).drive->Flush());
}

fuse_lowlevel_ops Operations() {
    fuse_lowlevel_ops operations{};
    operations.init = OnInit;
    operations.lookup = OnLookup;
    operations.getattr = OnGetattr;
    operations.setattr = OnSetattr;
    operations.readdir = OnReaddir;
    operations.open = OnOpen;
    operations.release = OnRelease;
    operations.read = OnRead;
    operations.write = OnWrite;
    operations.flush = OnFlush;
    operations.fsync = OnFsync;
    return operations;
}

}  // namespace

BlockViewFs::BlockViewFs(MountTable& table) : m_table(table), m_startTime(std::time(nullptr)) {}

bool BlockViewFs::Start(const std::string& folder, std::string& error) {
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
    static const fuse_lowlevel_ops kOperations = Operations();
    return m_mount.Start(kOperations, this, folder,
                         "fsname=zorcrypt,subtype=zorcrypt,default_permissions", BLOCK_VIEW_THREADS,
                         error);
}

}  // namespace quvo
