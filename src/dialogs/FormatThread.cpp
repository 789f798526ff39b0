#include "dialogs/FormatThread.h"

#include <cerrno>
#include <new>

#include "crypto/SecureBuffer.h"
#include "crypto/VolumeStatus.h"
#include "dialogs/CreateVolumeContainerDlg.h"
#include "disk/CopyToShare.h"
#include "disk/DeleteArea.h"
#include "disk/DiskInfo.h"
#include "disk/PasswordTrials.h"
#include "disk/UsbDisk.h"
#include "format/FormatEncryptArea.h"
#include "format/FormatProgress.h"
#include "format/PreparedHeaders.h"
#include "lang/SystemLanguage.h"
#include "log/Log.h"

// The worker's lines carry the dialog's module name rather than this file's.
#define CreateLog(level, fmt, ...)                                                               \
    do {                                                                                         \
        if (::quvo::g_log != nullptr) {                                                          \
            ::quvo::LogLock(::quvo::g_log);                                                      \
            ::quvo::LogSetContext(::quvo::g_log, "createVolumeContainerDlg", __func__, __LINE__, \
                                  (level));                                                      \
            ::quvo::LogSetCurrent(::quvo::g_log);                                                \
            ::quvo::LogPrint(fmt __VA_OPT__(, ) __VA_ARGS__);                                    \
        }                                                                                        \
    } while (0)

namespace quvo {

DiskInfoRecord g_diskInfo{};

void formatThreadFunction(CCreateVolumeContainerDlg* dialog) {
    SecureBuffer passwordRecord(sizeof(VolumePassword));
    auto* password = new (passwordRecord.data()) VolumePassword{};
    {
        // A password is written in the system's code page, as Windows would, when it holds
        // the whole text; otherwise in UTF-8, which holds every text.
        const SecretUtf8 typed(dialog->m_password.View());
        BuildVolumePassword(*password, typed.str(),
                            NewPasswordEncoding(typed.str(), SystemAnsiEncoding()));
    }

    const uint64_t shareSize = ShareSize(dialog->m_totalMb, dialog->m_encryptMb);
    const char letter = GetUSBDiskLetter();

    g_diskInfo.firstReservedStart = shareSize + FIRST_RESERVED_FROM_SHARE_SIZE;
    g_diskInfo.secondReservedStart = shareSize + SECOND_RESERVED_FROM_SHARE_SIZE;
    g_diskInfo.encryptAreaStart = EncryptAreaStart(shareSize);
    g_diskInfo.encryptAreaSize = dialog->m_encryptMb * MB;
    g_diskInfo.trailingGapEnd = g_diskInfo.encryptAreaStart + g_diskInfo.encryptAreaSize + GAP_SIZE;
    g_diskInfo.reserved1 = 0;

    // The share volume is FAT, which has no sparse files: the volume is never made sparse.
    const int shareSupportsSparse = 0;

    uint32_t realClusterSize = 0;
    FormatParams params;
    params.device = 1;
    params.hidden = 0;
    params.volumeSize = g_diskInfo.encryptAreaSize;
    params.hiddenHostSize = 0;
    params.algorithm = 1;
    params.prf = 1;
    params.headerFlags = 0;
    params.fileSystem = dialog->m_fileSystem == 0 ? FS_FAT : FS_NTFS;
    params.clusterSize = 0;
    params.sparse = shareSupportsSparse;
    params.quickFormat = 1;
    params.realClusterSize = &realClusterSize;
    params.password = password;
    params.headerOffset = g_diskInfo.encryptAreaStart;
    // The headers are built while the stick is partitioned and the program copied; nothing of
    // them is written before FormatEncryptArea. Declared after the password, which it reads.
    PreparedHeaders headers;
    headers.Start(params);
    params.prepared = &headers;

    CreateLog(LOG_DEBUG, "BeginFordisk");
    // The old record goes before the new table: the new one is written last, and a stop in
    // between must not leave a record naming an area the new share or area lies over.
    if (RepartitionWithoutRecord(letter, shareSize) != DeleteOutcome::Deleted) {
        dialog->PostMessage(WM_FORMAT_FAILED, 1, errno);
        return;
    }
    CreateLog(LOG_DEBUG, "EndFordisk");

    // A share area without the program only costs the user a copy by hand.
    CopyAppToShareArea(letter);

    ReportProgressStart(g_diskInfo.encryptAreaSize / STICK_SECTOR_SIZE);
    params.path = GetUSBDDiskPathForDriver(letter);

    CreateLog(LOG_DEBUG, "BeginFormatEncrypt");
    const int status = FormatEncryptArea(params);
    CreateLog(LOG_DEBUG, "EndFormatEncrypt");
    const int error = errno;

    if (status != VS_OK) {
        CreateLog(LOG_ERROR, "Format error, last error:%d,status:%d", error, status);
    }
    CreateLog(LOG_INFO, "Offset:0x%X", static_cast<unsigned>(shareSize + SHARE_OFFSET));
    if (status != VS_OK) {
        dialog->PostMessage(WM_FORMAT_FAILED, static_cast<MessageWParam>(status), error);
        return;
    }
    CreateLog(LOG_INFO, "Format OK");
    if (!WriteDiskInfo(letter, g_diskInfo, true)) {
        dialog->PostMessage(WM_FORMAT_FAILED, 0, error);
        return;
    }
    dialog->PostMessage(WM_FORMAT_SUCCEEDED, 0, 0);
}

}  // namespace quvo
