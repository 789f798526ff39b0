// Sequential throughput of a 1 GiB file copied into and out of drive folders served by
// zorcrypt, each next to its yardstick, in side-by-side rounds (dd with 1 MiB blocks; every
// figure is the median of the rounds, every ratio the median of the rounds' own ratios):
// - a FAT folder (drives/S) next to the block view of a second mounted volume (blk/T), the
//   layer under it;
// - an NTFS folder (drives/U: ntfs-3g on the block view) next to ntfs-3g on a plain image file;
// - gocryptfs, an encrypted folder of another kind, on the same disk.
// Writes create the file anew and are timed without a final sync, as in bench_block_view.
// gocryptfs is mounted afresh before each read, so that its reads do not come from the
// kernel's cache of the file it has just written; the other folders keep no such cache
// across opens. Last, the service's peak resident memory while 1 GiB streams through each
// kind of drive.
//
// gocryptfs is installed with apt-get when it is missing and the benchmark runs as root;
// otherwise its line is skipped with a message. The NTFS rows need root (FUSE mounts of
// ntfs-3g) and mkntfs.
//
// Usage: bench_drive_folder [folder] [fat|view|ntfs|gocryptfs ...]
//   folder: where the images go (default: $TMPDIR or /tmp; needs 7 GiB free there);
//   the subjects measured (default: all).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "Gocryptfs.h"

namespace quvo {
namespace {

using bench::Rate;
using bench::TimeDd;

constexpr uint64_t kFileSize = 1ull << 30;
constexpr uint64_t kMiB = kFileSize >> 20;
constexpr int kRounds = 5;
constexpr int kDriveS = 18;
constexpr int kDriveT = 19;
constexpr int kDriveU = 20;

// One file written anew and read back; false when dd failed.
void MeasureFile(bench::Rounds& rounds, const std::string& subject, const std::string& file,
                 bool notrunc = false) {
    if (!notrunc) {
        ::unlink(file.c_str());
    }
    std::vector<std::string> write = {"if=/dev/zero", "of=" + file};
    if (notrunc) {
        write.push_back("conv=notrunc");
    }
    // As in bench_block_view: each write starts without the dirty pages of the runs before,
    // whose write-out would otherwise slow whichever subject comes next.
    ::sync();
    rounds.Add(subject, "write", Rate(kFileSize, TimeDd(kMiB, write)));
    rounds.Add(subject, "read", Rate(kFileSize, TimeDd(kMiB, {"if=" + file, "of=/dev/null"})));
}

void MeasureGocryptfs(bench::Rounds& rounds, bench::Gocryptfs& folder) {
    if (!folder.Mount()) {
        return;
    }
    ::unlink(folder.File().c_str());
    ::sync();
    rounds.Add("gocryptfs", "write",
               Rate(kFileSize, TimeDd(kMiB, {"if=/dev/zero", "of=" + folder.File()})));
    folder.Unmount();
    if (!folder.Mount()) {
        return;
    }
    rounds.Add("gocryptfs", "read",
               Rate(kFileSize, TimeDd(kMiB, {"if=" + folder.File(), "of=/dev/null"})));
    ::unlink(folder.File().c_str());
    folder.Unmount();
}

// ntfs-3g on a plain image file, the NTFS folder's yardstick: the same file system and
// helper, without the block view under it.
class PlainNtfs {
  public:
    explicit PlainNtfs(const std::string& root)
        : m_image(root + "/plain-ntfs.img"), m_mount(root + "/plain-ntfs") {}
    ~PlainNtfs() {
        if (m_mounted) {
            bench::RunQuietly({"umount", m_mount});
        }
    }
    PlainNtfs(const PlainNtfs&) = delete;
    PlainNtfs& operator=(const PlainNtfs&) = delete;

    bool Create(uint64_t size) {
        ::mkdir(m_mount.c_str(), 0700);
        m_mounted = bench::MakeSparseFile(m_image, size) &&
                    bench::RunQuietly({"mkntfs", "-Q", "-F", m_image}) &&
                    bench::RunQuietly({"ntfs-3g", m_image, m_mount});
        return m_mounted;
    }
    std::string File() const { return m_mount + "/file"; }

