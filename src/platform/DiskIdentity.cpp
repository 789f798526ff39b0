#include "platform/DiskIdentity.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "platform/TextFile.h"

#ifndef BLKGETDISKSEQ
#define BLKGETDISKSEQ _IOR(0x12, 128, __u64)
#endif

namespace quvo {
namespace {

// Empty when the link is gone: the disk that had the name has left.
std::string SysfsDevice(const std::string& link) {
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(link, error);
    return error ? std::string() : resolved.string();
}

// 0 when the kernel keeps no sequence numbers (before 5.15) or the disk has gone.
uint64_t SysfsSequence(const std::string& link) {
    uint64_t sequence = 0;
    if (link.empty() || !ReadNumberAttribute(link + "/diskseq", sequence)) {
        return 0;
    }
    return sequence;
}

uint64_t CurrentSequence(const DiskIdentity& expected, int fd, const struct stat& info) {
    if (fd >= 0 && S_ISBLK(info.st_mode)) {
        __u64 sequence = 0;
        if (::ioctl(fd, BLKGETDISKSEQ, &sequence) == 0) {
            return sequence;
        }
    }
    return SysfsSequence(expected.sysfsLink);
}

}  // namespace

DiskIdentity ReadDiskIdentity(const std::string& node, const std::string& sysfsLink) {
    DiskIdentity identity;
    struct stat info {};
    if (::stat(node.c_str(), &info) != 0) {
        return identity;
    }
    identity.blockDevice = S_ISBLK(info.st_mode);
    if (identity.blockDevice) {
        identity.device = info.st_rdev;
    } else {
        identity.device = info.st_dev;
        identity.inode = info.st_ino;
    }
    if (!sysfsLink.empty()) {
        identity.sysfsLink = sysfsLink;
        identity.sysfsDevice = SysfsDevice(sysfsLink);
        if (identity.sysfsDevice.empty()) {
            return DiskIdentity();
        }
        identity.sequence = SysfsSequence(sysfsLink);
    }
    identity.known = true;
    return identity;
}

bool DiskIdentityHolds(const DiskIdentity& expected, const std::string& node, int fd) {
    if (!expected.known) {
        return true;
    }
    struct stat info {};
    bool same = (fd >= 0 ? ::fstat(fd, &info) : ::stat(node.c_str(), &info)) == 0;
    if (same && expected.blockDevice) {
        same = S_ISBLK(info.st_mode) && info.st_rdev == expected.device;
    } else if (same) {
        same = !S_ISBLK(info.st_mode) && info.st_dev == expected.device &&
               info.st_ino == expected.inode;
    }
    if (same && expected.sequence != 0) {
        same = CurrentSequence(expected, fd, info) == expected.sequence;
    }
    if (same && !expected.sysfsLink.empty()) {
        same = SysfsDevice(expected.sysfsLink) == expected.sysfsDevice;
    }
    if (!same) {
        errno = ENODEV;
    }
    return same;
}

}  // namespace quvo
