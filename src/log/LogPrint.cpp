// The narrow print functions and the write of one line.
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "log/Log.h"
#include "log/LogLine.h"

namespace quvo {
namespace {

// Formats the message into the room left after the prefix, cut to the buffer.
void FormatMessage(LogFile* log, size_t used, const char* format, va_list arguments)
    __attribute__((format(printf, 3, 0)));
void FormatMessage(LogFile* log, size_t used, const char* format, va_list arguments) {
    std::vsnprintf(log->lineBuffer + used, sizeof log->lineBuffer - used, format, arguments);
}

}  // namespace

int LogPrint(const char* format, ...) {
    const ErrnoKeeper keeper;
    LogFile* log = g_currentLog;
    if (log == nullptr) {
        return -1;
    }
    if (log->level <= log->threshold) {
        const size_t used = LogFormatPrefix(log, log->level);
        LogRotate(log);
        va_list arguments;
        va_start(arguments, format);
        FormatMessage(log, used, format, arguments);
        va_end(arguments);
        LogWriteLine(log, log->level, log->lineBuffer);
    }
    LogUnlock(log);
    return 0;
}

int LogPrintTo(LogFile* log, int level, const char* format, ...) {
    const ErrnoKeeper keeper;
    va_list arguments;
    va_start(arguments, format);
    if (log == nullptr) {
        char message[1024];
        std::vsnprintf(message, sizeof message, format, arguments);
        va_end(arguments);
        std::printf("%s\n", message);
        return -1;
    }
    const size_t used = LogFormatPrefix(log, level);
    LogRotate(log);
    if (level <= log->threshold) {
        FormatMessage(log, used, format, arguments);
        LogWriteLine(log, level, log->lineBuffer);
    }
    va_end(arguments);
    return 0;
}

void LogWriteLine(LogFile* log, [[maybe_unused]] int level, const char* text) {
    LogFormatTime(std::time(nullptr), log->timeBuffer, sizeof log->timeBuffer);
    if (log->fd < 0) {
        return;
    }
    // One gathered write per line, so a line is never split between writes.
    char lineEnd[] = "\r\n";
    iovec parts[3] = {{log->timeBuffer, std::strlen(log->timeBuffer)},
                      {const_cast<char*>(text), std::strlen(text)},
                      {lineEnd, 2}};
    iovec* next = parts;
    int count = 3;
    while (count > 0) {
        const ssize_t written = writev(log->fd, next, count);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;  // write failures are ignored
        }
        auto remaining = static_cast<size_t>(written);
        while (count > 0 && remaining >= next->iov_len) {
            remaining -= next->iov_len;
            ++next;
            --count;
        }
        if (count > 0) {
            next->iov_base = static_cast<char*>(next->iov_base) + remaining;
            next->iov_len -= remaining;
        }
    }
}

}  // namespace quvo