  private:
    std::string m_image;
    std::string m_mount;
    bool m_mounted = false;
};

// Drive `drive` on disk `disk` formatted as NTFS through its block view, then mounted again so
// that the service serves it through ntfs-3g.
bool MountNtfs(bench::Workspace& work, int drive, int disk) {
    const std::string view = work.runtime() + "/blk/" + static_cast<char>('A' + drive);
    if (!work.Mount(drive, disk) || !bench::RunQuietly({"mkntfs", "-Q", "-F", view}) ||
        !work.Dismount(drive) || !work.Mount(drive, disk)) {
        std::fprintf(stderr, "cannot make the NTFS drive\n");
        return false;
    }
    return true;
}

// The service's peak resident memory while one file of 1 GiB is written to and read back from
// `file`; -1 when it cannot be read.
double PeakWhileStreaming(int pid, const std::string& file, bool notrunc) {
    if (pid == 0 || !bench::ResetPeakMemory(pid)) {
        return -1;
    }
    bench::Rounds ignored;
    MeasureFile(ignored, "", file, notrunc);
    return bench::PeakMemoryMb(pid);
}

void Print(const bench::Rounds& rounds, const char* label, const std::string& subject) {
    std::printf("%-30s %10.0f %10.0f\n", label, rounds.Median(subject, "write"),
                rounds.Median(subject, "read"));
}

void PrintRatio(const bench::Rounds& rounds, const char* label, const std::string& subject,
                const std::string& yardstick, const char* target) {
    std::printf("%-44s write %4.0f %%, read %4.0f %%   (target %s)\n", label,
                rounds.Ratio(subject, yardstick, "write"), rounds.Ratio(subject, yardstick, "read"),
                target);
}

int Run(const std::string& base, const std::vector<std::string>& only) {
    const auto wanted = [&only](const char* subject) {
        return only.empty() || std::find(only.begin(), only.end(), subject) != only.end();
    };
    bench::Workspace work(base);
    const std::string fatImage = work.root() + "/fat.img";
    const std::string rawImage = work.root() + "/raw.img";
    const std::string ntfsImage = work.root() + "/ntfs.img";
    // Room for the file and the file system's own sectors.
    constexpr uint64_t kVolumeSize = kFileSize + (256ull << 20);
    if (!work.ok() || !bench::MakeVolume(fatImage, kVolumeSize, true) ||
        !bench::MakeVolume(rawImage, kFileSize, false) || !work.AddDisk(1, fatImage) ||
        !work.AddDisk(2, rawImage) || !work.StartService(QUVO_BENCH_SERVICE) ||
        !work.Mount(kDriveS, 1) || !work.Mount(kDriveT, 2)) {
        std::fprintf(stderr, "cannot set up the volumes\n");
        return 1;
    }
    const bool withNtfs = wanted("ntfs") && ::geteuid() == 0 &&
                          bench::MakeVolume(ntfsImage, kVolumeSize, false) &&
                          work.AddDisk(3, ntfsImage) && MountNtfs(work, kDriveU, 3);
    PlainNtfs plainNtfs(work.root());
    const bool withPlainNtfs = withNtfs && plainNtfs.Create(kVolumeSize);
    if (wanted("ntfs") && (!withNtfs || !withPlainNtfs)) {
        std::printf("NTFS rows skipped: they need root, mkntfs and ntfs-3g\n");
    }
    bench::Gocryptfs gocrypt(work.root());
    const bool withGocrypt =
        wanted("gocryptfs") && bench::HaveTool("gocryptfs", "gocryptfs") && gocrypt.Create();
    const bool withFat = wanted("fat");
    const bool withView = wanted("view");

    const std::string fatFile = work.runtime() + "/drives/S/file";
    const std::string view = work.runtime() + "/blk/T";
    const std::string ntfsFile = work.runtime() + "/drives/U/file";
    bench::Rounds rounds;
    for (int round = 0; round < kRounds; ++round) {
        if (withFat) {
            MeasureFile(rounds, "fat", fatFile);
        }
        if (withView) {
            MeasureFile(rounds, "view", view, true);
        }
        if (withNtfs && withPlainNtfs) {
            MeasureFile(rounds, "ntfs", ntfsFile);
            MeasureFile(rounds, "plain-ntfs", plainNtfs.File());
        }
        if (withGocrypt) {
            MeasureGocryptfs(rounds, gocrypt);
        }
    }

    std::printf(
        "Sequential transfers of 1 GiB with dd bs=1M, median of %d side-by-side rounds "
        "(MB/s); load %s\n",
        kRounds, bench::LoadAverage().c_str());
    std::printf("%-30s %10s %10s\n", "", "write", "read");
    if (withFat) {
        Print(rounds, "drive folder (FAT, AES-XTS)", "fat");
    }
    if (withView) {
        Print(rounds, "block view (AES-XTS)", "view");
    }
    if (withNtfs && withPlainNtfs) {
        Print(rounds, "drive folder (NTFS, AES-XTS)", "ntfs");
        Print(rounds, "ntfs-3g on a plain image", "plain-ntfs");
    }
    if (withGocrypt) {
        Print(rounds, "gocryptfs", "gocryptfs");
    }
    if (withFat && withView) {
        PrintRatio(rounds, "FAT folder / block view:", "fat", "view", ">= 80 %");
    }
    if (withNtfs && withPlainNtfs) {
        PrintRatio(rounds, "NTFS folder / ntfs-3g on a plain image:", "ntfs", "plain-ntfs",
                   ">= 50 %");
    }
    if (withFat && withGocrypt) {
        PrintRatio(rounds, "FAT folder / gocryptfs:", "fat", "gocryptfs", "none");
    }

    const int pid = work.ServicePid();
    std::printf("Service's peak resident memory while 1 GiB streams through (MB, limit 64):\n");
    std::printf(" ");
    if (withFat) {
        std::printf(" FAT folder %.0f", PeakWhileStreaming(pid, fatFile, false));
    }
    if (withView) {
        std::printf(" block view %.0f", PeakWhileStreaming(pid, view, true));
    }
    if (withNtfs) {
        std::printf(" NTFS folder %.0f", PeakWhileStreaming(pid, ntfsFile, false));
    }
    std::printf("\n");
    return 0;
}

}  // namespace
}  // namespace quvo

int main(int argc, char** argv) {
    std::string folder = quvo::bench::TempFolder();
    std::vector<std::string> only;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '/' || argv[i][0] == '.') {
            folder = argv[i];
        } else {
            only.push_back(argv[i]);
        }
    }
    return quvo::Run(folder, only);
}
