#include <cerrno>
#include <map>
#include <mutex>

#include "disk/UsbDisk.h"
#include "log/Log.h"
#include "platform/RawDevice.h"

namespace quvo {
namespace {

// Letter -> disk number of every successful lookup; never refreshed, so a stick pulled
// meanwhile keeps its number. The format worker reads it while the UI thread may add to it.
std::mutex g_cacheLock;
std::map<char, int> g_diskNumbers;  // protected by g_cacheLock

bool CachedDiskNumber(char letter, int& number) {
    std::lock_guard<std::mutex> guard(g_cacheLock);
    const auto found = g_diskNumbers.find(letter);
    if (found == g_diskNumbers.end()) {
        return false;
    }
    number = found->second;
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
    return prefix + std::to_string(number) + suffix;
}

}  // namespace

int GetDiskNumber(char letter) {
    LogTrace(TRACE_ENTER, "GetDiskNumber");
    int number = -1;
    if (!CachedDiskNumber(letter, number)) {
        number = LookUpDiskNumber(letter);
        if (number >= 0) {
            std::lock_guard<std::mutex> guard(g_cacheLock);
            g_diskNumbers[letter] = number;
        }
    }
    LogTrace(TRACE_EXIT, "GetDiskNumber");
    return number;
}

std::string GetUSBDDiskPath(char letter) {
    return DiskPath(letter, "\\\\.\\PhysicalDrive", "");
}

std::string GetUSBDDiskPathForDriver(char letter) {
    return DiskPath(letter, "\\Device\\Harddisk", "\\Partition0");
}

void ClearDiskNumberCache() {
    std::lock_guard<std::mutex> guard(g_cacheLock);
    g_diskNumbers.clear();
}

}  // namespace quvo
