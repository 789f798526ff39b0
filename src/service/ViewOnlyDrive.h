#pragma once

#include <string>
#include <utility>

#include "service/DriveFileSystem.h"

// A drive served as its block view only: unformatted, a file system the service does not
// serve, or a service started for block views only. Its label is still set on the volume:
// through ntfslabel on the view when it holds NTFS, else through the FAT module.
namespace quvo {

class ViewOnlyDrive final : public DriveFileSystem {
  public:
    // `blockView`: the drive's view file; empty for a drive no view file serves (an NTFS
    // label cannot be set then).
    ViewOnlyDrive(MountedDrive& drive, std::string blockView)
        : m_drive(drive), m_blockView(std::move(blockView)) {}

    int SetLabel(const std::u16string& label, uint32_t codePage) override;

  private:
    MountedDrive& m_drive;
    const std::string m_blockView;
};

}  // namespace quvo
