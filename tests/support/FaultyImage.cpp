#define FUSE_USE_VERSION 31
#include "FaultyImage.h"

#include <fcntl.h>
#include <fuse.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quvo::test {
namespace {

constexpr char kName[] = "/stick.img";

FaultyImage* Self() {
    return static_cast<FaultyImage*>(fuse_get_context()->private_data);
}

int GetAttr(const char* path, struct stat* status, struct fuse_file_info*) {
    std::memset(status, 0, sizeof *status);
    if (std::strcmp(path, "/") == 0) {
        status->st_mode = S_IFDIR | 0755;
        status->st_nlink = 2;
        return 0;
    }
    if (std::strcmp(path, kName) != 0) {
        return -ENOENT;
    }
    struct stat backing {};
    if (::fstat(Self()->backingFd(), &backing) != 0) {
        return -errno;
    }
    status->st_mode = S_IFREG | 0644;
    status->st_nlink = 1;
    status->st_size = backing.st_size;
    return 0;
}

int Open(const char* path, struct fuse_file_info* file) {
    if (std::strcmp(path, kName) != 0) {
        return -ENOENT;
    }
    file->direct_io = 1;  // every read reaches Read with its own offset and size
    return 0;
}

int Read(const char*, char* buffer, size_t size, off_t offset, struct fuse_file_info*) {
    const FaultyImage* self = Self();
    const uint64_t begin = static_cast<uint64_t>(offset);
    if (begin < self->badEnd() && begin + size > self->badBegin()) {
        return -EIO;
    }
    const ssize_t got = ::pread(self->backingFd(), buffer, size, offset);
    return got < 0 ? -errno : static_cast<int>(got);
}

int Write(const char*, const char* buffer, size_t size, off_t offset, struct fuse_file_info*) {
    const ssize_t put = ::pwrite(Self()->backingFd(), buffer, size, offset);
    return put < 0 ? -errno : static_cast<int>(put);
}

int Sync(const char*, int, struct fuse_file_info*) {
    return ::fdatasync(Self()->backingFd()) == 0 ? 0 : -errno;
}

int Flush(const char*, struct fuse_file_info*) {
    return 0;
}

int ReadDir(const char*, void* buffer, fuse_fill_dir_t fill, off_t, struct fuse_file_info*,
            enum fuse_readdir_flags) {
    fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buffer, kName + 1, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    return 0;
}

}  // namespace

FaultyImage::FaultyImage(const std::string& backing, const std::string& mountPoint,
                         uint64_t badBegin, uint64_t badEnd)
    : m_mountPoint(mountPoint), m_badBegin(badBegin), m_badEnd(badEnd) {
    if (::access("/dev/fuse", R_OK | W_OK) != 0 || ::geteuid() != 0) {
        m_why = "no /dev/fuse or not root";
        return;
    }
    ::mkdir(mountPoint.c_str(), 0755);
    m_fd = ::open(backing.c_str(), O_RDWR | O_CLOEXEC);
    if (m_fd < 0) {
        m_why = "cannot open " + backing;
        return;
    }
    static struct fuse_operations operations = [] {
        struct fuse_operations ops {};
        ops.getattr = GetAttr;
        ops.open = Open;
        ops.read = Read;
        ops.write = Write;
        ops.fsync = Sync;
        ops.flush = Flush;
        ops.readdir = ReadDir;
        return ops;
    }();
    char program[] = "faulty-image";
    char* argv[] = {program, nullptr};
    struct fuse_args args = FUSE_ARGS_INIT(1, argv);
    m_fuse = fuse_new(&args, &operations, sizeof operations, this);
    fuse_opt_free_args(&args);  // fuse_new may have added to them
    if (m_fuse == nullptr) {
        m_why = "fuse_new failed";
        return;
    }
    if (fuse_mount(m_fuse, mountPoint.c_str()) != 0) {
        fuse_destroy(m_fuse);
        m_fuse = nullptr;
        m_why = "fuse_mount failed";
        return;
    }
    m_loop = std::thread([this] { fuse_loop(m_fuse); });
}

FaultyImage::~FaultyImage() {
    if (m_fuse != nullptr) {
        fuse_exit(m_fuse);
        ::umount2(m_mountPoint.c_str(), MNT_DETACH);
        m_loop.join();
        fuse_unmount(m_fuse);
        fuse_destroy(m_fuse);
    }
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    ::rmdir(m_mountPoint.c_str());
}

}  // namespace quvo::test
