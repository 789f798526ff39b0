#include "pool/PoolSources.h"

#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <vector>

#include "crypto/SecureBuffer.h"
#include "crypto/VolumeAlgorithms.h"

namespace quvo {
namespace {

// The slow poll refreshes the whole pool from the kernel's generator; the fast poll, which runs
// twice per draw and every 500 ms, adds one digest's worth (512 bits). Every 16 bytes added
// cost a stir of the pool, so 640 bytes per fast poll would make the stirring most of a
// volume creation's time without making the draws any less predictable.
constexpr size_t kSlowPollKernelBytes = 640;
constexpr size_t kFastPollKernelBytes = 64;

void AddClock(EntropyPool& pool, clockid_t clock) {
    timespec ts{};
    if (clock_gettime(clock, &ts) == 0) {
        pool.AddBytes(&ts, sizeof ts);
    }
}

void AddKernelRandom(EntropyPool& pool, size_t length) {
    SecureBuffer buffer(length);
    if (!buffer.valid()) {
        return;
    }
    size_t got = 0;
    while (got < buffer.size()) {
        const ssize_t n = getrandom(buffer.data() + got, buffer.size() - got, GRND_NONBLOCK);
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    pool.AddBytes(buffer.data(), got);
}

// Proc files whose counters change with every interrupt and packet. A file adds the SHA-512
// digest of its whole text rather than the text: it holds far fewer than 512 bits of entropy,
// and a few kilobytes added byte by byte would cost hundreds of pool mixes per slow poll.
void AddFile(EntropyPool& pool, const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    std::vector<uint8_t> text;
    uint8_t buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        text.insert(text.end(), buffer, buffer + n);
    }
    close(fd);
    uint8_t digest[MAX_PRF_DIGEST_SIZE];
    PrfHash(PRF_SHA512, text.data(), text.size(), digest);
    pool.AddBytes(digest, PrfDigestSize(PRF_SHA512));
    SecureWipe(digest, sizeof digest);
}

std::atomic<bool> g_startupInfoAdded{false};

}  // namespace

uint32_t TickCount() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

void AddFastPollSources(EntropyPool& pool) {
    const size_t savedCursor = pool.writeCursor();

    pool.AddInt(static_cast<uint32_t>(getpid()));
    pool.AddInt(static_cast<uint32_t>(syscall(SYS_gettid)));
    pool.AddInt(static_cast<uint32_t>(getppid()));
    pool.AddInt(TickCount());
    const int stackMarker = 0;
    const auto stackAddress = reinterpret_cast<uintptr_t>(&stackMarker);
    pool.AddBytes(&stackAddress, sizeof stackAddress);

    struct sysinfo memory {};
    if (sysinfo(&memory) == 0) {
        pool.AddBytes(&memory, sizeof memory);
    }
    rusage usage{};
    if (getrusage(RUSAGE_THREAD, &usage) == 0) {
        pool.AddBytes(&usage, sizeof usage);
    }
    if (getrusage(RUSAGE_SELF, &usage) == 0) {
        pool.AddBytes(&usage, sizeof usage);
    }
    AddClock(pool, CLOCK_THREAD_CPUTIME_ID);
    AddClock(pool, CLOCK_PROCESS_CPUTIME_ID);
    AddClock(pool, CLOCK_REALTIME);

    if (!g_startupInfoAdded.exchange(true)) {
        // The kernel's per-process random bytes and where the process was mapped.
        const auto* atRandom = reinterpret_cast<const uint8_t*>(getauxval(AT_RANDOM));
        if (atRandom != nullptr) {
            pool.AddBytes(atRandom, 16);
        }
        const unsigned long entry = getauxval(AT_ENTRY);
        pool.AddBytes(&entry, sizeof entry);
    }

    AddClock(pool, CLOCK_MONOTONIC_RAW);
    AddKernelRandom(pool, kFastPollKernelBytes);
    pool.Mix();

    pool.setWriteCursor(savedCursor);
}

void AddSlowPollSources(EntropyPool& pool) {
    AddFile(pool, "/proc/stat");
    AddFile(pool, "/proc/diskstats");
    AddFile(pool, "/proc/net/dev");
    AddFile(pool, "/proc/self/stat");
    AddKernelRandom(pool, kSlowPollKernelBytes);
    pool.Mix();
}

}  // namespace quvo
