#include "platform/GrantedDevices.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "log/Log.h"
#include "platform/Udisks.h"

namespace quvo {
namespace {

struct Grant {
    int fd = -1;  // -1: refused
    bool writable = false;
    int error = 0;  // why it was refused
};

std::mutex g_lock;
std::map<dev_t, Grant>& Grants() {
    static std::map<dev_t, Grant> grants;
    return grants;
}

bool DeviceNumber(const std::string& devicePath, dev_t& device) {
    struct stat info;
    if (::stat(devicePath.c_str(), &info) != 0) {
        return false;
    }
    if (!S_ISBLK(info.st_mode)) {
        errno = ENOTBLK;
        return false;
    }
    device = info.st_rdev;
    return true;
}

Grant Ask(const std::string& devicePath) {
    Grant grant;
    std::string detail;
    grant.writable = true;
    grant.fd = UdisksOpenDevice(devicePath, true, detail);
    if (grant.fd < 0 && errno == EROFS) {
        grant.writable = false;
        grant.fd = UdisksOpenDevice(devicePath, false, detail);
    }
    if (grant.fd < 0) {
        grant.error = errno;
        LogAt(LOG_ERROR, "The disk manager did not open %s: %s", devicePath.c_str(),
              detail.c_str());
    } else {
        LogAt(LOG_INFO, "The disk manager opened %s %s", devicePath.c_str(),
              grant.writable ? "read-write" : "read-only");
    }
    return grant;
}

}  // namespace

bool MayAskForGrant(bool blockDevice, int error) {
    return blockDevice && (error == EACCES || error == EPERM) && ::geteuid() != 0;
}

int DuplicateGrantedDevice(const std::string& devicePath, bool writable) {
    dev_t device = 0;
    if (!DeviceNumber(devicePath, device)) {
        return -1;
    }
    std::lock_guard<std::mutex> guard(g_lock);
    auto found = Grants().find(device);
    if (found == Grants().end()) {
        found = Grants().emplace(device, Ask(devicePath)).first;
    }
    const Grant& grant = found->second;
    if (grant.fd < 0) {
        // Only a refusal of the user stays for the process; anything else may be asked again.
        const int error = grant.error;
        if (error != EACCES) {
            Grants().erase(found);
        }
        errno = error;
        return -1;
    }
    if (writable && !grant.writable) {
        errno = EROFS;
        return -1;
    }
    return ::fcntl(grant.fd, F_DUPFD_CLOEXEC, 3);
}

int HeldGrant(const std::string& devicePath, bool& writable) {
    dev_t device = 0;
    if (!DeviceNumber(devicePath, device)) {
        return -1;
    }
    std::lock_guard<std::mutex> guard(g_lock);
    const auto found = Grants().find(device);
    if (found == Grants().end() || found->second.fd < 0) {
        return -1;
    }
    writable = found->second.writable;
    return found->second.fd;
}

bool AnyGrantRefused() {
    std::lock_guard<std::mutex> guard(g_lock);
    for (const auto& [device, grant] : Grants()) {
        if (grant.fd < 0 && grant.error == EACCES) {
            return true;
        }
    }
    return false;
}

void DropGrants() {
    std::lock_guard<std::mutex> guard(g_lock);
    for (auto& [device, grant] : Grants()) {
        if (grant.fd >= 0) {
            ::close(grant.fd);
        }
    }
    Grants().clear();
}

}  // namespace quvo
