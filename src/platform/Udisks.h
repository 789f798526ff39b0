#pragma once

#include <string>

// The few requests that need root on a block device, asked of the system's disk manager
// (udisks2 on the system bus) when this program is not root. Its policy agent asks the
// desktop user for a password when the policy says so. Every call blocks until answered.
// Failures return false (or -1) with errno: EACCES when the user was not authorised (or
// dismissed the prompt), ENOENT when the manager or the device is not there, EROFS for a
// device that cannot be written, EBUSY for a busy file system, EIO otherwise; `detail` then
// holds the manager's own words for the log.
namespace quvo {

// Opens the block device `devicePath` (/dev/sdb) for reading and writing, or reading only;
// the descriptor (close-on-exec), or -1.
int UdisksOpenDevice(const std::string& devicePath, bool writable, std::string& detail);
// Asks the kernel, through the manager, to read the partition table of `devicePath` again.
bool UdisksRescan(const std::string& devicePath, std::string& detail);
// Unmounts the file system on `devicePath` (a partition) wherever the manager mounted it.
bool UdisksUnmount(const std::string& devicePath, std::string& detail);

}  // namespace quvo
