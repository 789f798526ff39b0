#include "service/ViewOnlyDrive.h"

#include <cerrno>

#include "fat/VolumeLabel.h"
#include "platform/UnicodeText.h"
#include "service/DriveBlockDevice.h"
#include "service/FatLabel.h"
#include "service/NtfsFolder.h"

namespace quvo {

int ViewOnlyDrive::SetLabel(const std::u16string& label, uint32_t codePage) {
    if (NtfsFolder::HoldsNtfs(m_drive)) {
        return m_blockView.empty() ? EOPNOTSUPP
                                   : NtfsFolder::LabelVolume(m_blockView, Utf16ToUtf8(label));
    }
    uint8_t fatLabel[FAT_LABEL_SIZE];
    if (MakeFatLabel(label, codePage, fatLabel) != 0) {
        return EINVAL;
    }
    DriveBlockDevice device(m_drive);
    const int error = -fat::SetVolumeLabel(device, fatLabel);
    // A boot sector the FAT module does not take: no file system it could label.
    return error == EINVAL ? EOPNOTSUPP : error;
}

}  // namespace quvo
