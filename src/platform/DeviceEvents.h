#pragma once

#include <string>
#include <vector>

struct udev;
struct udev_monitor;

// What wakes the main window when a device notification may be due: a block device came or
// went (a libudev monitor), a file in a watched folder was deleted or moved away (inotify: the
// images, and the device nodes in /dev), or the mount table changed. One descriptor for the
// window's event loop; what exactly happened is then found out by looking, as the periodic look
// does. A source that cannot be set up (no udev daemon's socket, a mount table that is a plain
// file in tests) is left to that periodic look.
namespace quvo {

class DeviceEvents {
  public:
    DeviceEvents();
    ~DeviceEvents();
    DeviceEvents(const DeviceEvents&) = delete;
    DeviceEvents& operator=(const DeviceEvents&) = delete;

    // Readable when something has happened since the last Consume; -1 when no source could be
    // set up.
    int Descriptor() const { return m_epoll; }
    // Watches the folders that hold these files, instead of the folders watched before.
    void WatchFolders(const std::vector<std::string>& files);
    // Takes what has arrived, so that the descriptor is quiet until the next change.
    void Consume();

  private:
    bool Add(int fd, unsigned events);

    int m_epoll = -1;
    struct udev* m_udev = nullptr;
    struct udev_monitor* m_monitor = nullptr;
    int m_inotify = -1;
    std::vector<int> m_watches;  // inotify watch descriptors of the folders
    int m_mounts = -1;           // the mount table, readable as an exception when it changes
};

}  // namespace quvo
