#include "platform/StickLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/GrantedDevices.h"

namespace quvo {
namespace {

bool IsBlockDevice(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISBLK(info.st_mode);
}

// One byte at the far end of the offset range: no program reads or locks data there.
constexpr off_t kLockOffset = INT64_MAX - 1;

}  // namespace

StickLock::~StickLock() {
    Release();
}

void StickLock::Release() {
    if (m_fd >= 0) {
        if (m_granted) {
            struct flock unlock {};
            unlock.l_type = F_UNLCK;
            unlock.l_whence = SEEK_SET;
            unlock.l_start = kLockOffset;
            unlock.l_len = 1;
            ::fcntl(m_fd, F_OFD_SETLK, &unlock);
        }
        ::close(m_fd);  // the lock belongs to this open file description and goes with it
        m_fd = -1;
        m_granted = false;
    }
}

StickLock::Result StickLock::Acquire(const std::string& path) {
    Release();
    bool writable = true;
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 && (errno == EROFS || errno == EACCES || errno == EPERM)) {
        writable = false;
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    }
    if (fd < 0 && MayAskForGrant(IsBlockDevice(path), errno)) {
        // The lock then lies on the grant's open file description, which this process keeps
        // open: Release unlocks it explicitly.
        fd = DuplicateGrantedDevice(path, false);
        bool grantWritable = false;
        writable = fd >= 0 && HeldGrant(path, grantWritable) >= 0 && grantWritable;
        m_granted = fd >= 0;
    }
    if (fd < 0) {
        return Result::Failed;
    }
    struct flock lock {};
    lock.l_type = writable ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kLockOffset;
    lock.l_len = 1;
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        const int error = errno;
        ::close(fd);
        m_granted = false;
        errno = error;
        return error == EAGAIN || error == EACCES ? Result::HeldElsewhere : Result::Failed;
    }
    m_fd = fd;
    return Result::Acquired;
}

}  // namespace quvo
