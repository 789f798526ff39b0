// Raw device aliases: extra names of a whole disk in the dosdevices folder, which the service
// and the program resolve like the table's own links.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "client/ZscClient.h"
#include "platform/DevicePath.h"
#include "platform/Environment.h"

namespace quvo {
namespace {

std::string DosDevicesFolder() {
    return RuntimeDirectory() + "/dosdevices";
}

std::string ReadLink(const std::string& path) {
    std::string target(4096, '\0');
    const ssize_t got = ::readlink(path.c_str(), target.data(), target.size());
    if (got <= 0 || static_cast<size_t>(got) >= target.size()) {
        return {};
    }
    target.resize(static_cast<size_t>(got));
    return target;
}

// Where the whole-disk kernel path's link leads; empty (errno set) for another path.
std::string KernelPathTarget(const char* kernelPath) {
    DeviceName name;
    if (kernelPath == nullptr || !ParseDeviceName(kernelPath, name) || name.disk < 0 ||
        name.letter != 0 || name.partition != 0) {
        errno = ENOENT;
        return {};
    }
    return ReadLink(DosDevicesFolder() + "/Harddisk" + std::to_string(name.disk));
}

}  // namespace

int MakeRawDeviceAlias(const char* kernelPath, std::string& aliasName, std::string& openablePath) {
    const std::string target = KernelPathTarget(kernelPath);
    if (target.empty()) {
        return 1;
    }
    const std::string name = "zorcrypt" + std::to_string(static_cast<unsigned long>(::getpid()));
    const std::string folder = DosDevicesFolder();
    // Put in place under a temporary name, so the alias never leads anywhere else.
    const std::string temporary = folder + "/." + name + ".new";
    ::unlink(temporary.c_str());
    if (::symlink(target.c_str(), temporary.c_str()) != 0) {
        return 1;
    }
    if (::rename(temporary.c_str(), (folder + "/" + name).c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        errno = error;
        return 1;
    }
    aliasName = name;
    openablePath = "\\\\.\\" + name;
    return 0;
}

void DropRawDeviceAlias(const char* kernelPath, const std::string& aliasName) {
    if (aliasName.empty() || aliasName.find('/') != std::string::npos) {
        return;
    }
    const std::string target = KernelPathTarget(kernelPath);
    const std::string alias = DosDevicesFolder() + "/" + aliasName;
    if (!target.empty() && ReadLink(alias) == target) {
        ::unlink(alias.c_str());
    }
}

}  // namespace quvo
