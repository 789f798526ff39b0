#include "platform/DeadMount.h"

#include <sys/mount.h>
#include <sys/statfs.h>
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
    // statfs always asks the server: a stat may be answered from attributes the kernel still
    // holds for a while after the server died.
    struct statfs info;
    if (::statfs(path.c_str(), &info) == 0 || (errno != ENOTCONN && errno != ECONNABORTED)) {
        return false;
    }
    const int error = DetachMount(path);
    LogAt(error == 0 ? LOG_WARNING : LOG_ERROR, "Dead mount at %s unmounted, error %d",
          path.c_str(), error);
    return true;
}

}  // namespace quvo
