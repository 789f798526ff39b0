#include "platform/DeadMount.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "log/Log.h"
#include "platform/RunProgram.h"

namespace quvo {

int DetachMount(const std::string& path) {
    if (::geteuid() == 0) {
        return ::umount2(path.c_str(), MNT_DETACH | UMOUNT_NOFOLLOW) == 0 ? 0 : errno;
    }
    return RunProgram({"fusermount3", "-u", "-z", "-q", path}) == 0 ? 0 : EPERM;
}

bool ClearDeadMount(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) == 0 || (errno != ENOTCONN && errno != ECONNABORTED)) {
        return false;
    }
    const int error = DetachMount(path);
    LogAt(error == 0 ? LOG_WARNING : LOG_ERROR, "Dead mount at %s unmounted, error %d",
          path.c_str(), error);
    return true;
}

}  // namespace quvo
