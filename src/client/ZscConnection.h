#pragma once

#include <cstdint>
#include <string>

#include "protocol/ZscProtocol.h"

// The process-wide handle of the service client and the transport of one request over it.
namespace quvo {

// The control socket of the runtime directory.
std::string ZscSocketPath();
bool ZscHandleValid();
// Connects the process-wide handle (closing an earlier one). False with errno.
bool ZscOpenHandle();
void ZscCloseHandle();
// True when the service has closed the process-wide handle (or there is none): between
// requests nothing else ever arrives on it.
bool ZscHandleHungUp();

// Sends one request over `fd` and waits for its reply. On success (the service's result 0)
// the returned record replaces `record` and the result is true; otherwise false with errno
// set to the service's result or to the transport's error, and `record` untouched.
bool ZscTransact(int fd, uint32_t code, void* record, uint32_t length);
// The same over the process-wide handle; EBADF without one.
bool ZscDeviceIoControl(uint32_t code, void* record, uint32_t length);
// As ZscDeviceIoControl with the descriptor `attached` sent along (SCM_RIGHTS), once per
// handle for each `key`: true at once when that key was sent on this handle before.
bool ZscDeviceIoControlOnce(const std::string& key, uint32_t code, void* record, uint32_t length,
                            int attached);

// Sends a request's 8-byte frame over `fd` with the descriptor `attached` on its first byte
// (SCM_RIGHTS); true when the whole frame went.
bool SendFrameWithDescriptor(int fd, const ZscRequestHeader& header, int attached);
// A new connection to the control socket, or -1 with errno.
int ZscConnect();

}  // namespace quvo
