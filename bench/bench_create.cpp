// Time of a whole creation of an encrypt area as the create dialog's worker runs it, on a
// 16 GiB virtual stick with the dialog's default split (repartition and share format, program
// copy, encrypted FAT32 volume with its headers and reserved areas, the disk-information
// record), next to mkfs.fat -F 32 on a sparse file of the stick's size in the same run. Then
// the repair scan's time on a 4 GiB stick whose encrypt area (5 MB) sits at its end, so that
// the search tries nearly every candidate. Creation and mkfs.fat take turns in side-by-side
// rounds; each figure is the median of the rounds and the ratio the median of the rounds' own
// ratios. The sleeps the stick code asks for are counted apart (DiskSleep), none are expected
// on an idle stick.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "crypto/SecureBuffer.h"
#include "crypto/VolumeStatus.h"
#include "disk/CopyToShare.h"
#include "disk/DiskHandlers.h"
#include "disk/DiskInfo.h"
#include "disk/HeaderScan.h"
#include "disk/Partition.h"
#include "disk/StickLayout.h"
#include "disk/UsbDisk.h"
#include "format/FormatEncryptArea.h"
#include "format/PreparedHeaders.h"
#include "platform/DriveTable.h"
#include "platform/Environment.h"
#include "platform/RawDevice.h"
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

constexpr int kRounds = 5;
constexpr const char* kPassword = "bench password 1";
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// A private folder with one stick image and the drive table over it; removed at the end.
class BenchStick {
  public:
    explicit BenchStick(uint64_t size) {
        std::string pattern = "/tmp/quvo-bench-create-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            return;
        }
        m_folder = pattern;
        m_image = m_folder + "/stick.img";
        std::filesystem::create_directories(m_folder + "/sys/block");
        bench::MakeSparseFile(m_folder + "/mountinfo", 0);
        if (!bench::MakeSparseFile(m_image, size)) {
            return;
        }
        PlatformSettings settings;
        settings.sticks = {{m_image, "BENCH0001", false}};
        settings.runtimeDir = m_folder + "/run";
        SetRuntimeDirectory(settings.runtimeDir);
        settings.sysRoot = m_folder + "/sys";
        settings.mountInfo = m_folder + "/mountinfo";
        std::string error;
        ClearDiskNumberCache();
        if (!InitDriveTable(settings, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return;
        }
        m_letter = GetUSBDiskLetter();
        g_usbSerial = GetUSBDiskSerial(m_letter);
    }
    ~BenchStick() {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    BenchStick(const BenchStick&) = delete;
    BenchStick& operator=(const BenchStick&) = delete;

    char letter() const { return m_letter; }
    const std::string& folder() const { return m_folder; }

  private:
    std::string m_folder;
    std::string m_image;
    char m_letter = 0;
};

// The engine's password record in locked memory.
class BenchPassword {
  public:
    BenchPassword() : m_buffer(sizeof(VolumePassword)) {
        m_password = new (m_buffer.data()) VolumePassword{};
        BuildVolumePassword(*m_password, kPassword, TextEncoding::Utf8);
    }
    const VolumePassword& get() const { return *m_password; }

  private:
    SecureBuffer m_buffer;
    VolumePassword* m_password = nullptr;
};

struct CreateTimes {
    double forDisk = 0;
    double copy = 0;
    double format = 0;
    double record = 0;
    double total() const { return forDisk + copy + format + record; }
};

// The worker's steps for an encrypt area of `encryptMb` on the stick; false when one failed.
bool Create(char letter, uint64_t usableMb, uint64_t encryptMb, CreateTimes& times) {
    const BenchPassword password;
    const uint64_t shareSize = ShareSize(usableMb, encryptMb);
    DiskInfoRecord record = MakeDiskInfoRecord(shareSize, encryptMb);
    FormatParams params;
    params.volumeSize = encryptMb * MB;
    params.fileSystem = FS_FAT;
    params.password = &password.get();
    params.headerOffset = record.encryptAreaStart;
    // As the worker does: the headers are built from the start, while the stick is partitioned
    // and the program copied.
    auto start = Clock::now();
    PreparedHeaders headers;
    headers.Start(params);
    params.prepared = &headers;
    if (!ForDisk(letter, shareSize)) {
        return false;
    }
    times.forDisk = Seconds(Clock::now() - start);
    start = Clock::now();
    CopyAppToShareArea(letter);
    times.copy = Seconds(Clock::now() - start);
    params.path = GetUSBDDiskPathForDriver(letter);
    start = Clock::now();
    if (FormatEncryptArea(params) != VS_OK) {
        return false;
    }
    times.format = Seconds(Clock::now() - start);
    start = Clock::now();
    if (!WriteDiskInfo(letter, record, true)) {
        return false;
    }
    times.record = Seconds(Clock::now() - start);
    return true;
}

// mkfs.fat -F 32 on a sparse file of `size`; the seconds, or a negative number.
double MakeFs(const std::string& folder, uint64_t size) {
    const std::string image = folder + "/mkfs.img";
    if (!bench::MakeSparseFile(image, size)) {
        return -1;
    }
    const double seconds = bench::TimeProgram({"mkfs.fat", "-F", "32", image}, true);
    ::unlink(image.c_str());
    return seconds;
}

}  // namespace

