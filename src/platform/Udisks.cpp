#include "platform/Udisks.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace quvo {
namespace {

constexpr const char* kService = "org.freedesktop.UDisks2";
constexpr const char* kBlockInterface = "org.freedesktop.UDisks2.Block";
constexpr const char* kFilesystemInterface = "org.freedesktop.UDisks2.Filesystem";

struct BusCloser {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageCloser {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Bus = std::unique_ptr<sd_bus, BusCloser>;
using Message = std::unique_ptr<sd_bus_message, MessageCloser>;

// The manager names a block device's object after the kernel's name of the device: sdb, sdb1,
// loop7. Links (/dev/disk/by-id/...) are followed first.
bool ObjectPath(const std::string& devicePath, std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(devicePath.c_str(), nullptr),
                                                     &std::free);
    if (!real) {
        return false;
    }
    const std::string name = std::strrchr(real.get(), '/') + 1;
    if (name.empty()) {
        errno = ENOENT;
        return false;
    }
    for (const char c : name) {
        // Any other character would be escaped in the object path; kernel disk names have none.
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
            errno = ENOENT;
            return false;
        }
    }
    path = "/org/freedesktop/UDisks2/block_devices/" + name;
    return true;
}

int ErrnoOfReply(const sd_bus_error& error, int result) {
    const std::string name = error.name != nullptr ? error.name : "";
    if (name.rfind("org.freedesktop.UDisks2.Error.NotAuthorized", 0) == 0 ||
        name == "org.freedesktop.DBus.Error.AccessDenied" ||
        name == "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired") {
        return EACCES;
    }
    if (name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
        name == "org.freedesktop.DBus.Error.UnknownObject" ||
        name == "org.freedesktop.DBus.Error.UnknownMethod" ||
        name == "org.freedesktop.DBus.Error.UnknownInterface" ||
        name == "org.freedesktop.DBus.Error.NameHasNoOwner") {
        return ENOENT;
    }
    if (name == "org.freedesktop.UDisks2.Error.DeviceBusy") {
        return EBUSY;
    }
    if (name == "org.freedesktop.UDisks2.Error.NotMounted") {
        return EINVAL;
    }
    const std::string text = error.message != nullptr ? error.message : "";
    if (text.find("Read-only") != std::string::npos ||
        text.find("read-only") != std::string::npos) {
        return EROFS;
    }
    return result < 0 && !sd_bus_error_is_set(&error) ? -result : EIO;
}

// Calls `method` on the device's object with `mode` (when given) and an empty option
// dictionary. The reply, or null with errno and `detail` set.
Message Call(const std::string& devicePath, const char* interface, const char* method,
             const char* mode, std::string& detail) {
    std::string object;
    if (!ObjectPath(devicePath, object)) {
        detail = "no such device";
        return nullptr;
    }
    sd_bus* raw = nullptr;
    int result = sd_bus_open_system(&raw);
    Bus bus(raw);
    if (result < 0) {
        detail = "the system bus cannot be reached";
        errno = ENOENT;
        return nullptr;
    }
    // Lets the manager ask the desktop user for a password instead of refusing at once.
    sd_bus_set_allow_interactive_authorization(bus.get(), 1);
    sd_bus_message* request = nullptr;
    result = sd_bus_message_new_method_call(bus.get(), &request, kService, object.c_str(),
                                            interface, method);
    Message call(request);
    if (result >= 0 && mode != nullptr) {
        result = sd_bus_message_append(call.get(), "s", mode);
    }
    if (result >= 0) {
        result = sd_bus_message_append(call.get(), "a{sv}", 0);
    }
    if (result < 0) {
        detail = std::strerror(-result);
        errno = -result;
        return nullptr;
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // A password prompt waits for the person: no timeout of our own.
    result = sd_bus_call(bus.get(), call.get(), UINT64_MAX, &error, &reply);
    Message answer(reply);
    if (result < 0) {
        detail = std::string(error.name != nullptr ? error.name : "") + ": " +
                 (error.message != nullptr ? error.message : std::strerror(-result));
        errno = ErrnoOfReply(error, result);
        sd_bus_error_free(&error);
        return nullptr;
    }
    return answer;
}

}  // namespace

int UdisksOpenDevice(const std::string& devicePath, bool writable, std::string& detail) {
    const Message reply =
        Call(devicePath, kBlockInterface, "OpenDevice", writable ? "rw" : "r", detail);
    if (!reply) {
        return -1;
    }
    int received = -1;
    const int result = sd_bus_message_read(reply.get(), "h", &received);
    if (result < 0) {
        detail = "the reply holds no descriptor";
        errno = EIO;
        return -1;
    }
    // The reply owns what it received; ours is a copy that outlives it.
    const int fd = ::fcntl(received, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) {
        detail = std::strerror(errno);
    }
    return fd;
}

bool UdisksRescan(const std::string& devicePath, std::string& detail) {
    return static_cast<bool>(Call(devicePath, kBlockInterface, "Rescan", nullptr, detail));
}

bool UdisksUnmount(const std::string& devicePath, std::string& detail) {
    return static_cast<bool>(Call(devicePath, kFilesystemInterface, "Unmount", nullptr, detail));
}

}  // namespace quvo
