#pragma once

#include <string>

// Raw disks this program may not open itself, as a user without root: each is asked of the
// disk manager once per process (one password prompt at most, never one in the middle of a
// format when a grant would have expired), read-write unless the device is read-only, and
// kept open until exit. Callers get duplicates, so each may close its own. A refusal is
// remembered too: the user is not asked again for that device.
namespace quvo {

// True when an ordinary open that failed with `error` may be retried through a grant: the
// file is a block device, the error is a permission error and this program is not root.
bool MayAskForGrant(bool blockDevice, int error);

// A duplicate (close-on-exec) of the grant for the block device `devicePath`, asked for now
// if there is none yet; `writable` needs a read-write grant. -1 with errno: EACCES the user
// is not authorised, EROFS only a read-only grant exists, others as the disk manager says.
int DuplicateGrantedDevice(const std::string& devicePath, bool writable);

// The grant already held for `devicePath`, without asking: the descriptor itself (still the
// holder's) or -1. `writable` tells how it was granted.
int HeldGrant(const std::string& devicePath, bool& writable);

// Whether the disk manager refused a device to this user.
bool AnyGrantRefused();

// Closes every grant and forgets the refusals (tests).
void DropGrants();

}  // namespace quvo
