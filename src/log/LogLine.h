// Pieces of a log line shared by the narrow and the wide print functions.
#pragma once

#include <cerrno>
#include <cstddef>
#include <ctime>

#include "log/LogFile.h"

namespace quvo {

// Keeps the caller's errno across a print: callers log a failure and then leave its error to
// their own caller, while rotation, the clock and the locale may change errno underneath.
class ErrnoKeeper {
  public:
    ErrnoKeeper() : saved_(errno) {}
    ~ErrnoKeeper() { errno = saved_; }
    ErrnoKeeper(const ErrnoKeeper&) = delete;
    ErrnoKeeper& operator=(const ErrnoKeeper&) = delete;

  private:
    int saved_;
};

// Clears the line buffer and writes the level name, "  -  ", the module column and "  ->>  "
// into it; returns the number of characters written.
size_t LogFormatPrefix(LogFile* log, int level);

// Formats the local time of `when` as "[MM/DD/YYYY,hh:mm:ss] " into `out`.
void LogFormatTime(time_t when, char* out, size_t size);

}  // namespace quvo
