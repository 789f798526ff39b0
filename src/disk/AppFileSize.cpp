#include <cerrno>

#include "disk/ProgramFiles.h"
#include "disk/UsbDisk.h"
#include "log/Log.h"
#include "platform/Environment.h"

namespace quvo {

uint64_t GetCurrentAppFileSize() {
    // What the share receives: the portable form's libraries and the launcher count too.
    const uint64_t bytes = ProgramCopyBytes(CurrentExecutablePath());
    if (bytes == 0) {
        LogAt(LOG_ERROR, "Get attrib error:%d", errno);
        return 0;
    }
    // Only the low 32 bits, as the create dialog has always measured the program.
    return bytes & 0xFFFFFFFFu;
}

}  // namespace quvo
