#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "service/DeviceResolver.h"

#include "protocol/ZscProtocol.h"
#include "service/MountedDrive.h"

// Opening the volume a mount request names.
namespace quvo {

// `error` is an errno value when the request cannot be carried out (path refused, device not
// openable, EBUSY when another mount holds the device). Otherwise `returnCode` is the engine's
// status for the request's return code, and `drive` is set when it is VS_OK.
struct MountOutcome {
    int error = 0;
    uint32_t returnCode = 0;
    std::shared_ptr<MountedDrive> drive;
};

// Resolves the volume path through `dosdevicesFolder`, opens the device (read-only for a
// read-only mount; a sharing lock, exclusive unless the request asks for shared access),
// reads the header at H (or, with `backupHeaderOffset` non-zero, the backup there), opens it
// with the request's password and sets up the data area's view. A backup must lie right behind
// the data area it describes. The drive number must have been checked. `given` are the disks
// the client gave open, used where the service may not open the disk itself.
MountOutcome MountVolume(const MountRequest& request, const std::string& dosdevicesFolder,
                         uint64_t inode, uint64_t backupHeaderOffset = 0,
                         const GivenDevices* given = nullptr);

}  // namespace quvo
