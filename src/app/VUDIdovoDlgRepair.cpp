// Repair mode's search, as the open flow runs it: on a worker thread, with progress and Cancel.
#include <cerrno>

#include "app/AppMessages.h"
#include "app/VUDIdovoDlg.h"
#include "dialogs/InformationDlg.h"
#include "dialogs/SearchProgress.h"
#include "disk/StickScan.h"
#include "disk/UsbDisk.h"
#include "log/Log.h"
#include "platform/Messages.h"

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
