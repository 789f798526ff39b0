#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "service/UniqueFd.h"

// The device paths the service accepts, resolved through the dosdevices folder of the runtime
// directory and nowhere else:
//   \Device\Harddisk<n>\Partition0                     link Harddisk<n>       (whole disk)
//   \\.\PhysicalDrive<n>, \??\..., \DosDevices\...     link PhysicalDrive<n>  (whole disk)
//   \\.\zorcrypt<n>, \??\..., \DosDevices\...          link zorcrypt<n>       (raw alias)
//   \\.\X:, \??\X:, \DosDevices\X:                     link X:                (drive letter)
// Keywords in any case, <n> decimal without sign or leading zero, nothing before or after.
namespace quvo {

enum DeviceLinkKind : unsigned {
    LINK_DISK = 1,
    LINK_RAW_ALIAS = 2,
    LINK_DRIVE_LETTER = 4,
};

// The dosdevices link that `path` names, and its kind. False for any other text.
bool DeviceLinkName(const std::string& path, std::string& linkName, DeviceLinkKind& kind);

// Where a link leads: the canonical path of a regular file or a block device.
struct ResolvedDevice {
    std::string path;
    bool blockDevice = false;
    dev_t device = 0;  // identity, checked again on the opened file
    ino_t inode = 0;
    dev_t blockNumber = 0;  // of a block device: which disk it is
};

// Whole disks a client gave the service open (IOCTL_ZSC_GIVE_DEVICE), because neither of them
// may open the disk itself: a user's stick opened by the system's disk manager.
struct GivenDevice {
    dev_t blockNumber = 0;
    bool writable = false;
    UniqueFd fd;
};
using GivenDevices = std::vector<GivenDevice>;

// Resolves `path` (one of the forms of `allowedKinds`) through `folder`. 0, or ENOENT for a
// text of no allowed form or a missing link (or target), EACCES for a target that is neither
// a regular file nor a block device, another errno when the folder cannot be read.
int ResolveDevicePath(const std::string& folder, const std::string& path, unsigned allowedKinds,
                      ResolvedDevice& device);

// Opens a resolved device for reading (and writing unless `readOnly`) and checks that the
// file opened is the one resolved. Where the open itself is refused (EACCES, EPERM), a
// duplicate of a given descriptor of that same block device stands in for it (EROFS when the
// given one is read-only and writing is asked). The descriptor, or -1 with errno set.
int OpenResolvedDevice(const ResolvedDevice& device, bool readOnly,
                       const GivenDevices* given = nullptr);

// Checks a descriptor given for `device` (a block device: it must be open on that very disk)
// and adds it to `given`, replacing one given before for the disk. 0, or EACCES for a
// descriptor of anything else, or the errno of a failed check.
int AcceptGivenDevice(const ResolvedDevice& device, UniqueFd fd, GivenDevices& given,
                      bool& writable);

}  // namespace quvo
