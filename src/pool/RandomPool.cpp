#include "pool/RandomPool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "crypto/Crc32.h"
#include "crypto/CryptoLibrary.h"
#include "crypto/VolumeAlgorithms.h"
#include "log/Log.h"
#include "platform/Messages.h"
#include "pool/EntropyPool.h"
#include "pool/PoolSources.h"

namespace quvo {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(500);

// Everything below is protected by `lock`, except the thread object, which only PoolStart
// and PoolStop touch.
struct RandomPoolState {
    // Start and stop one at a time: a stop joins the poll thread outside `lock`, and a start
    // in between would replace a thread that is still running.
    std::mutex startStop;
    std::mutex lock;
    std::condition_variable wake;  // ends the poll thread's wait early on stop
    std::unique_ptr<EntropyPool> pool;
    int hash = PRF_RIPEMD160;  // survives a freed pool, as the selection is the caller's
    bool started = false;
    bool slowPollDone = false;
    bool stopRequested = false;
    std::thread poller;

    // Input-event history, in place of the hooks' state.
    uint32_t lastScanCode = 0;
    uint32_t scanCodeBefore = 0;
    uint32_t lastPointerHash = 0;
    uint32_t pointerHashBefore = 0;
    uint32_t lastKeyTick = 0;
    uint32_t lastPointerTick = 0;

    uint64_t slowPolls = 0;
    uint64_t fastPolls = 0;
    uint64_t inputEvents = 0;
    uint64_t retiredMixes = 0;  // of pools freed since
    uint64_t retiredDigests = 0;

    // A program may end with the pool still running (the share formatter leaves it started);
    // the poll thread must be ended before the state it uses goes away.
    ~RandomPoolState() {
        {
            std::lock_guard<std::mutex> guard(lock);
            stopRequested = true;
        }
        wake.notify_all();
        if (poller.joinable()) {
            poller.join();
        }
    }
};

RandomPoolState& State() {
    static RandomPoolState state;
    return state;
}

// Called with the lock held.
void FastPoll(RandomPoolState& s) {
    AddFastPollSources(*s.pool);
    ++s.fastPolls;
}

void SlowPoll(RandomPoolState& s) {
    AddSlowPollSources(*s.pool);
    ++s.slowPolls;
}

void PollThread() {
    RandomPoolState& s = State();
    std::unique_lock<std::mutex> guard(s.lock);
    for (;;) {
        s.wake.wait_for(guard, kPollInterval, [&s] { return s.stopRequested; });
        if (s.stopRequested) {
            s.stopRequested = false;
            return;
        }
        FastPoll(s);
    }
}

// The CRC steps over (delta, tick) that both input feeds add.
uint32_t TimingValue(uint32_t delta, uint32_t tick) {
    uint8_t bytes[8];
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<uint8_t>(delta >> (8 * i));
        bytes[4 + i] = static_cast<uint8_t>(tick >> (8 * i));
    }
    return Crc32Steps(0, bytes, sizeof bytes);
}

}  // namespace

namespace {
std::atomic<bool> g_refuseStarts{false};
}  // namespace

void PoolRefuseStarts(bool refuse) {
    g_refuseStarts = refuse;
}

int PoolStart() {
    if (g_refuseStarts) {
        LogAt(LOG_ERROR, "Random pool: start refused");
        return 1;
    }
    RandomPoolState& s = State();
    if (!InitCryptoLibrary()) {
        LogAt(LOG_ERROR, "Random pool: crypto library unavailable");
        return 1;
    }
    std::lock_guard<std::mutex> sequence(s.startStop);
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.started) {
        return 0;
    }
    if (!s.pool) {
        auto pool = std::make_unique<EntropyPool>();
        if (!pool->valid()) {
            LogAt(LOG_ERROR, "Random pool: no memory");
            return 1;
        }
        pool->SetHash(s.hash);
        s.pool = std::move(pool);
    }
    s.stopRequested = false;
    try {
        s.poller = std::thread(PollThread);
    } catch (const std::system_error& error) {
        LogAt(LOG_ERROR, "Random pool: poll thread failed:%d", error.code().value());
        s.pool.reset();
        s.slowPollDone = false;
        return 1;
    }
    s.started = true;
    return 0;
}

