#pragma once

#include <cstdint>
#include <string>

// Who a disk is, beyond the name the kernel gave it: a stick pulled and another put in may get
// the same node name and device number, so writes meant for the first must be able to tell.
namespace quvo {

struct DiskIdentity {
    bool known = false;
    bool blockDevice = false;
    uint64_t device = 0;    // st_rdev of a block node; st_dev of a file
    uint64_t inode = 0;     // files only
    uint64_t sequence = 0;  // the kernel's disk sequence number; 0 where the kernel has none
    // Real disks: <sysRoot>/block/<name> and the device directory it led to. A new disk sits
    // below a new SCSI host even when it takes the old name and number.
    std::string sysfsLink;
    std::string sysfsDevice;

    bool operator==(const DiskIdentity&) const = default;
};

// The identity of the disk at `node` now; `sysfsLink` empty for an image. Unknown (known
// false) when the node cannot be examined.
DiskIdentity ReadDiskIdentity(const std::string& node, const std::string& sysfsLink);

// Whether `expected` is still the disk behind the open descriptor `fd`, or at `node` when fd
// is negative. False with ENODEV when another disk (or none) is there; true when `expected`
// is unknown, since then nothing can be compared.
bool DiskIdentityHolds(const DiskIdentity& expected, const std::string& node, int fd);

}  // namespace quvo
