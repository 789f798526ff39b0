#pragma once

#include "format/FormatEncryptArea.h"

namespace quvo {

// Formats the drive mounted as `driveNumber` as NTFS: `mkntfs` (quick) on the service's block
// view of the drive. `clusterSize` in sectors (low 24 bits; 0 = mkntfs's default). 1 on
// success, 0 on failure.
int FormatNtfsDrive(int driveNumber, uint32_t clusterSize);

// The NTFS step after the volume has been written: a temporary mount on the last free drive,
// the NTFS formatter, the dismount. VS_OK, VS_NO_DRIVE_LETTER, VS_TEMP_MOUNT_FAILED or
// VS_REPORTED.
int FormatNtfsStep(const FormatParams& params);

}  // namespace quvo
