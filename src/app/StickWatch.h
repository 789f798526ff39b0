#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/DeviceEvents.h"

// Watching the stick for removal while drive S: is open: the stick's device (or image) is
// held open, and a poll tells whether it is still there. Stands in for the handle
// notification on the stick's root directory.
//
// Two kinds of removal are told apart, as the two notifications the window gets:
// - the held file itself was removed (its last link is gone: a device node deleted when the
//   stick is pulled, or the image unlinked): the handle notification, HandleRemoved();
// - a disk of the letter table no longer answers at its path (moved away, replaced, gone)
//   while no held handle saw it: the volume's remove-complete event, DiskRemoved(). This is
//   watched for every disk of the table, so another stick's removal is seen too.
// A third event concerns the stick's share volume alone: it was mounted when the watch began
// and has since been unmounted from every place it was (someone ejected or unmounted it):
// the volume-dismount notification of the handle, VolumeDismounted().
// The window looks at these every half second, and at once when EventDescriptor() says that a
// device, a disk's folder or the mount table changed.
namespace quvo {

class StickWatch {
  public:
    StickWatch() = default;
    ~StickWatch();
    StickWatch(const StickWatch&) = delete;
    StickWatch& operator=(const StickWatch&) = delete;

    // Opens the device or image of `letter`'s disk. False (errno set, failure logged) when
    // it cannot be opened; the watch is then inactive.
    bool Start(char letter);
    void Stop();
    bool Active() const { return m_fd >= 0; }
    // True once the held file has no link left (a watch that is not active: false).
    bool HandleRemoved() const;
    // True once the share volume, mounted when the watch began, is mounted at none of those
    // places any more. A volume that was not mounted then gives no such event.
    bool VolumeDismounted() const;

    // Remembers which file each disk of the letter table is now.
    void WatchDisks();
    // True when one of the remembered disks no longer answers at its path; it stays true
    // until WatchDisks remembers the table anew.
    bool DiskRemoved();

    // Readable when a block device came or went, a file in a remembered disk's folder was
    // deleted or moved, or the mount table changed, since the last ConsumeEvents: the window's
    // event loop wakes on it to look at once. -1 before the first WatchDisks, or when no such
    // source could be set up.
    int EventDescriptor() const { return m_events != nullptr ? m_events->Descriptor() : -1; }
    void ConsumeEvents();

  private:
    int m_fd = -1;
    char m_letter = 0;
    std::vector<std::string> m_shareMounts;

    struct DiskIdentity {
        std::string path;
        dev_t device = 0;
        ino_t inode = 0;
    };
    std::vector<DiskIdentity> m_disks;
    std::unique_ptr<DeviceEvents> m_events;
};

}  // namespace quvo
