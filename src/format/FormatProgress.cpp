#include "format/FormatProgress.h"

#include <atomic>
#include <mutex>

#include "platform/Messages.h"

namespace quvo {
namespace {

// Set by the format worker before the run, read by whichever thread reports.
std::atomic<uint64_t> g_progressTotal{0};

std::mutex g_targetLock;
FormatProgressTarget g_target;

// A copy, so that the call runs without the lock: the target blocks until the window's thread
// has handled the message.
FormatProgressTarget Target() {
    std::lock_guard<std::mutex> guard(g_targetLock);
    return g_target;
}

}  // namespace

void SetFormatProgressTarget(FormatProgressTarget target) {
    std::lock_guard<std::mutex> guard(g_targetLock);
    g_target = std::move(target);
}

void ReportProgressStart(uint64_t totalSectors) {
    g_progressTotal.store(totalSectors);
    if (const FormatProgressTarget target = Target()) {
        target(WM_FORMAT_PROGRESS_INIT, totalSectors & 0xFFFFFFFFu);
        return;
    }
    Messages().ProgressStart(totalSectors);
}

void ReportProgress(uint32_t sectorsDone) {
    const uint64_t total = g_progressTotal.load();
    if (total == 0) {
        return;
    }
    // 64-bit product: a 32-bit one overflows from about 430,000 sectors on.
    const auto perTenThousand =
        static_cast<uint32_t>(static_cast<uint64_t>(sectorsDone) * 10000 / total);
    if (const FormatProgressTarget target = Target()) {
        target(WM_FORMAT_PROGRESS, perTenThousand);
        return;
    }
    Messages().Progress(perTenThousand);
}

}  // namespace quvo
