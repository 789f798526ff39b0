// The repair search for a lost encrypt area, on sparse image files:
//  (a) a fresh 64 GiB stick with its area (5 MB) at the end and sector 0 wiped: every
//      candidate below the area is unwritten, so the filter turns each away unread by PBKDF2;
//  (b) a 4 GiB stick whose share area is random data at every candidate and sector 0 wiped,
//      the filter's worst case: each candidate gets the key derivations, next to the
//      one-by-one search (no filter, one worker, one thread per header trial) of the same stick;
//  (c) the 64 GiB stick with sector 0 intact: the partition table's area is tried first.
// The area's header is built here as creation builds it; only the candidates' sectors matter
// to the search, so the share's other sectors stay unwritten.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crypto/VolumeStatus.h"
#include "disk/HeaderScan.h"
#include "disk/PasswordTrials.h"
#include "disk/StickLayout.h"
#include "pool/RandomPool.h"
#include "volume/VolumeHeader.h"

namespace {

// The process's log goes to the build folder, not to the user's, unless QUVO_LOG says where.
struct BenchLogLocation {
    BenchLogLocation() { setenv("QUVO_LOG", QUVO_BENCH_LOG, 0); }
};
__attribute__((init_priority(101))) BenchLogLocation benchLogLocation;

}  // namespace

