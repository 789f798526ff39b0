// An area whose primary header did not open but whose backup did: said so, and the primary
// restored from the backup only when the user asks.
#include <cerrno>

#include "app/AppMessages.h"
#include "app/VUDIdovoDlg.h"
#include "client/ZscClient.h"
#include "crypto/VolumeStatus.h"
#include "disk/PasswordTrials.h"
#include "disk/UsbDisk.h"
#include "disk/WriteProtect.h"
#include "log/Log.h"
#include "platform/Messages.h"
#include "volume/PasswordChange.h"
#include "volume/VolumeHeader.h"

namespace quvo {

uint64_t BackupHeaderOffset(const DiskInfoRecord& record) {
    // The volume fills the record's area: H, 128 KiB of header group, the data area, then the
    // backup's group, so the backup lies one group before the area's end.
    if (record.encryptAreaSize < 2 * HEADER_GROUP_SIZE ||
        record.encryptAreaStart > UINT64_MAX - record.encryptAreaSize) {
        return 0;
    }
    return record.encryptAreaStart + record.encryptAreaSize - HEADER_GROUP_SIZE;
}

void CVUDIdovoDlg::OfferHeaderRestore(const PasswordTrials& trials, const std::string& volumePath,
                                      MountOptions& options, MountAttempt& attempt) {
    WarnKey("IDS_STRING_OPENED_WITH_BACKUP_HEADER", 490);
    const char letter = GetUSBDiskLetter();
    if (g_stickWriteProtected || FlowStopped(letter)) {
        return;
    }
    // Only an explicit Yes writes: a closed question leaves the stick as it is.
    if (ConfirmDestructiveKey("IDS_STRING_RESTORE_HEADER_ASK", 491) != IDYES ||
        FlowStopped(letter)) {
        return;
    }
    if (ZscDismountDrive(nullptr, ENCRYPT_DRIVE_NUMBER, 0) != 1) {
        LogAt(LOG_ERROR, "The area opened through its backup could not be closed: %d", errno);
        WarnKey("IDS_STRING_HEADER_NOT_RESTORED", 493);
        return;
    }
    const int status = RestorePrimaryHeader(volumePath.c_str(), &trials.password(attempt.trial),
                                            attempt.headerOffset, attempt.backupOffset);
    LogAt(status == VS_OK ? LOG_INFO : LOG_ERROR, "Primary header restored from the backup: %d",
          status);
    MountAttempt again = attempt;
    if (status == VS_OK) {
        again.backupOffset = 0;
        if (MountWithTrials(trials, attempt.trial, volumePath, options, again)) {
            attempt = again;
            InformKey("IDS_STRING_HEADER_RESTORED", 492);
            return;
        }
    }
    // S: comes back as it was: read-only through the backup.
    WarnKey("IDS_STRING_HEADER_NOT_RESTORED", 493);
    again = attempt;
    if (!MountWithTrials(trials, attempt.trial, volumePath, options, again)) {
        LogAt(LOG_ERROR, "The area could not be opened again: status %d, error %d", again.status,
              again.callError);
    }
}

}  // namespace quvo
