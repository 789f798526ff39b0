#include "service/DriveFolder.h"

#include <cerrno>

#include "service/FatLabel.h"
#include "service/MountedDrive.h"

namespace quvo {

int DriveFolder::Open(MountedDrive& drive, std::unique_ptr<DriveFolder>& folder) {
    std::unique_ptr<DriveFolder> opened(new DriveFolder(drive));
    fat::MountOptions options;
    options.readOnly = drive.settings().readOnly;
    if (const int error = fat::FatVolume::Mount(opened->m_device, options, opened->m_volume);
        error != 0) {
        return -error;  // the FAT module's errors are negative
    }
    folder = std::move(opened);
    return 0;
}

int DriveFolder::StopAfterRemoval() {
    return m_volume != nullptr ? -m_volume->Unmount() : 0;
}

int DriveFolder::SetLabel(const std::u16string& label, uint32_t codePage) {
    uint8_t fatLabel[FAT_LABEL_SIZE];
    if (MakeFatLabel(label, codePage, fatLabel) != 0) {
        return EINVAL;
    }
    return -m_volume->SetLabel(fatLabel);
}

}  // namespace quvo
