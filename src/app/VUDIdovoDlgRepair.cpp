// Repair mode's search, as the open flow runs it.
#include "app/HeaderSearch.h"
#include "app/VUDIdovoDlg.h"
#include "dialogs/InformationDlg.h"
#include "disk/UsbDisk.h"

namespace quvo {

bool CVUDIdovoDlg::RepairScan(const PasswordTrials& trials, DiskInfoRecord& record,
                              size_t& firstTrial) {
    CInformationDlg(
        L"Enter Repare Mode,The operation needs to spend a lot of time, please wait patiently!")
        .DoModal();
    uint64_t headerOffset = 0;
    size_t trial = 0;
    const HeaderSearchResult result =
        FindLostHeader(GetUSBDiskLetter(), trials, headerOffset, trial);
    if (result == HeaderSearchResult::Found) {
        record.encryptAreaStart = headerOffset;
        firstTrial = trial;  // the password that opened the header opens the area
    }
    // Nothing found: the mount is tried with the offset the record already holds.
    return result != HeaderSearchResult::DiskFailed;
}

}  // namespace quvo
