// Time to repartition a 16 GiB virtual stick and format its share partition (ForDisk, which
// runs FormatShareFat) next to mkfs.fat -F 32 on a file of the same share size, in the same
// run. Both end with the file's data synced. Two share sizes: the whole stick, as deleting the
// encrypt area leaves it, and the 20 % share of the create dialog's default split.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "disk/Partition.h"
#include "disk/StickLayout.h"
#include "disk/UsbDisk.h"
#include "platform/DriveTable.h"
#include "pool/RandomPool.h"

namespace {

// The process's log goes to the build folder, not to the user's, unless QUVO_LOG says where.
struct BenchLogLocation {
    BenchLogLocation() { setenv("QUVO_LOG", QUVO_BENCH_LOG, 0); }
};
__attribute__((init_priority(101))) BenchLogLocation benchLogLocation;

}  // namespace

namespace quvo {
namespace {

constexpr uint64_t kStickSize = uint64_t{16} << 30;

enum ShareChoice : int64_t { kWholeStick = 0, kCreateDefault = 1 };

uint64_t ShareOf(int64_t choice) {
    if (choice == kWholeStick) {
        return kStickSize - SHARE_OFFSET;
    }
    const uint64_t usable = UsableSizeMb(kStickSize);
    return ShareSize(usable, usable * 80 / 100);
}

// A private folder with the stick image and the drive table over it; removed at exit.
class Stick {
  public:
    Stick() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/quvo-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            return;
        }
        m_folder = pattern;
        m_image = m_folder + "/stick.img";
        std::filesystem::create_directories(m_folder + "/sys/block");
        std::FILE* mounts = std::fopen((m_folder + "/mountinfo").c_str(), "w");
        if (mounts != nullptr) {
            std::fclose(mounts);
        }
        Empty(m_image, kStickSize);
        PlatformSettings settings;
        settings.sticks = {{m_image, "BENCH0001", false}};
        settings.runtimeDir = m_folder + "/run";
        settings.sysRoot = m_folder + "/sys";
        settings.mountInfo = m_folder + "/mountinfo";
        std::string error;
        if (InitDriveTable(settings, error)) {
            m_letter = GetUSBDiskLetter();
        } else {
            std::fprintf(stderr, "%s\n", error.c_str());
        }
    }
    ~Stick() {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    Stick(const Stick&) = delete;
    Stick& operator=(const Stick&) = delete;

    char letter() const { return m_letter; }
    const std::string& image() const { return m_image; }
    std::string File(const char* name) const { return m_folder + "/" + name; }

    // A sparse file of `size` zero bytes, dropping whatever it held.
    static bool Empty(const std::string& path, uint64_t size) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const bool done = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(size)) == 0;
        if (fd >= 0) {
            ::close(fd);
        }
        return done;
    }
    static bool Sync(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        const bool done = fd >= 0 && ::fdatasync(fd) == 0;
        if (fd >= 0) {
            ::close(fd);
        }
        return done;
    }

  private:
    std::string m_folder;
    std::string m_image;
    char m_letter = 0;
};

Stick& TheStick() {
    static Stick stick;
    return stick;
}

void BM_ForDiskWithShareFormat(benchmark::State& state) {
    Stick& stick = TheStick();
    const uint64_t share = ShareOf(state.range(0));
    if (stick.letter() == 0 || PoolStart() != 0) {
        state.SkipWithError("no virtual stick or no random pool");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        Stick::Empty(stick.image(), kStickSize);
        state.ResumeTiming();
        if (!ForDisk(stick.letter(), share) || !Stick::Sync(stick.image())) {
            state.SkipWithError("ForDisk failed");
            break;
        }
    }
    state.counters["share_MiB"] = static_cast<double>(share >> 20);
    PoolStop(true);
}

void BM_MkfsFat32(benchmark::State& state) {
    Stick& stick = TheStick();
    const uint64_t share = ShareOf(state.range(0));
    const std::string file = stick.File("mkfs.img");
    const std::string command = "mkfs.fat -F 32 '" + file + "' > /dev/null 2>&1";
    for (auto _ : state) {
        state.PauseTiming();
        Stick::Empty(file, share);
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0 || !Stick::Sync(file)) {
            state.SkipWithError("mkfs.fat failed (is dosfstools installed?)");
            break;
        }
    }
    state.counters["share_MiB"] = static_cast<double>(share >> 20);
}

BENCHMARK(BM_ForDiskWithShareFormat)
    ->Arg(kWholeStick)
    ->Arg(kCreateDefault)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_MkfsFat32)
    ->Arg(kWholeStick)
    ->Arg(kCreateDefault)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace quvo

BENCHMARK_MAIN();