void PoolStop(bool freePool) {
    RandomPoolState& s = State();
    std::lock_guard<std::mutex> sequence(s.startStop);
    std::unique_lock<std::mutex> guard(s.lock);
    if (s.started) {
        s.stopRequested = true;
        s.started = false;
        guard.unlock();
        s.wake.notify_all();
        s.poller.join();
        guard.lock();
    }
    if (freePool) {
        s.slowPollDone = false;
        if (s.pool) {
            s.retiredMixes += s.pool->mixCount();
            s.retiredDigests += s.pool->digestCount();
            s.pool->Wipe();
            s.pool.reset();
        }
    }
}

bool PoolGetBytes(uint8_t* buffer, size_t length, bool forceSlowPoll) {
    RandomPoolState& s = State();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (!s.started || !s.pool) {
            LogAt(LOG_ERROR, "Random pool: draw before start");
            return false;
        }
        if (!s.slowPollDone || forceSlowPoll) {
            SlowPoll(s);
            s.slowPollDone = true;
        }
        FastPoll(s);
        if (length <= POOL_SIZE) {
            s.pool->Extract(buffer, length, [&s] { FastPoll(s); });
            return true;
        }
    }
    // Shown without the lock: a front end that feeds input timing while its message box is
    // up must not wait for the pool it would report to.
    ShowKeyError("ERR_NOT_ENOUGH_RANDOM_DATA");
    return false;
}

void PoolSetHash(int prf) {
    // A hash without a digest would stall the mixing for good; the selection stays.
    if (PrfDigestSize(prf) == 0) {
        LogAt(LOG_ERROR, "Random pool: unknown hash %d", prf);
        return;
    }
    RandomPoolState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.hash = prf == PRF_SHA1 ? PRF_RIPEMD160 : prf;
    if (s.pool) {
        s.pool->SetHash(s.hash);
    }
}

void PoolAddKeyEvent(uint32_t scanCode, uint32_t eventBits) {
    RandomPoolState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.started) {
        return;
    }
    const bool repeated = scanCode == s.lastScanCode && scanCode == s.scanCodeBefore;
    s.scanCodeBefore = s.lastScanCode;
    s.lastScanCode = scanCode;
    if (repeated) {
        return;
    }
    const uint32_t tick = TickCount();
    const uint32_t delta = s.lastKeyTick - tick;
    s.lastKeyTick = tick;
    const uint8_t bits[4] = {static_cast<uint8_t>(eventBits), static_cast<uint8_t>(eventBits >> 8),
                             static_cast<uint8_t>(eventBits >> 16),
                             static_cast<uint8_t>(eventBits >> 24)};
    s.pool->AddInt(TimingValue(delta, tick) + Crc32(bits, sizeof bits));
    ++s.inputEvents;
}

void PoolAddPointerEvent(const void* record, size_t length) {
    RandomPoolState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.started) {
        return;
    }
    const uint32_t hash = Crc32Steps(0, record, length);
    const uint32_t tick = TickCount();
    const uint32_t delta = s.lastPointerTick - tick;
    s.lastPointerTick = tick;
    if (hash != s.lastPointerHash && hash != s.pointerHashBefore) {
        s.pool->AddInt(TimingValue(delta, tick) + hash);
        ++s.inputEvents;
    }
    s.pointerHashBefore = s.lastPointerHash;
    s.lastPointerHash = hash;
}

PoolStatistics PoolGetStatistics() {
    RandomPoolState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    PoolStatistics stats{};
    stats.started = s.started;
    stats.hash = s.hash;
    stats.slowPolls = s.slowPolls;
    stats.fastPolls = s.fastPolls;
    stats.mixes = s.retiredMixes + (s.pool ? s.pool->mixCount() : 0);
    stats.digests = s.retiredDigests + (s.pool ? s.pool->digestCount() : 0);
    stats.inputEvents = s.inputEvents;
    return stats;
}

}  // namespace quvo
