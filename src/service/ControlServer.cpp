#include "service/ControlServer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include "crypto/SecureBuffer.h"
#include "log/Log.h"
#include "service/ControlSocket.h"

namespace quvo {
namespace {

bool Reply(int fd, uint32_t result, const uint8_t* record, uint32_t length) {
    const ZscReplyHeader header{result, length};
    return SendAll(fd, &header, sizeof header) == 0 &&
           (length == 0 || SendAll(fd, record, length) == 0);
}

}  // namespace

ControlServer::ControlServer(RequestHandler& handler, std::atomic<uint32_t>& connections)
    : m_handler(handler),
      m_connections(connections),
      m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ControlServer::~ControlServer() {
    Stop();
}

bool ControlServer::Listen(const std::string& socketPath, std::string& error) {
    m_listen.reset(ListenControlSocket(socketPath, error));
    m_socketPath = socketPath;
    return m_listen.valid();
}

void ControlServer::Run(int stopFd) {
    while (true) {
        pollfd entries[3] = {
            {m_listen.get(), POLLIN, 0}, {stopFd, POLLIN, 0}, {m_wake.get(), POLLIN, 0}};
        if (::poll(entries, 3, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            LogAt(LOG_ERROR, "Control socket poll failed, error %d", errno);
            return;
        }
        if (entries[1].revents != 0) {
            return;
        }
        // A client already waiting to be accepted keeps the service: it is served first.
        if (entries[0].revents != 0) {
            Accept();
            continue;
        }
        if (entries[2].revents != 0) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t got = ::read(m_wake.get(), &count, sizeof count);
            // Connections are accepted on this thread only: none can come in between.
            if (m_connections.load() == 0 && m_handler.MayEnd()) {
                LogAt(LOG_INFO, "Nothing is mounted and no client is left: the service ends");
                return;
            }
        }
    }
}

void ControlServer::Wake() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wake.get(), &one, sizeof one);
}

void ControlServer::Accept() {
    UniqueFd fd(::accept4(m_listen.get(), nullptr, nullptr, SOCK_CLOEXEC));
    Reap(false);
    if (!fd.valid()) {
        return;
    }
    uid_t uid = 0;
    if (!PeerAllowed(fd.get(), uid)) {
        LogAt(LOG_WARNING, "Control connection of user %d refused", static_cast<int>(uid));
        return;
    }
    if (m_connections.load() >= CONTROL_MAX_CONNECTIONS) {
        // A clear answer instead of a bare close: the client reads it as the reply to its
        // request, whether that was sent before or after.
        LogAt(LOG_WARNING, "Control connection refused: %u are open", m_connections.load());
        const ZscReplyHeader refusal{EUSERS, 0};
        ::send(fd.get(), &refusal, sizeof refusal, MSG_NOSIGNAL | MSG_DONTWAIT);
        return;
    }
    // A client that stops reading its replies must not hold its thread for ever.
    const timeval sendTimeout{CONTROL_REQUEST_TIMEOUT_MS / 1000, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);

    auto connection = std::make_unique<Connection>();
    connection->fd = std::move(fd);
    Connection* raw = connection.get();
    ++m_connections;
    std::lock_guard<std::mutex> guard(m_lock);
    try {
        raw->thread = std::thread([this, raw] {
            Serve(raw->fd.get());
            // The peer learns at once that the connection is over; the descriptor itself is
            // closed when the thread is joined, so no other thread can meet a reused number.
            ::shutdown(raw->fd.get(), SHUT_RDWR);
            --m_connections;
            raw->done = true;
            Wake();
        });
    } catch (const std::system_error&) {
        --m_connections;
        return;
    }
    m_active.push_back(std::move(connection));
}

void ControlServer::Serve(int fd) {
    ControlClient client;
    ServeRequests(fd, client);
    m_handler.ClientEnded(client);
}

void ControlServer::ServeRequests(int fd, ControlClient& client) {
    // Mount requests carry passwords: the record lives in locked memory and is wiped after use.
    SecureBuffer record(ZSC_MAX_RECORD);
    if (!record.valid()) {
        return;
    }
    for (bool spoken = false;; spoken = true) {
        ZscRequestHeader header{};
        auto* headerBytes = reinterpret_cast<uint8_t*>(&header);
        // A descriptor comes with the request that is about it, or is closed unused.
        client.attached.reset();
        // Between requests a client may stay idle as long as it likes, once it has spoken; a
        // begun request must follow.
        const int first = ReceiveExactly(fd, headerBytes, 1, spoken ? -1 : CONTROL_IDLE_LIMIT_MS,
                                         &client.attached);
        if (first == ETIMEDOUT) {
            LogAt(LOG_INFO, "Control connection closed: no request within %d ms",
                  CONTROL_IDLE_LIMIT_MS);
        }
        if (first != 0 || ReceiveExactly(fd, headerBytes + 1, sizeof header - 1,
                                         CONTROL_REQUEST_TIMEOUT_MS, &client.attached) != 0) {
            return;
        }
        if (header.length > ZSC_MAX_RECORD) {
            // Nothing that follows can be framed any more.
            Reply(fd, EINVAL, nullptr, 0);
            return;
        }
        if (ReceiveExactly(fd, record.data(), header.length, CONTROL_REQUEST_TIMEOUT_MS,
                           &client.attached) != 0) {
            record.wipe();
            return;
        }
        uint32_t expected = 0;
        uint32_t result = 0;
        uint32_t replyLength = 0;
        if (!ZscRecordLength(header.code, expected)) {
            result = ENOTTY;
        } else if (header.length != expected) {
            result = EINVAL;
        } else {
            result = static_cast<uint32_t>(m_handler.Handle(header.code, record.data(), &client));
            replyLength = expected;
        }
        client.attached.reset();
        const bool sent = Reply(fd, result, record.data(), replyLength);
        SecureWipe(record.data(), header.length);
        if (!sent) {
            return;
        }
    }
}

void ControlServer::Reap(bool all) {
    std::list<std::unique_ptr<Connection>> ended;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto it = m_active.begin(); it != m_active.end();) {
            if (all || (*it)->done) {
                ended.push_back(std::move(*it));
                it = m_active.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& connection : ended) {
        connection->thread.join();
    }
}

void ControlServer::Stop() {
    if (m_listen.valid()) {
        m_listen.reset();
        ::unlink(m_socketPath.c_str());
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto& connection : m_active) {
            ::shutdown(connection->fd.get(), SHUT_RDWR);
        }
    }
    Reap(true);
}

}  // namespace quvo
