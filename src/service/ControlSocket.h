#pragma once

#include <sys/types.h>

#include <string>

#include "service/UniqueFd.h"

// The control device: a Unix stream socket in the runtime directory.
namespace quvo {

// Binds and listens at `path` with mode 0600, replacing a socket file left by a service that
// died (the caller holds the pid-file lock, so no live service owns it). The descriptor, or
// -1 with a message.
int ListenControlSocket(const std::string& path, std::string& error);

// The peer check of every connection: only this user and root are served. `uid` is the
// peer's user, or -1 when the system does not tell it.
bool PeerAllowed(int fd, uid_t& uid);

// Reads exactly `length` bytes. With `timeoutMs` >= 0 they must all arrive within that time.
// 0, or -1 when the peer closed the connection before the first byte, or an errno value.
// A descriptor sent along (SCM_RIGHTS) is kept in `attached` when given, else closed.
int ReceiveExactly(int fd, void* buffer, size_t length, int timeoutMs,
                   UniqueFd* attached = nullptr);
// Writes all `length` bytes (no SIGPIPE). 0 or an errno value.
int SendAll(int fd, const void* buffer, size_t length);

}  // namespace quvo
