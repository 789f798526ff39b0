#include <cerrno>
#include <map>
#include <mutex>

#include "disk/UsbDisk.h"
#include "log/Log.h"
#include "platform/DiskIdentity.h"
#include "platform/DriveTable.h"
#include "platform/RawDevice.h"

namespace quvo {
namespace {

// A letter's disk as first resolved: another stick that the kernel names as the pulled one
// must not be taken for it.
struct ResolvedDisk {
    int number = -1;
    std::string node;
    DiskIdentity identity;
};

// Letter -> disk of every successful lookup; never refreshed, so a stick pulled meanwhile
// keeps its number. The format worker reads it while the UI thread may add to it.
std::mutex g_cacheLock;
std::map<char, ResolvedDisk> g_diskNumbers;  // protected by g_cacheLock

bool CachedDisk(char letter, ResolvedDisk& disk) {
    std::lock_guard<std::mutex> guard(g_cacheLock);
    const auto found = g_diskNumbers.find(letter);
    if (found == g_diskNumbers.end()) {
        return false;
    }
    disk = found->second;
    return true;
}

int LookUpDiskNumber(char letter) {
    const std::string path = std::string("\\\\.\\") + letter + ":";
    RawHandle volume = OpenDevice(path, Access::ReadWrite);
    if (!volume.valid() && (errno == EROFS || errno == EPERM)) {
        // A write-protected stick still answers which disk it is.
        volume = OpenDevice(path, Access::Read);
    }
    if (!volume.valid()) {
        LogAt(LOG_ERROR, "Create File %s error:%d", path.c_str(), errno);
        return -1;
    }
    int number = -1;
    if (QueryVolumeDiskExtent(volume, number)) {
        return number;
    }
    LogAt(LOG_ERROR, "IOCtrole error:%d", errno);
    if (QueryDeviceNumber(volume, number)) {
        return number;
    }
    LogAt(LOG_ERROR, "IOCTL_STORAGE_GET_DEVICE_NUMBER error:%d", errno);
    return -1;
}

std::string DiskPath(char letter, const char* prefix, const char* suffix) {
    const int number = GetDiskNumber(letter);
    if (number < 0) {
        LogAt(LOG_ERROR, "get disk number error");
        return {};
    }
    // Checked before the path is handed out, so that no caller unmounts or writes another
    // disk that took the node; the opens of sector I/O check their descriptor again.
    ResolvedDisk disk;
    if (CachedDisk(letter, disk) && !DiskIdentityHolds(disk.identity, disk.node, -1)) {
        LogAt(LOG_ERROR, "Another disk is at %s now", disk.node.c_str());
        errno = ENODEV;
        return {};
    }
    return prefix + std::to_string(number) + suffix;
}

}  // namespace

int GetDiskNumber(char letter) {
    LogTrace(TRACE_ENTER, "GetDiskNumber");
    ResolvedDisk disk;
    if (!CachedDisk(letter, disk)) {
        disk.number = LookUpDiskNumber(letter);
        const DiskEntry* entry = disk.number >= 0 ? FindDiskByNumber(disk.number) : nullptr;
        if (entry != nullptr && !DiskIdentityHolds(entry->identity, entry->devicePath, -1)) {
            // The table's disk left before the letter was first asked for.
            LogAt(LOG_ERROR, "Another disk is at %s now", entry->devicePath.c_str());
            errno = ENODEV;
            disk.number = -1;
        } else if (entry != nullptr) {
            disk.node = entry->devicePath;
            disk.identity = entry->identity;
            KeepDiskLetter(disk.number);
            std::lock_guard<std::mutex> guard(g_cacheLock);
            g_diskNumbers[letter] = disk;
        }
    }
    LogTrace(TRACE_EXIT, "GetDiskNumber");
    return disk.number;
}

bool IsResolvedDisk(char letter, const RawHandle& disk) {
    ResolvedDisk resolved;
    if (disk.fd() < 0 || !CachedDisk(letter, resolved)) {
        return true;  // nothing to compare, and nothing can be transferred
    }
    if (!DiskIdentityHolds(resolved.identity, resolved.node, disk.fd())) {
        LogAt(LOG_ERROR, "Another disk is at %s now", resolved.node.c_str());
        errno = ENODEV;
        return false;
    }
    return true;
}

std::string GetUSBDDiskPath(char letter) {
    return DiskPath(letter, "\\\\.\\PhysicalDrive", "");
}

std::string GetUSBDDiskPathForDriver(char letter) {
    return DiskPath(letter, "\\Device\\Harddisk", "\\Partition0");
}

void ClearDiskNumberCache() {
    {
        std::lock_guard<std::mutex> guard(g_cacheLock);
        g_diskNumbers.clear();
    }
    ReleaseKeptLetters();
}

}  // namespace quvo
