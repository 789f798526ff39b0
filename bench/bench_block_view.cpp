// Sequential throughput of a mounted volume's block view next to a plain FUSE passthrough of
// the same folder and the folder itself: dd with 1 MiB blocks over a 1 GiB file in side-by-side
// rounds, each figure the median of the rounds and each ratio the median of the rounds' own
// ratios. Writes are timed without a final sync, so the figures show the path through FUSE and
// the cipher rather than the disk; the reads come from the page cache.
//
// Usage: bench_block_view [folder]   (default: $TMPDIR or /tmp; needs 2 GiB free there)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "BenchSupport.h"
#include "service/BlockViewFs.h"
#include "service/FuseMount.h"
#include "service/IoBuffer.h"

namespace quvo {
namespace {

using bench::LoadAverage;
using bench::MakeVolume;
using bench::Rate;
using bench::Rounds;
using bench::TimeDd;
using bench::Workspace;

// Serves as the volume's data size and as the length of each transfer, so dd covers the view
// exactly once per run.
constexpr uint64_t kFileSize = 1ull << 30;
constexpr int kRounds = 5;
// Drive numbers count from A as 0, which makes S 18; the path /blk/S in Run has to name the same
// drive.
constexpr int kDriveS = 18;

// A passthrough of one folder (its top level only) with the block view's FUSE settings:
// direct I/O, 1 MiB transfers, the same number of threads.
class Passthrough {
  public:
    explicit Passthrough(const std::string& folder)
        : m_dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~Passthrough() {
        // Serving stops before the descriptor closes, because the handlers resolve names relative
        // to m_dir.
        m_mount.Stop();
        ::close(m_dir);
    }
    Passthrough(const Passthrough&) = delete;
    Passthrough& operator=(const Passthrough&) = delete;

    bool Start(const std::string& mountPoint, std::string& error) {
        // The table is built on the first call and kept until the process ends, so it outlives
        // every session that uses it.
        static const fuse_lowlevel_ops kOperations = Operations();
        return m_mount.Start(kOperations, this, mountPoint,
                             "fsname=passthrough,default_permissions", BLOCK_VIEW_THREADS, error);
    }

  private:
    // Start passes `this` as the session's user data, which is how the captureless handlers get
    // back to their object.
    static Passthrough& Self(fuse_req_t request) {
        return *static_cast<Passthrough*>(fuse_req_userdata(request));
    }
    // Returns a copy, so the lock is not held during the system call that follows. An inode that
    // was never looked up gives an empty name, which fstatat and openat reject with ENOENT.
    std::string NameOf(fuse_ino_t inode) {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto found = m_names.find(inode);
        return found == m_names.end() ? std::string() : found->second;
    }
    int Stat(fuse_ino_t inode, struct stat& attributes) {
        const int result = inode == FUSE_ROOT_ID ? ::fstat(m_dir, &attributes)
                                                 : ::fstatat(m_dir, NameOf(inode).c_str(),
                                                             &attributes, AT_SYMLINK_NOFOLLOW);
        if (result != 0) {
            return errno;
        }
        // FUSE knows the mounted folder by a fixed inode number, so the real one is replaced.
        if (inode == FUSE_ROOT_ID) {
            attributes.st_ino = FUSE_ROOT_ID;
        }
        return 0;
    }

