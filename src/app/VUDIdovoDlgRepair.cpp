// Repair mode's search, as the open flow runs it: on a worker thread, with progress and Cancel.
#include <cerrno>

#include "app/AppMessages.h"
#include "app/VUDIdovoDlg.h"
#include "dialogs/InformationDlg.h"
#include "dialogs/SearchProgress.h"
#include "disk/StickLayout.h"
#include "disk/StickScan.h"
#include "disk/UsbDisk.h"
#include "log/Log.h"
#include "platform/Messages.h"
#include "volume/VolumeHeader.h"

namespace quvo {
namespace {

// The record creation writes for an area whose header lies at `start`: the layout behind the
// share partition that puts it there, and the size its header gives (the data area and both
// header groups), so that a later open still finds the backup header at the area's end. A
// length the disk cannot hold gives no size, and so no backup to try.
DiskInfoRecord FoundAreaRecord(uint64_t start, uint64_t areaLength, uint64_t diskSize) {
    if (start < ENCRYPT_AREA_FROM_SHARE_SIZE || start > diskSize || areaLength > diskSize - start ||
        diskSize - start - areaLength < 2 * HEADER_GROUP_SIZE) {
        DiskInfoRecord record;
        record.encryptAreaStart = start;
        return record;
    }
    const uint64_t size = areaLength + 2 * HEADER_GROUP_SIZE;
    DiskInfoRecord record = MakeDiskInfoRecord(start - ENCRYPT_AREA_FROM_SHARE_SIZE, size / MB);
    // Creation makes whole MB; any other size is kept exact, as the backup's place needs it.
    record.encryptAreaSize = size;
    record.trailingGapEnd = start + size + GAP_SIZE;
    return record;
}

}  // namespace

bool CVUDIdovoDlg::RepairScan(const PasswordTrials& trials, DiskInfoRecord& record,
                              size_t& firstTrial, bool& stale) {
    CInformationDlg(
        L"Enter Repare Mode,The operation needs to spend a lot of time, please wait patiently!")
        .DoModal();
    const char letter = GetUSBDiskLetter();
    if (FlowStopped(letter)) {
        return false;
    }
    StickScan stick;
    if (!OpenStickScan(letter, stick)) {
        const int error = errno;
        LogAt(LOG_ERROR, "Error: %d", error);
        ShowSystemError(error);
        return false;
    }
    HeaderScanOutcome outcome;
    int scanError = 0;
    CSearchProgress search(
        [&](const std::atomic<bool>& cancel, const CSearchProgress::Report& report) {
            outcome = stick.Scan(trials, cancel, [&report](const HeaderScanProgress& progress) {
                report({progress.candidates, progress.done, progress.tried, progress.secondsLeft});
            });
            scanError = errno;
        });
    search.Run();
    switch (outcome.result) {
        case HeaderScanResult::Found:
            LogAt(LOG_ERROR, "OK");
            record = FoundAreaRecord(outcome.headerOffset, outcome.areaLength, stick.size);
            firstTrial = outcome.trial;  // the password that opened the header opens the area
            stale = outcome.stale;
            return true;
        case HeaderScanResult::Cancelled:
            InformKey("IDS_STRING_SEARCH_CANCELLED", 496);
            return false;
        case HeaderScanResult::NotFound:
            InformKey("IDS_STRING_SEARCH_NOT_FOUND", 495);
            return false;
        case HeaderScanResult::DiskFailed:
            LogAt(LOG_ERROR, "Error: %d", scanError);
            ShowSystemError(scanError);
            return false;
    }
    return false;
}

}  // namespace quvo
