#include "service/DeviceResolver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <utility>

namespace quvo {
namespace {

bool StartsWithNoCase(const std::string& text, size_t pos, const std::string& word) {
    if (text.size() - pos < word.size()) {
        return false;
    }
    for (size_t i = 0; i < word.size(); ++i) {
        char c = text[pos + i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != word[i]) {
            return false;
        }
    }
    return true;
}

// A decimal number at `pos` without sign or leading zero, small enough for a disk or a pid.
bool TakeNumber(const std::string& text, size_t& pos, std::string& digits) {
    const size_t start = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        ++pos;
    }
    digits = text.substr(start, pos - start);
    if (digits.empty() || digits.size() > 9 || (digits.size() > 1 && digits[0] == '0')) {
        return false;
    }
    return true;
}

// The DOS-device part after "\\.\", "\??\" or "\DosDevices\".
bool DosDeviceLink(const std::string& path, size_t pos, std::string& linkName,
                   DeviceLinkKind& kind) {
    if (path.size() - pos == 2 && path[pos + 1] == ':') {
        char letter = path[pos];
        if (letter >= 'a' && letter <= 'z') {
            letter = static_cast<char>(letter - 'a' + 'A');
        }
        if (letter < 'A' || letter > 'Z') {
            return false;
        }
        linkName = std::string(1, letter) + ":";
        kind = LINK_DRIVE_LETTER;
        return true;
    }
    struct Form {
        const char* keyword;  // lower case
        const char* link;
        DeviceLinkKind kind;
    };
    static constexpr Form kForms[] = {{"physicaldrive", "PhysicalDrive", LINK_DISK},
                                      {"zorcrypt", "zorcrypt", LINK_RAW_ALIAS}};
    for (const Form& form : kForms) {
        if (StartsWithNoCase(path, pos, form.keyword)) {
            size_t at = pos + std::char_traits<char>::length(form.keyword);
            std::string digits;
            if (!TakeNumber(path, at, digits) || at != path.size()) {
                return false;
            }
            linkName = form.link + digits;
            kind = form.kind;
            return true;
        }
    }
    return false;
}

}  // namespace

bool DeviceLinkName(const std::string& path, std::string& linkName, DeviceLinkKind& kind) {
    static const std::string kDevicePrefix = "\\device\\harddisk";
    static const std::string kPartitionZero = "\\partition0";
    if (StartsWithNoCase(path, 0, kDevicePrefix)) {
        size_t pos = kDevicePrefix.size();
        std::string digits;
        if (!TakeNumber(path, pos, digits) || !StartsWithNoCase(path, pos, kPartitionZero) ||
            pos + kPartitionZero.size() != path.size()) {
            return false;
        }
        linkName = "Harddisk" + digits;
        kind = LINK_DISK;
        return true;
    }
    for (const char* prefix : {"\\\\.\\", "\\??\\", "\\dosdevices\\"}) {
        const std::string word = prefix;
        if (StartsWithNoCase(path, 0, word)) {
            return DosDeviceLink(path, word.size(), linkName, kind);
        }
    }
    return false;
}

int ResolveDevicePath(const std::string& folder, const std::string& path, unsigned allowedKinds,
                      ResolvedDevice& device) {
    std::string linkName;
    DeviceLinkKind kind;
    if (!DeviceLinkName(path, linkName, kind) || (allowedKinds & kind) == 0) {
        return ENOENT;
    }
    const std::string link = folder + "/" + linkName;
    std::unique_ptr<char, decltype(&std::free)> target(::realpath(link.c_str(), nullptr),
                                                       &std::free);
    if (!target) {
        return errno == ENOTDIR ? ENOENT : errno;
    }
    struct stat info;
    if (::stat(target.get(), &info) != 0) {
        return errno;
    }
    if (!S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode)) {
        return EACCES;
    }
    device.path = target.get();
    device.blockDevice = S_ISBLK(info.st_mode);
    device.device = info.st_dev;
    device.inode = info.st_ino;
    device.blockNumber = S_ISBLK(info.st_mode) ? info.st_rdev : 0;
    return 0;
}

int OpenResolvedDevice(const ResolvedDevice& device, bool readOnly, const GivenDevices* given) {
    // Non-blocking only for the open itself: a FIFO put in the target's place must not hang us.
    const int fd = ::open(device.path.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC |
                                                   O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 && (errno == EACCES || errno == EPERM) && device.blockDevice && given != nullptr) {
        const int refused = errno;
        for (const GivenDevice& held : *given) {
            if (held.blockNumber == device.blockNumber) {
                if (!readOnly && !held.writable) {
                    errno = EROFS;
                    return -1;
                }
                // Shares the given one's file offset: every transfer here is positioned.
                return ::fcntl(held.fd.get(), F_DUPFD_CLOEXEC, 3);
            }
        }
        errno = refused;
        return -1;
    }
    if (fd < 0) {
        return -1;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0 || info.st_dev != device.device || info.st_ino != device.inode ||
        (!S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode)) ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

int AcceptGivenDevice(const ResolvedDevice& device, UniqueFd fd, GivenDevices& given,
                      bool& writable) {
    struct stat info;
    if (::fstat(fd.get(), &info) != 0) {
        return errno;
    }
    if (!device.blockDevice || !S_ISBLK(info.st_mode) || info.st_rdev != device.blockNumber) {
        return EACCES;
    }
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0) {
        return errno;
    }
    writable = (flags & O_ACCMODE) == O_RDWR;
    for (auto it = given.begin(); it != given.end(); ++it) {
        if (it->blockNumber == device.blockNumber) {
            given.erase(it);
            break;
        }
    }
    given.push_back(GivenDevice{device.blockNumber, writable, std::move(fd)});
    return 0;
}

}  // namespace quvo