    static fuse_lowlevel_ops Operations() {
        fuse_lowlevel_ops operations{};
        operations.init = [](void*, fuse_conn_info* connection) {
            connection->max_write = BLOCK_VIEW_MAX_TRANSFER;
            // With splicing off, requests and replies are copied through memory instead of being
            // passed along in pipes.
            connection->want &=
                ~(FUSE_CAP_SPLICE_READ | FUSE_CAP_SPLICE_WRITE | FUSE_CAP_SPLICE_MOVE);
        };
        // Must run for a file before getattr or open can find it, since it records the name behind
        // the inode number. The zeroed entry leaves both timeouts at 0, so the kernel asks again
        // instead of caching names and attributes.
        operations.lookup = [](fuse_req_t request, fuse_ino_t parent, const char* name) {
            Passthrough& self = Self(request);
            fuse_entry_param entry{};
            if (parent != FUSE_ROOT_ID ||
                ::fstatat(self.m_dir, name, &entry.attr, AT_SYMLINK_NOFOLLOW) != 0) {
                fuse_reply_err(request, ENOENT);
                return;
            }
            // The file's own inode number doubles as the FUSE number, so repeated lookups refresh
            // one map entry. Without a forget handler the entries stay until the object goes.
            entry.ino = entry.attr.st_ino;
            {
                std::lock_guard<std::mutex> guard(self.m_lock);
                self.m_names[entry.ino] = name;
            }
            fuse_reply_entry(request, &entry);
        };
        operations.getattr = [](fuse_req_t request, fuse_ino_t inode, fuse_file_info*) {
            struct stat attributes;
            if (const int error = Self(request).Stat(inode, attributes); error != 0) {
                fuse_reply_err(request, error);
                return;
            }
            fuse_reply_attr(request, &attributes, 0);
        };
        operations.setattr = [](fuse_req_t request, fuse_ino_t inode, struct stat*, int,
                                fuse_file_info*) {
            struct stat attributes;
            if (const int error = Self(request).Stat(inode, attributes); error != 0) {
                fuse_reply_err(request, error);
                return;
            }
            fuse_reply_attr(request, &attributes, 0);
        };
        operations.open = [](fuse_req_t request, fuse_ino_t inode, fuse_file_info* info) {
            Passthrough& self = Self(request);
            // Only the access mode is taken over from the caller's flags, so flags such as
            // O_APPEND do not reach the underlying file.
            const int fd = ::openat(self.m_dir, self.NameOf(inode).c_str(),
                                    (info->flags & O_ACCMODE) | O_CLOEXEC);
            if (fd < 0) {
                fuse_reply_err(request, errno);
                return;
            }
            info->fh = static_cast<uint64_t>(fd);
            // Direct I/O bypasses the page cache on the FUSE side, so each dd transfer reaches
            // these handlers. The files below are still opened normally and use the page cache.
            // noflush saves a request at every close.
            info->direct_io = 1;
            info->noflush = 1;
            // ENOENT means that the open was interrupted and the kernel will send no release, so
            // the descriptor has to be closed here.
            if (fuse_reply_open(request, info) == -ENOENT) {
                ::close(fd);
            }
        };
        operations.release = [](fuse_req_t request, fuse_ino_t, fuse_file_info* info) {
            ::close(static_cast<int>(info->fh));
            fuse_reply_err(request, 0);
        };
        operations.read = [](fuse_req_t request, fuse_ino_t, size_t size, off_t offset,
                             fuse_file_info* info) {
            // Each worker thread keeps its own buffer from one request to the next, so reads need
            // neither a lock nor a fresh allocation each time.
            thread_local IoBuffer scratch;
            uint8_t* buffer = scratch.Reserve(size);
            // At the end of the file pread gives 0, and the empty reply tells the reader so. A
            // missing buffer is turned into -1 here and reported below as ENOMEM, because errno
            // was not set by pread.
            const ssize_t got =
                buffer == nullptr ? -1 : ::pread(static_cast<int>(info->fh), buffer, size, offset);
            if (got < 0) {
                fuse_reply_err(request, buffer == nullptr ? ENOMEM : errno);
                return;
            }
            fuse_reply_buf(request, reinterpret_cast<const char*>(buffer),
                           static_cast<size_t>(got));
        };
        operations.write = [](fuse_req_t request, fuse_ino_t, const char* data, size_t size,
                              off_t offset, fuse_file_info* info) {
            const ssize_t put = ::pwrite(static_cast<int>(info->fh), data, size, offset);
            if (put < 0) {
                fuse_reply_err(request, errno);
                return;
            }
            // A short write is answered with the count really written, so the caller can continue
            // from there.
            fuse_reply_write(request, static_cast<size_t>(put));
        };
        operations.fsync = [](fuse_req_t request, fuse_ino_t, int, fuse_file_info* info) {
            fuse_reply_err(request, ::fdatasync(static_cast<int>(info->fh)) == 0 ? 0 : errno);
        };
        return operations;
    }

