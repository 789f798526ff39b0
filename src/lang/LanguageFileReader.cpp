#include "lang/LanguageFileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tinyxml.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lang/MarkupDepth.h"
#include "log/Log.h"
#include "platform/FileIo.h"
#include "platform/UnicodeText.h"

namespace quvo {
namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

  private:
    int m_fd;
};

std::string SystemError(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// The whole file, at most kMaxLanguageFileBytes; false with the reason.
bool ReadBoundedFile(const std::string& path, std::string& content, std::string& error) {
    // O_NONBLOCK: a FIFO planted under a language file's name must not hang the start.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) {
        error = SystemError("Cannot open the file");
        return false;
    }
    struct stat info;
    if (::fstat(file.get(), &info) != 0) {
        error = SystemError("Cannot read the file's status");
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = "Not a regular file";
        return false;
    }
    if (static_cast<unsigned long long>(info.st_size) > kMaxLanguageFileBytes) {
        error = "File too large (" + std::to_string(info.st_size) + " bytes, at most " +
                std::to_string(kMaxLanguageFileBytes) + ")";
        return false;
    }
    // Bounded again while reading, so a file that grows while it is read is still caught.
    if (!ReadToEnd(file.get(), content, kMaxLanguageFileBytes)) {
        error = errno == EFBIG ? "File too large (more than " +
                                     std::to_string(kMaxLanguageFileBytes) + " bytes)"
                               : SystemError("Cannot read the file");
        return false;
    }
    return true;
}

// What the parser cannot see for itself: it stops at a NUL byte, takes any byte sequence as
// text, and recurses once per nesting level.
bool CheckText(std::string_view text, std::string& error) {
    if (const size_t nul = text.find('\0'); nul != std::string_view::npos) {
        error = "NUL byte at offset " + std::to_string(nul);
        return false;
    }
    size_t bad = 0;
    if (!IsValidUtf8(text, &bad)) {
        error = "Invalid UTF-8 at offset " + std::to_string(bad);
        return false;
    }
    if (MaxElementDepth(text) > kMaxLanguageFileDepth) {
        error = "Elements nested deeper than " + std::to_string(kMaxLanguageFileDepth) + " levels";
        return false;
    }
    return true;
}

}  // namespace

bool ReadLanguageDocument(const std::string& path, TiXmlDocument& document, std::string& error) {
    std::string content;
    if (!ReadBoundedFile(path, content, error)) {
        return false;
    }
    std::string_view text(content);
    if (text.starts_with(kByteOrderMark)) {
        text.remove_prefix(std::strlen(kByteOrderMark));
    }
    if (!CheckText(text, error)) {
        return false;
    }
    document.Clear();
    document.ClearError();
    // content is NUL-terminated (std::string), and text ends where content ends.
    document.Parse(text.data(), nullptr, TIXML_ENCODING_UTF8);
    if (document.Error()) {
        error = document.ErrorDesc();
        return false;
    }
    if (document.RootElement() == nullptr) {
        error = "No root element";
        return false;
    }
    return true;
}

void ReportLanguageFileError(const std::string& error) {
    std::fprintf(stderr, "Could not load test file 'demotest.xml'. Error='%s'. Exiting.\n",
                 error.c_str());
    LogAt(LOG_ERROR, "Language file not loaded: %s", error.c_str());
}

}  // namespace quvo
