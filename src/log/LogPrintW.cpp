// The wide print function: the message is formatted wide and converted to the multibyte
// encoding of the user's locale (LC_ALL / LC_CTYPE / LANG), whether or not the program has
// called setlocale, so the log's text matches what the user's terminal and editor show.
#include <locale.h>

#include <climits>
#include <cstdarg>
#include <cstring>
#include <cwchar>

#include "log/Log.h"
#include "log/LogLine.h"

namespace quvo {
namespace {

constexpr size_t kWideChars = 1024;
constexpr size_t kNarrowBytes = 1024;

// Switches the calling thread to the user's character encoding for the scope.
class UserCtypeScope {
  public:
    UserCtypeScope() : own_(newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
        if (own_ != static_cast<locale_t>(nullptr)) {
            previous_ = uselocale(own_);
        }
    }
    ~UserCtypeScope() {
        if (own_ != static_cast<locale_t>(nullptr)) {
            uselocale(previous_);
            freelocale(own_);
        }
    }
    UserCtypeScope(const UserCtypeScope&) = delete;
    UserCtypeScope& operator=(const UserCtypeScope&) = delete;

  private:
    locale_t own_;
    locale_t previous_ = static_cast<locale_t>(nullptr);
};

// Converts whole characters while they fit into `room` bytes; a character the encoding cannot
// represent becomes '?'. Returns the bytes written (not terminated).
size_t ToMultibyte(const wchar_t* text, char* out, size_t room) {
    size_t used = 0;
    mbstate_t state{};
    char bytes[MB_LEN_MAX];
    for (; *text != L'\0'; ++text) {
        size_t length = std::wcrtomb(bytes, *text, &state);
        if (length == static_cast<size_t>(-1)) {
            state = mbstate_t{};
            bytes[0] = '?';
            length = 1;
        }
        if (used + length > room) {
            break;
        }
        std::memcpy(out + used, bytes, length);
        used += length;
    }
    return used;
}

}  // namespace

int LogPrintW(const wchar_t* format, ...) {
    const ErrnoKeeper keeper;
    LogFile* log = g_currentLog;
    if (log == nullptr) {
        return -1;
    }
    if (log->level <= log->threshold) {
        const size_t used = LogFormatPrefix(log, log->level);
        LogRotate(log);

        UserCtypeScope encoding;
        wchar_t wide[kWideChars] = {};
        va_list arguments;
        va_start(arguments, format);
        std::vswprintf(wide, kWideChars, format, arguments);  // cut when too long
        va_end(arguments);
        wide[kWideChars - 1] = L'\0';

        // Converted straight into the line (zeroed by the prefix) so a cut falls between
        // characters, never inside one.
        const size_t room = sizeof log->lineBuffer - 1 - used;
        ToMultibyte(wide, log->lineBuffer + used,
                    room < kNarrowBytes - 1 ? room : kNarrowBytes - 1);
        LogWriteLine(log, log->level, log->lineBuffer);
    }
    LogUnlock(log);
    return 0;
}

}  // namespace quvo