namespace quvo {
namespace {

constexpr uint64_t kGiB = uint64_t{1} << 30;
constexpr uint64_t kEncryptMb = 5;
constexpr const char* kPassword = "bench password 1";
constexpr const char* kSerial = "BENCH0001";

struct Stick {
    std::string path;
    int fd = -1;
    uint64_t size = 0;
    uint64_t areaStart = 0;
    ~Stick() {
        if (fd >= 0) {
            ::close(fd);
            ::unlink(path.c_str());
        }
    }
};

bool Put(int fd, uint64_t offset, const uint8_t* bytes, size_t length) {
    return ::pwrite(fd, bytes, length, static_cast<off_t>(offset)) == static_cast<ssize_t>(length);
}

// A stick of `size` bytes with the area creation would put at its end; sector 0 holds the
// share partition's entry when `partitionTable`, and candidates below the area random bytes
// when `randomShare`.
bool MakeStick(Stick& stick, uint64_t size, const PasswordTrials& trials, bool partitionTable,
               bool randomShare) {
    char name[] = "/tmp/quvo-bench-scan-XXXXXX";
    stick.fd = ::mkstemp(name);
    stick.path = name;
    stick.size = size;
    if (stick.fd < 0 || ::ftruncate(stick.fd, static_cast<off_t>(size)) != 0) {
        return false;
    }
    const uint64_t usable = UsableSizeMb(size);
    const uint64_t shareSize = ShareSize(usable, kEncryptMb);
    stick.areaStart = EncryptAreaStart(shareSize);
    uint8_t header[VOLUME_HEADER_SIZE];
    const uint64_t volume = kEncryptMb * MB;
    VolumeHeaderFields fields;
    fields.prf = PRF_RIPEMD160;
    fields.volumeSizeField = VolumeDataAreaSize(volume);
    fields.encryptedAreaStart = stick.areaStart + HEADER_GROUP_SIZE;
    fields.encryptedAreaLength = VolumeDataAreaSize(volume);
    fields.headerFlags = 2;
    if (BuildVolumeHeader(header, trials.password(0), fields).status != VS_OK) {
        return false;
    }
    if (!Put(stick.fd, stick.areaStart, header, sizeof header)) {
        return false;
    }
    if (partitionTable) {
        uint8_t sector[STICK_SECTOR_SIZE] = {};
        uint8_t* entry = sector + 446;
        entry[4] = 0x06;
        const uint32_t first = SHARE_FIRST_SECTOR;
        const auto count = static_cast<uint32_t>(shareSize / STICK_SECTOR_SIZE);
        for (int i = 0; i < 4; ++i) {
            entry[8 + i] = static_cast<uint8_t>(first >> (8 * i));
            entry[12 + i] = static_cast<uint8_t>(count >> (8 * i));
        }
        sector[510] = 0x55;
        sector[511] = 0xAA;
        if (!Put(stick.fd, 0, sector, sizeof sector)) {
            return false;
        }
    }
    if (randomShare) {
        std::mt19937_64 random(1);
        uint8_t sector[STICK_SECTOR_SIZE];
        for (uint64_t index = 0; HeaderScanCandidateOffset(index) < stick.areaStart; ++index) {
            for (size_t i = 0; i < sizeof sector; i += 8) {
                const uint64_t value = random();
                std::memcpy(sector + i, &value, 8);
            }
            if (!Put(stick.fd, HeaderScanCandidateOffset(index), sector, sizeof sector)) {
                return false;
            }
        }
    }
    return ::fsync(stick.fd) == 0;
}

HeaderScanOutcome Scan(const Stick& stick, const PasswordTrials& trials, HeaderScanOptions options,
                       bool hint) {
    if (hint) {
        options.hintStart = stick.areaStart;
        options.shareEnd = stick.areaStart - ENCRYPT_AREA_FROM_SHARE_SIZE +
                           uint64_t{SHARE_FIRST_SECTOR} * STICK_SECTOR_SIZE;
    }
    const std::atomic<bool> cancel{false};
    return ScanForHeader(stick.fd, stick.size, trials, options, cancel, {});
}

bool Check(const HeaderScanOutcome& outcome, const Stick& stick) {
    if (outcome.result != HeaderScanResult::Found || outcome.headerOffset != stick.areaStart) {
        std::fprintf(stderr, "the search did not find the area\n");
        return false;
    }
    return true;
}

void Print(const char* what, const HeaderScanOutcome& outcome) {
    const uint64_t settled = outcome.read + outcome.unreadable;
    std::printf("  %-34s %8.2f s  %6llu candidates, %6llu skipped, %6llu tried, %.2f ms each\n",
                what, outcome.seconds, static_cast<unsigned long long>(settled),
                static_cast<unsigned long long>(outcome.skipped),
                static_cast<unsigned long long>(outcome.tried),
                settled > 0 ? outcome.seconds * 1e3 / static_cast<double>(settled) : 0.0);
}

int Main(bool withOneByOne) {
    if (PoolStart() != 0) {
        return 1;
    }
    // An ASCII password: one trial per candidate, as the open flow makes it.
    const PasswordTrials trials(kPassword, TextEncoding::Windows1252, {kSerial});

    Stick big;
    if (!MakeStick(big, 64 * kGiB, trials, false, false)) {
        return 1;
    }
    std::printf("(a) 64 GiB stick, area at the end, sector 0 wiped (target under 30 s):\n");
    HeaderScanOutcome outcome = Scan(big, trials, {}, false);
    if (!Check(outcome, big)) {
        return 1;
    }
    Print("filtered, parallel", outcome);

    std::printf("(c) the same stick with sector 0 intact (target under 1 s):\n");
    Stick bigTable;
    if (!MakeStick(bigTable, 64 * kGiB, trials, true, false)) {
        return 1;
    }
    outcome = Scan(bigTable, trials, {}, true);
    if (!Check(outcome, bigTable)) {
        return 1;
    }
    Print("partition table's area first", outcome);

    std::printf("(b) 4 GiB stick, random share, sector 0 wiped (target 1.8x the one-by-one):\n");
    Stick worst;
    if (!MakeStick(worst, 4 * kGiB, trials, false, true)) {
        return 1;
    }
    outcome = Scan(worst, trials, {}, false);
    if (!Check(outcome, worst)) {
        return 1;
    }
    Print("filtered, parallel", outcome);
    if (withOneByOne) {
        HeaderScanOptions oneByOne;
        oneByOne.workers = 1;
        oneByOne.filter = false;
        const HeaderScanOutcome reference = Scan(worst, trials, oneByOne, false);
        if (!Check(reference, worst)) {
            return 1;
        }
        Print("one by one (yardstick)", reference);
        std::printf("  speed-up: %.2fx\n", reference.seconds / outcome.seconds);
    }
    PoolStop(true);
    return 0;
}

}  // namespace
}  // namespace quvo

// --no-yardstick leaves the one-by-one search out (it takes minutes).
int main(int argc, char** argv) {
    const bool withOneByOne = !(argc > 1 && std::string(argv[1]) == "--no-yardstick");
    return quvo::Main(withOneByOne);
}
