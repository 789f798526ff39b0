#include "service/DataIdentity.h"

#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cerrno>

namespace quvo {

int IdentifyData(int fd, DataIdentity& identity) {
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        return errno;
    }
    if (!S_ISBLK(info.st_mode)) {
        identity = {info.st_dev, info.st_ino};
        return 0;
    }
    // A loop device's data is its backing file's; any other block device is its own. The
    // kernel reports the backing file's device number encoded as stat(2) reports st_dev.
    loop_info64 loop{};
    if (::ioctl(fd, LOOP_GET_STATUS64, &loop) == 0) {
        identity = {static_cast<dev_t>(loop.lo_device), static_cast<ino_t>(loop.lo_inode)};
        return 0;
    }
    identity = {info.st_rdev, 0};
    return 0;
}

}  // namespace quvo