    int m_dir;
    std::mutex m_lock;                          // protects m_names
    std::map<fuse_ino_t, std::string> m_names;  // protected by m_lock
    FuseMount m_mount;
};

void Measure(Rounds& rounds, const std::string& subject, const std::string& file) {
    // Each write starts without the previous runs' dirty pages, whose writeback would
    // otherwise slow whichever run comes next.
    ::sync();
    // The shift turns 1 GiB into 1024 blocks of 1 MiB. conv=notrunc makes dd overwrite the
    // existing file in place instead of cutting it to zero first. If dd fails, Rate gives 0, which
    // still fills this round's place.
    rounds.Add(
        subject, "write",
        Rate(kFileSize, TimeDd(kFileSize >> 20, {"if=/dev/zero", "of=" + file, "conv=notrunc"})));
    // Reads back what was just written, which is why the data is normally still in memory.
    rounds.Add(subject, "read",
               Rate(kFileSize, TimeDd(kFileSize >> 20, {"if=" + file, "of=/dev/null"})));
}

int Run(const std::string& base) {
    Workspace work(base);
    const std::string plain = work.root() + "/plain";
    const std::string passMount = work.root() + "/pass";
    ::mkdir(plain.c_str(), 0700);
    ::mkdir(passMount.c_str(), 0700);
    const std::string image = work.root() + "/stick.img";
    // The chain stops at the first failure, and its order matters: the image has to exist before
    // it is linked, and the service has to run before it mounts. No FAT is written, because dd
    // overwrites the data area from its first byte.
    if (!work.ok() || !MakeVolume(image, kFileSize, false) || !work.AddDisk(1, image) ||
        !work.StartService(QUVO_BENCH_SERVICE) || !work.Mount(kDriveS, 1)) {
        std::fprintf(stderr, "cannot set up the volume\n");
        return 1;
    }
    // Declared after the workspace and so destroyed before it: the passthrough is unmounted before
    // the workspace removes the folders below it.
    Passthrough passthrough(plain);
    std::string error;
    if (!passthrough.Start(passMount, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    // The rounds take turns, so that a change of the machine's load in between touches the
    // passthrough and the block view alike.
    Rounds rounds;
    for (int round = 0; round < kRounds; ++round) {
        // The plain folder has to come first. Its dd creates the file that the passthrough then
        // opens, and the passthrough has no handler for creating one.
        Measure(rounds, "plain", plain + "/file");
        Measure(rounds, "passthrough", passMount + "/file");
        Measure(rounds, "view", work.runtime() + "/blk/S");
    }
    std::printf(
        "Sequential transfers of 1 GiB with dd bs=1M, median of %d side-by-side rounds "
        "(MB/s); load %s\n",
        kRounds, LoadAverage().c_str());
    std::printf("%-24s %10s %10s\n", "", "write", "read");
    // The second string of each pair has to match a subject given to Measure; an unknown one would
    // print as 0.
    for (const auto& [label, subject] :
         {std::pair{"plain folder", "plain"}, std::pair{"FUSE passthrough", "passthrough"},
          std::pair{"block view (AES-XTS)", "view"}}) {
        std::printf("%-24s %10.0f %10.0f\n", label, rounds.Median(subject, "write"),
                    rounds.Median(subject, "read"));
    }
    // Ratio already returns per cent, so nothing is scaled here. The result can differ from
    // dividing the medians printed above.
    std::printf("block view / passthrough: write %.0f %%, read %.0f %% (target 95 %%, 90 %%)\n",
                rounds.Ratio("view", "passthrough", "write"),
                rounds.Ratio("view", "passthrough", "read"));
    return 0;
}

}  // namespace
}  // namespace quvo

int main(int argc, char** argv) {
    return quvo::Run(argc > 1 ? argv[1] : quvo::bench::TempFolder());
}
