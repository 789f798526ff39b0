#include "StickTestSupport.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "StickOnlyTable.h"
#include "disk/DiskHandlers.h"
#include "disk/UsbDisk.h"

namespace quvo::test {
namespace {

class Fd {
  public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

  private:
    int m_fd;
};

}  // namespace

StickFolder::StickFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/quvo-disk-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
        return;
    }
    m_path = pattern;
}

StickFolder::~StickFolder() {
    if (!m_path.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
}

std::string StickFolder::Image(const std::string& name, uint64_t size) const {
    const std::string path = File(name);
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    EXPECT_GE(fd.get(), 0) << path;
    EXPECT_EQ(::ftruncate(fd.get(), static_cast<off_t>(size)), 0) << path;
    return path;
}

void ForgetStickFacts() {
    g_usbDiskLetter = 0;
    g_isUsbHardDisk = false;
    g_usbSerial.clear();
    g_deviceId.clear();
    ClearDiskNumberCache();
    SetSelectDiskHandler(nullptr);
    SetFatalExitHandler(nullptr);
    SetSleepFunction(nullptr);
}

::testing::AssertionResult UseSticks(const StickFolder& folder, std::vector<StickSpec> sticks,
                                     PlatformSettings settings) {
    return UseOnlySticks(folder.RuntimeDir(), folder.File("no-machine"), std::move(sticks),
                         std::move(settings));
}

PlatformSettings MountedShare(const StickFolder& folder, const std::string& image,
                              uint64_t volumeOffset) {
    PlatformSettings settings;
    settings.sysRoot = folder.File("sys");
    settings.devRoot = folder.File("dev");
    settings.mountInfo = folder.File("mountinfo");
    const std::string loop = settings.sysRoot + "/block/loop0";
    std::filesystem::create_directories(loop + "/loop");
    std::filesystem::create_directories(settings.devRoot);
    const auto text = [](const std::string& value) {
        return std::vector<uint8_t>(value.begin(), value.end());
    };
    WriteRange(loop + "/dev", 0, text("7:0\n"));
    WriteRange(loop + "/loop/backing_file", 0,
               text(std::filesystem::canonical(image).string() + "\n"));
    WriteRange(loop + "/loop/offset", 0, text(std::to_string(volumeOffset) + "\n"));
    WriteRange(settings.mountInfo, 0,
               text("36 25 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                    "120 36 7:0 / " +
                    std::string(kShareMountPoint) + " rw,nosuid,nodev,relatime shared:70 - vfat " +
                    settings.devRoot + "/loop0 rw,fmask=0022\n"));
    return settings;
}

std::vector<uint8_t> ReadRange(const std::string& path, uint64_t offset, size_t length) {
    std::vector<uint8_t> bytes(length);
    Fd fd(::open(path.c_str(), O_RDONLY));
    EXPECT_GE(fd.get(), 0) << path;
    const ssize_t got = ::pread(fd.get(), bytes.data(), length, static_cast<off_t>(offset));
    EXPECT_EQ(got, static_cast<ssize_t>(length)) << path << " @" << offset;
    return bytes;
}

void WriteRange(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT, 0600));
    ASSERT_GE(fd.get(), 0) << path;
    ASSERT_EQ(::pwrite(fd.get(), bytes.data(), bytes.size(), static_cast<off_t>(offset)),
              static_cast<ssize_t>(bytes.size()))
        << path;
}

uint64_t FileSize(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return static_cast<uint64_t>(info.st_size);
}

uint64_t NextData(const std::string& path, uint64_t offset) {
    Fd fd(::open(path.c_str(), O_RDONLY));
    EXPECT_GE(fd.get(), 0) << path;
    const off_t data = ::lseek(fd.get(), static_cast<off_t>(offset), SEEK_DATA);
    return data < 0 ? FileSize(path) : static_cast<uint64_t>(data);
}

void CopySparseRange(const std::string& from, uint64_t offset, uint64_t length,
                     const std::string& to) {
    Fd in(::open(from.c_str(), O_RDONLY));
    Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    ASSERT_GE(in.get(), 0) << from;
    ASSERT_GE(out.get(), 0) << to;
    ASSERT_EQ(::ftruncate(out.get(), static_cast<off_t>(length)), 0);
    const off_t end = static_cast<off_t>(offset + length);
    std::vector<uint8_t> buffer(1 << 20);
    off_t position = static_cast<off_t>(offset);
    while (position < end) {
        const off_t data = ::lseek(in.get(), position, SEEK_DATA);
        if (data < 0 || data >= end) {
            break;
        }
        off_t hole = ::lseek(in.get(), data, SEEK_HOLE);
        if (hole < 0 || hole > end) {
            hole = end;
        }
        for (off_t at = data; at < hole;) {
            const size_t chunk = static_cast<size_t>(std::min<off_t>(hole - at, buffer.size()));
            ASSERT_EQ(::pread(in.get(), buffer.data(), chunk, at), static_cast<ssize_t>(chunk));
            ASSERT_EQ(::pwrite(out.get(), buffer.data(), chunk, at - static_cast<off_t>(offset)),
                      static_cast<ssize_t>(chunk));
            at += static_cast<off_t>(chunk);
        }
        position = hole;
    }
}

CommandResult RunCommand(const std::string& command) {
    CommandResult result;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        result.output.append(buffer, got);
    }
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool HaveTool(const std::string& tool) {
    return RunCommand("PATH=\"$PATH:/sbin:/usr/sbin\" command -v " + tool).status == 0;
}

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

LogTail::LogTail() {
    const char* path = std::getenv("QUVO_LOG");
    if (path != nullptr) {
        m_path = path;
        struct stat info {};
        if (::stat(path, &info) == 0) {
            m_start = static_cast<uint64_t>(info.st_size);
        }
    }
}

std::string LogTail::Text() const {
    if (m_path.empty()) {
        return {};
    }
    const uint64_t size = FileSize(m_path);
    if (size <= m_start) {
        return {};
    }
    const std::vector<uint8_t> bytes = ReadRange(m_path, m_start, size - m_start);
    return std::string(bytes.begin(), bytes.end());
}

ReadOnlyImage::ReadOnlyImage(const std::string& path) : m_path(path) {
    if (::geteuid() != 0) {
        m_applied = ::chmod(path.c_str(), 0444) == 0;
        return;
    }
    m_applied = SetImmutable(true);
}

ReadOnlyImage::~ReadOnlyImage() {
    if (m_applied && ::geteuid() == 0) {
        SetImmutable(false);
    }
}

bool ReadOnlyImage::SetImmutable(bool on) {
    const int fd = ::open(m_path.c_str(), O_RDONLY);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
}

}  // namespace quvo::test
