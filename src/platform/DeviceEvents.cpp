#include "platform/DeviceEvents.h"

#include <fcntl.h>
#include <libudev.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "log/Log.h"
#include "platform/DriveTable.h"

namespace quvo {

DeviceEvents::DeviceEvents() {
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    if (m_epoll < 0) {
        LogAt(LOG_WARNING, "No device events (epoll, errno %d); the window looks periodically",
              errno);
        return;
    }
    bool any = false;
    m_udev = ::udev_new();
    if (m_udev != nullptr) {
        m_monitor = ::udev_monitor_new_from_netlink(m_udev, "udev");
    }
    if (m_monitor != nullptr &&
        ::udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "block", nullptr) >= 0 &&
        ::udev_monitor_enable_receiving(m_monitor) >= 0) {
        any = Add(::udev_monitor_get_fd(m_monitor), EPOLLIN) || any;
    }
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify >= 0) {
        any = Add(m_inotify, EPOLLIN) || any;
    }
    // The kernel's mount table signals a change as an exception on the open file; a plain file
    // standing in for it cannot be watched (epoll refuses it) and is left to the periodic look.
    m_mounts = ::open(MountInfoPath().c_str(), O_RDONLY | O_CLOEXEC);
    if (m_mounts >= 0 && !Add(m_mounts, EPOLLPRI)) {
        ::close(m_mounts);
        m_mounts = -1;
    }
    any = any || m_mounts >= 0;
    if (!any) {
        ::close(m_epoll);
        m_epoll = -1;
    }
    Consume();
}

DeviceEvents::~DeviceEvents() {
    if (m_mounts >= 0) {
        ::close(m_mounts);
    }
    if (m_inotify >= 0) {
        ::close(m_inotify);
    }
    if (m_monitor != nullptr) {
        ::udev_monitor_unref(m_monitor);
    }
    if (m_udev != nullptr) {
        ::udev_unref(m_udev);
    }
    if (m_epoll >= 0) {
        ::close(m_epoll);
    }
}

bool DeviceEvents::Add(int fd, unsigned events) {
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    return fd >= 0 && ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) == 0;
}

void DeviceEvents::WatchFolders(const std::vector<std::string>& files) {
    if (m_inotify < 0) {
        return;
    }
    for (const int watch : m_watches) {
        ::inotify_rm_watch(m_inotify, watch);
    }
    m_watches.clear();
    for (const std::string& file : files) {
        const size_t slash = file.find_last_of('/');
        const std::string folder =
            slash == std::string::npos ? "." : (slash == 0 ? "/" : file.substr(0, slash));
        // The same folder gives the same watch descriptor.
        const int watch = ::inotify_add_watch(
            m_inotify, folder.c_str(),
            IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_ONLYDIR);
        if (watch >= 0 && std::find(m_watches.begin(), m_watches.end(), watch) == m_watches.end()) {
            m_watches.push_back(watch);
        }
    }
}

void DeviceEvents::Consume() {
    if (m_monitor != nullptr) {
        while (udev_device* device = ::udev_monitor_receive_device(m_monitor)) {
            ::udev_device_unref(device);
        }
    }
    if (m_inotify >= 0) {
        alignas(inotify_event) char buffer[4096];
        while (::read(m_inotify, buffer, sizeof buffer) > 0) {
        }
    }
    if (m_mounts >= 0) {
        // Reading the table to its end acknowledges the change.
        char buffer[4096];
        ::lseek(m_mounts, 0, SEEK_SET);
        while (::read(m_mounts, buffer, sizeof buffer) > 0) {
        }
    }
}

}  // namespace quvo
