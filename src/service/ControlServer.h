#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "service/RequestHandler.h"
#include "service/UniqueFd.h"

// The control device's server: accepts connections of this user or root and serves each on a
// thread of its own, so that a slow request (opening a header takes seconds) or a client that
// stalls in the middle of a request holds up nobody else.
namespace quvo {

// A client has this long to send the rest of a request once it has begun one.
constexpr int CONTROL_REQUEST_TIMEOUT_MS = 5000;
// A connection that has sent no request this long after it was accepted is closed: idle
// connections that never speak must not fill the places of those that do. One that has spoken
// may wait between requests as long as it likes (the program's own, behind its dialogs).
constexpr int CONTROL_IDLE_LIMIT_MS = 5000;
// Connections served at once; more get the reply EUSERS to whatever they send, and are closed.
constexpr uint32_t CONTROL_MAX_CONNECTIONS = 64;

class ControlServer {
  public:
    ControlServer(RequestHandler& handler, std::atomic<uint32_t>& connections);
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    bool Listen(const std::string& socketPath, std::string& error);
    // Serves until `stopFd` becomes readable, or until the service may end (a watched
    // connection was served, nothing is mounted) and no connection is left.
    void Run(int stopFd);
    // Closes the socket, ends every connection and waits for their threads.
    void Stop();

    // One connection's requests, until the peer leaves or sends what cannot be framed, or
    // sends nothing within the idle limit; then the end of a watched connection.
    void Serve(int fd);

  private:
    // Wakes Run when a connection has ended and the service might end with it.
    void Wake();
    void ServeRequests(int fd, ControlClient& client);
    struct Connection {
        UniqueFd fd;
        std::thread thread;
        std::atomic<bool> done{false};
    };
    void Accept();
    // Joins the threads that ended (all of them with `all`).
    void Reap(bool all);

    RequestHandler& m_handler;
    std::atomic<uint32_t>& m_connections;
    UniqueFd m_listen;
    UniqueFd m_wake;  // eventfd
    std::string m_socketPath;
    std::mutex m_lock;  // protects m_active
    std::list<std::unique_ptr<Connection>> m_active;
};

}  // namespace quvo
