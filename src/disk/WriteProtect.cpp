#include "disk/WriteProtect.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "log/Log.h"
#include "platform/DriveTable.h"
#include "platform/GrantedDevices.h"

namespace quvo {

bool g_stickWriteProtected = false;

bool StickWriteProtected(char letter) {
    const DiskEntry* disk = FindDiskByLetter(letter);
    if (disk == nullptr) {
        return false;
    }
    const int saved = errno;
    bool protectedStick = false;
    struct stat info {};
    int fd = ::open(disk->devicePath.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 && MayAskForGrant(!disk->isImage, errno)) {
        // A user's stick is the disk manager's grant: read-only when the stick is.
        bool writable = true;
        fd = DuplicateGrantedDevice(disk->devicePath, false);
        if (fd >= 0 && HeldGrant(disk->devicePath, writable) >= 0 && !writable) {
            ::close(fd);
            fd = -1;
            errno = EROFS;
        }
    }
    if (fd < 0) {
        protectedStick = errno == EROFS || errno == EPERM;
    } else {
        int readOnly = 0;
        if (::fstat(fd, &info) == 0 && S_ISBLK(info.st_mode)) {
            protectedStick = ::ioctl(fd, BLKROGET, &readOnly) == 0 && readOnly != 0;
        } else if (S_ISREG(info.st_mode)) {
            // Root may open any file for writing: a file nobody may write is meant read-only.
            protectedStick = (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
        }
        ::close(fd);
    }
    if (protectedStick) {
        LogAt(LOG_WARNING, "The stick %s is write-protected", disk->devicePath.c_str());
    }
    errno = saved;
    return protectedStick;
}

}  // namespace quvo
