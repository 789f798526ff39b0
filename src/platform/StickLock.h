#pragma once

#include <string>

// One program works on a stick at a time, whatever its runtime folder or user: an
// open-file-description lock on the stick's device or image file. It is a byte-range lock
// far beyond any data, so it neither meets the service's flock on a mounted device nor needs
// an exclusive open, which Linux refuses while a partition of the disk is mounted.
namespace quvo {

class StickLock {
  public:
    StickLock() = default;
    ~StickLock();
    StickLock(const StickLock&) = delete;
    StickLock& operator=(const StickLock&) = delete;

    enum class Result { Acquired, HeldElsewhere, Failed };
    // `path` is the stick's device or image file. A stick that cannot be opened for writing
    // is held for reading: another reader may share it, a writer may not. Failed leaves errno.
    Result Acquire(const std::string& path);
    void Release();

  private:
    int m_fd = -1;
    bool m_granted = false;  // m_fd shares the description of a disk manager's grant
};

}  // namespace quvo
