// Quick plain FAT32 format of a 16 GiB sparse image: our formatter next to the system's
// mkfs.fat, in the same run. Both write the boot area, the FATs and the root directory.
// mkfs.fat is a separate process that writes sector by sector and syncs the image at the end,
// so its figure includes starting it and the sync; ours is given once as it runs (10 MiB
// writes into the page cache) and once followed by fsync. mkfs.fat picks its own cluster size
// unless -s is given; the second mkfs.fat figure uses our 32-sector clusters.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/VolumeStatus.h"
#include "format/FatFormatter.h"

extern char** environ;

namespace quvo {
namespace {

constexpr uint64_t kImageBytes = 16ULL << 30;

std::string ImagePath() {
    const char* base = std::getenv("TMPDIR");
    return std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/quvo-bench-fat-" +
           std::to_string(getpid()) + ".img";
}

// A fresh sparse image, so that no run finds the page cache of the one before.
int CreateImage(const std::string& path) {
    unlink(path.c_str());
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0 && ftruncate(fd, static_cast<off_t>(kImageBytes)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string FindMkfs() {
    for (const char* candidate : {"/usr/sbin/mkfs.fat", "/sbin/mkfs.fat", "/usr/bin/mkfs.fat"}) {
        if (access(candidate, X_OK) == 0) {
            return candidate;
        }
    }
    return "";
}

// Runs the program quietly; its exit code, or -1.
int Run(const std::vector<std::string>& argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

void BM_WriteFatFileSystem(benchmark::State& state, bool sync) {
    const std::string path = ImagePath();
    FatLayout layout{};
    std::memcpy(layout.volumeLabel, "NO NAME    ", FAT_LABEL_LENGTH);
    layout.sectorCount = static_cast<uint32_t>(kImageBytes / FAT_SECTOR_SIZE);
    ComputeFatLayout(layout);
    layout.fixedSerial = true;  // the pool is not what is measured
    layout.volumeSerial = 0x1CE5A11D;

    for (auto _ : state) {
        state.PauseTiming();
        const int fd = CreateImage(path);
        state.ResumeTiming();
        int status = WriteFatFileSystem(0, layout, fd, nullptr, true);
        if (sync && fsync(fd) != 0) {
            status = VS_SYSTEM_ERROR;
        }
        state.PauseTiming();
        close(fd);
        if (status != VS_OK) {
            state.SkipWithError("WriteFatFileSystem failed");
            break;
        }
        state.ResumeTiming();
    }
    unlink(path.c_str());
    state.counters["cluster_sectors"] = layout.clusterSize;
    state.counters["fat_sectors"] = layout.fatLength;
}
BENCHMARK_CAPTURE(BM_WriteFatFileSystem, as_is, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_WriteFatFileSystem, then_fsync, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_MkfsFat32(benchmark::State& state, std::vector<std::string> options) {
    const std::string mkfs = FindMkfs();
    if (mkfs.empty()) {
        state.SkipWithError("mkfs.fat (dosfstools) is not installed");
        return;
    }
    const std::string path = ImagePath();
    std::vector<std::string> argv = {mkfs, "-F", "32"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(path);

    for (auto _ : state) {
        state.PauseTiming();
        close(CreateImage(path));
        state.ResumeTiming();
        const int exitCode = Run(argv);
        if (exitCode != 0) {
            state.SkipWithError("mkfs.fat failed");
            break;
        }
    }
    unlink(path.c_str());
}
BENCHMARK_CAPTURE(BM_MkfsFat32, default_clusters, std::vector<std::string>{})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_MkfsFat32, clusters_of_32_sectors, std::vector<std::string>{"-s", "32"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace quvo

BENCHMARK_MAIN();
