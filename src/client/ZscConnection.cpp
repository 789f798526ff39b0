#include "client/ZscConnection.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "platform/Environment.h"
#include "protocol/ZscProtocol.h"

namespace quvo {
namespace {

// One request at a time on the handle: the format worker sends while the main thread waits.
std::mutex g_handleLock;
int g_handle = -1;                 // protected by g_handleLock
std::set<std::string> g_sentOnce;  // keys of ZscDeviceIoControlOnce on g_handle

bool SendAll(int fd, const void* data, size_t length) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (length > 0) {
        const ssize_t sent = ::send(fd, bytes, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        bytes += sent, length -= static_cast<size_t>(sent);
    }
    return true;
}

bool ReceiveAll(int fd, void* data, size_t length) {
    auto* bytes = static_cast<uint8_t*>(data);
    while (length > 0) {
        const ssize_t got = ::recv(fd, bytes, length, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            if (got == 0) {
                errno = ECONNRESET;
            }
            return false;
        }
        bytes += got, length -= static_cast<size_t>(got);
    }
    return true;
}

}  // namespace

// The request's frame with `attached` on its first byte.
bool SendFrameWithDescriptor(int fd, const ZscRequestHeader& header, int attached) {
    iovec part{const_cast<ZscRequestHeader*>(&header), sizeof header};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* rights = CMSG_FIRSTHDR(&message);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(rights), &attached, sizeof attached);
    ssize_t sent = -1;
    do {
        sent = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    // A stream socket takes the frame's 8 bytes at once or not at all.
    return sent == static_cast<ssize_t>(sizeof header);
}

std::string ZscSocketPath() {
    return RuntimeDirectory() + "/" + ZSC_SOCKET_NAME;
}

int ZscConnect() {
    const std::string path = ZscSocketPath();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

bool ZscHandleValid() {
    std::lock_guard<std::mutex> guard(g_handleLock);
    return g_handle >= 0;
}

bool ZscOpenHandle() {
    const int fd = ZscConnect();
    if (fd < 0) {
        return false;
    }
    std::lock_guard<std::mutex> guard(g_handleLock);
    if (g_handle >= 0) {
        ::close(g_handle);
    }
    g_handle = fd;
    g_sentOnce.clear();
    return true;
}

void ZscCloseHandle() {
    std::lock_guard<std::mutex> guard(g_handleLock);
    if (g_handle >= 0) {
        ::close(g_handle);
        g_handle = -1;
    }
    g_sentOnce.clear();
}

bool ZscHandleHungUp() {
    std::lock_guard<std::mutex> guard(g_handleLock);
    if (g_handle < 0) {
        return true;
    }
    pollfd entry{g_handle, POLLIN | POLLRDHUP, 0};
    return ::poll(&entry, 1, 0) != 0;
}

namespace {

bool Transact(int fd, uint32_t code, void* record, uint32_t length, int attached) {
    const ZscRequestHeader request{code, length};
    ZscReplyHeader reply{};
    const bool framed = attached >= 0 ? SendFrameWithDescriptor(fd, request, attached)
                                      : SendAll(fd, &request, sizeof request);
    if (!framed || !SendAll(fd, record, length)) {
        // A service that refuses the connection answers before it closes: its answer, if it
        // came, says more than the broken pipe.
        const int sendError = errno;
        if (::recv(fd, &reply, sizeof reply, MSG_DONTWAIT | MSG_PEEK) == sizeof reply &&
            reply.result != 0) {
            errno = static_cast<int>(reply.result);
        } else {
            errno = sendError;
        }
        return false;
    }
    if (!ReceiveAll(fd, &reply, sizeof reply)) {
        return false;
    }
    if (reply.length > ZSC_MAX_RECORD) {
        errno = EPROTO;
        return false;
    }
    if (reply.result == 0 && reply.length == length) {
        return ReceiveAll(fd, record, length);
    }
    // A failed call leaves the caller's record as it was sent.
    std::vector<uint8_t> discard(reply.length);
    if (!ReceiveAll(fd, discard.data(), discard.size())) {
        return false;
    }
    errno = reply.result != 0 ? static_cast<int>(reply.result) : EPROTO;
    return false;
}

}  // namespace

bool ZscTransact(int fd, uint32_t code, void* record, uint32_t length) {
    return Transact(fd, code, record, length, -1);
}

bool ZscDeviceIoControl(uint32_t code, void* record, uint32_t length) {
    std::lock_guard<std::mutex> guard(g_handleLock);
    if (g_handle < 0) {
        errno = EBADF;
        return false;
    }
    return ZscTransact(g_handle, code, record, length);
}

bool ZscDeviceIoControlOnce(const std::string& key, uint32_t code, void* record, uint32_t length,
                            int attached) {
    std::lock_guard<std::mutex> guard(g_handleLock);
    if (g_handle < 0) {
        errno = EBADF;
        return false;
    }
    if (g_sentOnce.count(key) != 0) {
        return true;
    }
    if (!Transact(g_handle, code, record, length, attached)) {
        return false;
    }
    g_sentOnce.insert(key);
    return true;
}

}  // namespace quvo