int Main(bool scan) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is known
    unsigned sleptMs = 0;
    SetSleepFunction([&sleptMs](unsigned milliseconds) { sleptMs += milliseconds; });
    if (PoolStart() != 0) {
        std::fprintf(stderr, "the random pool does not start\n");
        return 1;
    }

    const uint64_t bigStick = uint64_t{16} << 30;
    bench::Rounds rounds;  // milliseconds
    for (int round = 0; round < kRounds; ++round) {
        const BenchStick stick(bigStick);
        const uint64_t usable = UsableSizeMb(bigStick);
        CreateTimes times;
        if (stick.letter() == 0 || !Create(stick.letter(), usable, usable * 80 / 100, times)) {
            std::fprintf(stderr, "creation failed\n");
            return 1;
        }
        rounds.Add("creation", "repartition", times.forDisk * 1e3);
        rounds.Add("creation", "copy", times.copy * 1e3);
        rounds.Add("creation", "format", times.format * 1e3);
        rounds.Add("creation", "record", times.record * 1e3);
        rounds.Add("creation", "total", times.total() * 1e3);
        const double mkfs = MakeFs(stick.folder(), bigStick);
        rounds.Add("mkfs", "total", mkfs > 0 ? mkfs * 1e3 : 0);  // 0: left out
    }
    std::printf(
        "Whole creation on a 16 GiB stick (default split, FAT32), median of %d "
        "side-by-side rounds; load %s\n",
        kRounds, bench::LoadAverage().c_str());
    std::printf("  repartition + share format  %8.1f ms\n",
                rounds.Median("creation", "repartition"));
    std::printf("  program copy on the share   %8.1f ms\n", rounds.Median("creation", "copy"));
    std::printf("  encrypted volume format     %8.1f ms\n", rounds.Median("creation", "format"));
    std::printf("  disk-information record     %8.1f ms\n", rounds.Median("creation", "record"));
    std::printf("  total                       %8.1f ms\n", rounds.Median("creation", "total"));
    std::printf("mkfs.fat -F 32, 16 GiB file   %8.1f ms\n", rounds.Median("mkfs", "total"));
    std::printf("creation / mkfs.fat: %.2fx (target 1.25x or less)\n",
                rounds.Ratio("creation", "mkfs", "total") / 100);
    std::printf("Fixed waits asked by the stick code (DiskSleep) in all runs: %u ms\n", sleptMs);

    if (!scan) {
        return 0;
    }
    const uint64_t smallStick = uint64_t{4} << 30;
    // The scan tries thousands of headers: one run says enough.
    std::vector<double> scans;
    for (int run = 0; run < 1; ++run) {
        const BenchStick stick(smallStick);
        const uint64_t usable = UsableSizeMb(smallStick);
        CreateTimes times;
        if (stick.letter() == 0 || !Create(stick.letter(), usable, 5, times)) {
            std::fprintf(stderr, "creation for the scan failed\n");
            return 1;
        }
        // An ASCII password: one trial per candidate, as the open flow makes it.
        const PasswordTrials trials(kPassword, TextEncoding::Windows1252, {g_usbSerial});
        const RawHandle disk = OpenDevice(GetUSBDDiskPath(stick.letter()), Access::Read);
        uint64_t size = 0;
        if (!disk.valid() || !QueryLength(disk, size)) {
            std::fprintf(stderr, "the stick does not open\n");
            return 1;
        }
        const std::atomic<bool> cancel{false};
        const auto start = Clock::now();
        const HeaderScanOutcome outcome =
            ScanForHeader(disk.fd(), size, trials, HeaderScanOptions{}, cancel, {});
        scans.push_back(Seconds(Clock::now() - start));
        if (outcome.result != HeaderScanResult::Found ||
            outcome.headerOffset != EncryptAreaStart(ShareSize(usable, 5))) {
            std::fprintf(stderr, "the scan did not find the area\n");
            return 1;
        }
    }
    const uint64_t candidates = 2 * (UsableSizeMb(smallStick) - 5) + 2;
    std::printf("Repair scan, 4 GiB stick, area at the end (%llu candidates): %.2f s\n",
                static_cast<unsigned long long>(candidates), scans.front());
    return 0;
}

}  // namespace quvo

// --creation-only leaves the repair scan out (for profiling the creation alone).
int main(int argc, char** argv) {
    const bool creationOnly = argc > 1 && std::string(argv[1]) == "--creation-only";
    return quvo::Main(!creationOnly);
}
