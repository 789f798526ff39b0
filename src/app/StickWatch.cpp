#include "app/StickWatch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "log/Log.h"
#include "platform/DriveTable.h"
#include "platform/GrantedDevices.h"

namespace quvo {

StickWatch::~StickWatch() {
    Stop();
}

bool StickWatch::Start(char letter) {
    Stop();
    const DiskEntry* disk = FindDiskByLetter(letter);
    int error = ENODEV;
    if (disk != nullptr) {
        int fd = ::open(disk->devicePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0 && MayAskForGrant(!disk->isImage, errno)) {
            fd = DuplicateGrantedDevice(disk->devicePath, false);
        }
        struct stat status {};
        if (fd >= 0 && ::fstat(fd, &status) == 0) {
            m_fd = fd;
            m_letter = letter;
            m_shareMounts = CurrentMountPoints(letter);
            return true;
        }
        error = errno;
        if (fd >= 0) {
            ::close(fd);
        }
    }
    LogAtW(LOG_ERROR,
           L"CDirectoryChangeWatcher::WatchDirectory() -- Couldn't open directory for "
           L"monitoring. %d\n",
           error);
    errno = error;
    return false;
}

void StickWatch::Stop() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_letter = 0;
    m_shareMounts.clear();
}

bool StickWatch::HandleRemoved() const {
    struct stat held {};
    return m_fd >= 0 && (::fstat(m_fd, &held) != 0 || held.st_nlink == 0);
}

bool StickWatch::VolumeDismounted() const {
    if (m_fd < 0 || m_shareMounts.empty()) {
        return false;
    }
    for (const std::string& mountPoint : CurrentMountPoints(m_letter)) {
        if (std::find(m_shareMounts.begin(), m_shareMounts.end(), mountPoint) !=
            m_shareMounts.end()) {
            return false;
        }
    }
    return true;
}

void StickWatch::WatchDisks() {
    m_disks.clear();
    std::vector<std::string> paths;
    for (const DiskEntry& disk : Disks()) {
        struct stat status {};
        if (::stat(disk.devicePath.c_str(), &status) == 0) {
            m_disks.push_back({disk.devicePath, status.st_dev, status.st_ino});
            paths.push_back(disk.devicePath);
        }
    }
    if (m_events == nullptr) {
        m_events = std::make_unique<DeviceEvents>();
    }
    m_events->WatchFolders(paths);
}

void StickWatch::ConsumeEvents() {
    if (m_events != nullptr) {
        m_events->Consume();
    }
}

bool StickWatch::DiskRemoved() {
    for (const DiskIdentity& disk : m_disks) {
        struct stat status {};
        if (::stat(disk.path.c_str(), &status) != 0 || status.st_dev != disk.device ||
            status.st_ino != disk.inode) {
            return true;
        }
    }
    return false;
}

}  // namespace quvo
