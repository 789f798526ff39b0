// Repair mode's search, as the open flow runs it: on a worker thread, with progress and Cancel.
#include <cerrno>
#include <string>

#include "app/AppMessages.h"
#include "app/VUDIdovoDlg.h"
#include "dialogs/InformationDlg.h"
#include "dialogs/SearchProgress.h"
#include "disk/HeaderScan.h"
#include "disk/PartitionHint.h"
#include "disk/UsbDisk.h"
#include "log/Log.h"
#include "platform/Messages.h"
#include "platform/RawDevice.h"

namespace quvo {

bool CVUDIdovoDlg::RepairScan(const PasswordTrials& trials, DiskInfoRecord& record,
                              size_t& firstTrial, bool& stale) {
    CInformationDlg(
        L"Enter Repare Mode,The operation needs to spend a lot of time, please wait patiently!")
        .DoModal();
    const char letter = GetUSBDiskLetter();
    if (FlowStopped(letter)) {
        return false;
    }
    const std::string path = GetUSBDDiskPath(letter);
    LogAt(LOG_INFO, "Disk Path is:%s", path.c_str());
    const RawHandle disk = OpenDevice(path, Access::Read);
    uint64_t size = 0;
    if (!disk.valid() || !QueryLength(disk, size)) {
        const int error = errno;
        LogAt(LOG_ERROR, "Error: %d", error);
        ShowSystemError(error);
        return false;
    }
    // The area sector 0's share entry implies is tried first; a lower area found below the
    // share partition's end is an older one that partition has overwritten in part.
    HeaderScanOptions options;
    PartitionHint hint;
    if (ReadPartitionHint(letter, hint)) {
        options.hintStart = hint.areaStart;
        options.shareEnd = hint.shareEnd;
    }
    HeaderScanOutcome outcome;
    int scanError = 0;
    CSearchProgress search([&](const std::atomic<bool>& cancel,
                               const CSearchProgress::Report& report) {
        outcome = ScanForHeader(
            disk.fd(), size, trials, options, cancel,
            [&report](const HeaderScanProgress& progress) {
                report({progress.candidates, progress.done, progress.tried, progress.secondsLeft});
            });
        scanError = errno;
    });
    search.Run();
    switch (outcome.result) {
        case HeaderScanResult::Found:
            LogAt(LOG_ERROR, "OK");
            record.encryptAreaStart = outcome.headerOffset;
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
