#include "disk/HeaderScan.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "crypto/SecureBuffer.h"
#include "crypto/VolumeStatus.h"
#include "disk/HeaderFilter.h"
#include "disk/StickLayout.h"
#include "log/Log.h"
#include "platform/RawDevice.h"
#include "volume/ContextPtr.h"
#include "volume/VolumeHeader.h"

namespace quvo {
namespace {

using Clock = std::chrono::steady_clock;
// Being the largest value, it makes `index > best` false and `index < best` true for every real
// candidate until a first match is stored.
constexpr uint64_t kNone = UINT64_MAX;
constexpr auto kProgressPeriod = std::chrono::milliseconds(100);

// 0, or the errno of a sector that could not be read whole.
int ReadCandidate(int fd, uint64_t offset, uint8_t* sector) {
    return ReadAllAt(fd, sector, STICK_SECTOR_SIZE, offset) ? 0 : errno;
}

// Separates a vanished device, which ends the scan, from a bad sector such as EIO, which costs
// only that candidate.
bool DiskGone(int error) {
    return error == ENODEV || error == ENXIO;
}

// Index of the first password of `trials` that opens the header in `sector`, with the
// encrypted-area length the header holds; trials.size() when none does or the scan was
// cancelled meanwhile.
size_t OpeningTrial(const uint8_t* sector, const PasswordTrials& trials,
                    const std::atomic<bool>& cancel, uint64_t& areaLength) {
    for (size_t i = 0; i < trials.size() && !cancel.load(); ++i) {
        VolumeCryptoContext* context = nullptr;
        const int status = OpenVolumeHeader(sector, trials.password(i), &context, nullptr,
                                            HeaderTrialThreads::One);
        const ContextPtr keys(context);
        if (status == VS_OK) {
            areaLength = context->encryptedAreaLength;
            return i;
        }
    }
    return trials.size();
}

struct ScanState {
    ScanState(int diskFd, uint64_t count, const PasswordTrials& passwords, bool useFilter,
              const std::atomic<bool>& cancelFlag)
        : fd(diskFd), candidates(count), trials(passwords), filter(useFilter), cancel(cancelFlag) {}

    const int fd;
    const uint64_t candidates;
    const PasswordTrials& trials;
    const bool filter;
    const std::atomic<bool>& cancel;

    std::atomic<uint64_t> next{0};
    std::atomic<uint64_t> best{kNone};
    std::atomic<uint64_t> done{0};
    std::atomic<uint64_t> read{0};
    std::atomic<uint64_t> skipped{0};
    std::atomic<uint64_t> tried{0};
    std::atomic<uint64_t> unreadable{0};
    std::atomic<int> goneError{0};

    // Guards bestTrial and bestLength with every lowering of `best`, and `running`.
    std::mutex lock;
    std::condition_variable finished;
    size_t bestTrial = 0;
    uint64_t bestLength = 0;
    unsigned running = 0;

    bool Stopped() const { return cancel.load() || goneError.load() != 0; }

    void Settle(uint64_t index, size_t trial, uint64_t length) {
        const std::lock_guard<std::mutex> guard(lock);
        if (index < best.load()) {
            best.store(index);
            bestTrial = trial;
            bestLength = length;
        }
    }

    // Candidates are taken in increasing order, so once one opens every lower candidate has
    // been taken already: finishing those settles the lowest.
    void Work() {
        SecureBuffer sector(STICK_SECTOR_SIZE);
        while (sector.valid() && !Stopped()) {
            const uint64_t index = next.fetch_add(1);
            if (index >= candidates || index > best.load()) {
                break;
            }
            if (const int error =
                    ReadCandidate(fd, HeaderScanCandidateOffset(index), sector.data());
                error != 0) {
                if (DiskGone(error)) {
                    goneError.store(error);
                    break;
                }
                ++unreadable;
                ++done;
                continue;
            }
            ++read;
            if (filter && !MayBeVolumeHeader(sector.data())) {
                ++skipped;
                ++done;
                continue;
            }
            ++tried;
            uint64_t length = 0;
            const size_t trial = OpeningTrial(sector.data(), trials, cancel, length);
            ++done;
            if (trial < trials.size()) {
                Settle(index, trial, length);
            }
        }
        const std::lock_guard<std::mutex> guard(lock);
        --running;
        finished.notify_all();
    }
};

// The counters are loaded one by one while workers run, so they are no exact snapshot. The
// estimate assumes a steady rate: 200 of 1,000 done after 10 s gives 10 * 800 / 200 = 40 s left.
HeaderScanProgress Progress(const ScanState& state, Clock::time_point start) {
    HeaderScanProgress progress;
    progress.candidates = state.candidates;
    progress.done = std::min(state.done.load(), state.candidates);
    progress.tried = state.tried.load();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (progress.done > 0) {
        progress.secondsLeft = elapsed * static_cast<double>(progress.candidates - progress.done) /
                               static_cast<double>(progress.done);
    }
    return progress;
}

const char* ResultName(HeaderScanResult result) {
    switch (result) {
        case HeaderScanResult::Found:
            return "found";
        case HeaderScanResult::NotFound:
            return "not found";
        case HeaderScanResult::Cancelled:
            return "cancelled";
        case HeaderScanResult::DiskFailed:
            return "disk failed";
    }
    return "?";
}

void LogEnd(const HeaderScanOutcome& outcome) {
    LogAt(LOG_INFO,
          "Header search %s in %.1f s: %llu candidates read, %llu skipped, %llu tried, "
          "%llu unreadable; match at %llu%s%s",
          ResultName(outcome.result), outcome.seconds,
          static_cast<unsigned long long>(outcome.read),
          static_cast<unsigned long long>(outcome.skipped),
          static_cast<unsigned long long>(outcome.tried),
          static_cast<unsigned long long>(outcome.unreadable),
          static_cast<unsigned long long>(outcome.headerOffset),
          outcome.fromHint ? " (the partition table's)" : "",
          outcome.stale ? " (not where sector 0 puts the area: an older one)" : "");
}

// The partition hint before any candidate: it wins when it opens.
bool HintOpens(int fd, uint64_t diskSize, const PasswordTrials& trials, uint64_t hint,
               const std::atomic<bool>& cancel, size_t& trial, uint64_t& areaLength) {
    SecureBuffer sector(STICK_SECTOR_SIZE);
    if (hint == 0 || hint % STICK_SECTOR_SIZE != 0 || diskSize < STICK_SECTOR_SIZE ||
        hint > diskSize - STICK_SECTOR_SIZE || !sector.valid() ||
        ReadCandidate(fd, hint, sector.data()) != 0) {
        return false;
    }
    trial = OpeningTrial(sector.data(), trials, cancel, areaLength);
    return trial < trials.size();
}

}  // namespace

// Even indexes are the lower position of a pair, odd ones the upper: index 5 is k = 2, upper.
// index / 2 must fit in 32 bits.
uint64_t HeaderScanCandidateOffset(uint64_t index) {
    return HeaderSearchSector(static_cast<uint32_t>(index / 2), index % 2 != 0) * STICK_SECTOR_SIZE;
}

uint64_t HeaderScanCandidates(uint64_t diskSize) {
    // Pairs below the disk's end, then the lower one of the last pair when only it fits.
    const uint64_t first = HeaderScanCandidateOffset(0);
    // Keeps the unsigned subtraction below from wrapping on a disk too small for even candidate 0.
    if (diskSize < first + STICK_SECTOR_SIZE) {
        return 0;
    }
    // Pairs lie 2048 * 512 = 1,048,576 bytes apart. With no room beyond candidate 0's sector this
    // gives 0 + 1 = 1 pair, and the loop below cuts its 2 candidates to 1.
    const uint64_t pairs = (diskSize - first - STICK_SECTOR_SIZE) / (uint64_t{2048} * 512) + 1;
    uint64_t count = 2 * pairs;
    while (count > 0 && HeaderScanCandidateOffset(count - 1) + STICK_SECTOR_SIZE > diskSize) {
        --count;
    }
    return count;
}

HeaderScanOutcome ScanForHeader(int fd, uint64_t diskSize, const PasswordTrials& trials,
                                const HeaderScanOptions& options, const std::atomic<bool>& cancel,
                                const HeaderScanProgressFn& progress) {
    const auto start = Clock::now();
    HeaderScanOutcome outcome;
    const uint64_t candidates = HeaderScanCandidates(diskSize);
    unsigned workers = options.workers != 0 ? options.workers : std::thread::hardware_concurrency();
    workers = std::max(1u, workers);
    LogAt(LOG_INFO, "Header search: %llu candidates on a disk of %llu bytes, %u workers%s",
          static_cast<unsigned long long>(candidates), static_cast<unsigned long long>(diskSize),
          workers, options.hintStart != 0 ? ", the partition table's offset first" : "");

    size_t hintTrial = 0;
    uint64_t hintLength = 0;
    if (HintOpens(fd, diskSize, trials, options.hintStart, cancel, hintTrial, hintLength)) {
        outcome.result = HeaderScanResult::Found;
        outcome.headerOffset = options.hintStart;
        outcome.trial = hintTrial;
        outcome.areaLength = hintLength;
        outcome.fromHint = true;
        outcome.tried = 1;
        outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        LogEnd(outcome);
        return outcome;
    }

    ScanState state(fd, candidates, trials, options.filter, cancel);
    std::vector<std::thread> threads;
    state.running = workers;
    for (unsigned i = 0; i < workers; ++i) {
        threads.emplace_back([&state] { state.Work(); });
    }
    {
        std::unique_lock<std::mutex> guard(state.lock);
        while (state.running > 0) {
            state.finished.wait_for(guard, kProgressPeriod);
            if (progress && state.running > 0) {
                guard.unlock();
                progress(Progress(state, start));
                guard.lock();
            }
        }
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    outcome.read = state.read.load();
    outcome.skipped = state.skipped.load();
    outcome.tried = state.tried.load();
    outcome.unreadable = state.unreadable.load();
    if (state.goneError.load() != 0) {
        outcome.result = HeaderScanResult::DiskFailed;
        errno = state.goneError.load();
    } else if (cancel.load()) {
        outcome.result = HeaderScanResult::Cancelled;
    } else if (state.best.load() != kNone) {
        outcome.result = HeaderScanResult::Found;
        outcome.headerOffset = HeaderScanCandidateOffset(state.best.load());
        outcome.trial = state.bestTrial;
        outcome.areaLength = state.bestLength;
        // Sector 0 says where the current area is: a header below its share's end lies in an
        // area that share overlaps, one above the hinted start inside the current area's data.
        outcome.stale = options.hintStart != 0 && (outcome.headerOffset < options.shareEnd ||
                                                   outcome.headerOffset > options.hintStart);
    }
    outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (progress && outcome.result != HeaderScanResult::Cancelled) {
        HeaderScanProgress last = Progress(state, start);
        last.done = last.candidates;
        last.secondsLeft = 0;
        progress(last);
    }
    const int savedErrno = errno;
    LogEnd(outcome);
    errno = savedErrno;
    return outcome;
}

}  // namespace quvo
