#include "service/NtfsFolder.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "log/Log.h"
#include "platform/MountInfo.h"
#include "platform/RunProgram.h"
#include "platform/UnicodeText.h"

namespace quvo {
namespace {

// How long the helper may take to mount, and to end after an unmount.
constexpr int kMountMilliseconds = 30000;
constexpr int kEndMilliseconds = 30000;
constexpr int kPollMilliseconds = 10;

// The helper, started only once its pid is known to the block view: it waits for a byte on
// `gate` before it runs ntfs-3g.
pid_t StartHelper(const std::vector<std::string>& arguments, int& gate) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return -1;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        // The service blocks its stop signals in every thread; the helper must not inherit that.
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // Its own process group: a terminal's signals for the service are not its own.
        ::setpgid(0, 0);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        char byte = 0;
        while (::read(fds[0], &byte, 1) < 0 && errno == EINTR) {
        }
        if (byte != 1) {
            ::_exit(126);
        }
        // Nothing of the service's stays open in the helper: not a device, not a socket.
        ::close_range(3, ~0u, 0);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[0]);
    if (child < 0) {
        ::close(fds[1]);
        return -1;
    }
    gate = fds[1];
    return child;
}

void OpenGate(int gate, bool run) {
    const char byte = run ? 1 : 0;
    while (::write(gate, &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(gate);
}

// True once a file system is mounted at `path`. Read from the mount table, never by looking at
// `path` itself: that asks the helper, and a helper that hangs would hold the caller for good
// (a dismount, the service's exit). The parent is this service's own folder, safe to resolve.
bool IsMounted(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) {
        return false;
    }
    char* parent = ::realpath(path.substr(0, slash).c_str(), nullptr);
    if (parent == nullptr) {
        return false;
    }
    const std::string resolved = std::string(parent) + path.substr(slash);
    std::free(parent);
    for (const MountEntry& entry : ReadMountInfo("/proc/self/mountinfo")) {
        if (entry.mountPoint == resolved) {
            return true;
        }
    }
    return false;
}

}  // namespace

NtfsFolder::NtfsFolder(std::string blockView, std::string mountPoint, bool readOnly)
    : m_blockView(std::move(blockView)),
      m_mountPoint(std::move(mountPoint)),
      m_readOnly(readOnly) {}

NtfsFolder::~NtfsFolder() {
    Unmount(true);
}

bool NtfsFolder::IsNtfsBootSector(const uint8_t* sector) {
    return std::memcmp(sector + 3, "NTFS    ", 8) == 0;
}

bool NtfsFolder::HoldsNtfs(SectorDevice& device) {
    uint8_t sector[VIEW_SECTOR_SIZE];
    return device.SectorCount() > 0 && device.ReadSectors(0, 1, sector) == 0 &&
           IsNtfsBootSector(sector);
}

int NtfsFolder::Mount() {
    std::lock_guard<std::mutex> guard(m_operation);
    return MountLocked();
}

int NtfsFolder::Unmount(bool force) {
    std::lock_guard<std::mutex> guard(m_operation);
    return UnmountLocked(force);
}

int NtfsFolder::LabelVolume(const std::string& blockView, const std::string& label) {
    // The tool reads options after its operands too.
    if (!label.empty() && label[0] == '-') {
        return EINVAL;
    }
    std::string output;
    const int status = RunProgram({"ntfslabel", blockView, label}, &output);
    const int error = errno;
    LogProgramOutput(status == 0 ? LOG_INFO : LOG_WARNING, "ntfslabel", output);
    if (status < 0) {
        return error != 0 ? error : EIO;
    }
    return status == 0 ? 0 : EIO;
}

int NtfsFolder::SetLabel(const std::u16string& label, uint32_t) {
    return Relabel(Utf16ToUtf8(label));
}

int NtfsFolder::Relabel(const std::string& label) {
    if (!label.empty() && label[0] == '-') {
        return EINVAL;
    }
    std::lock_guard<std::mutex> guard(m_operation);
    const bool serving = m_helper != 0;
    if (serving) {
        if (const int error = UnmountLocked(false); error != 0) {
            return error;
        }
    }
    const int error = LabelVolume(m_blockView, label);
    if (serving) {
        // Served again whatever the label's fate; a helper that cannot start leaves the drive
        // without its folder, as at mount time.
        if (const int mounted = MountLocked(); mounted != 0) {
            LogAt(LOG_WARNING, "ntfs-3g for %s did not come back after the label, error %d",
                  m_mountPoint.c_str(), mounted);
            return error != 0 ? error : mounted;
        }
    }
    return error;
}

int NtfsFolder::MountLocked() {
    // The drives' file system shows the mount point again for ntfs-3g to mount on.
    m_state = State::kStarting;
    // no_detach: the helper stays the process the service started, so that its pid is the
    // block view's writer and its end can be waited for.
    std::vector<std::string> arguments = {
        "ntfs-3g", "-o", m_readOnly ? "ro,no_detach" : "no_detach", m_blockView, m_mountPoint};
    int gate = -1;
    const pid_t helper = StartHelper(arguments, gate);
    if (helper < 0) {
        m_state = State::kFailed;
        return errno != 0 ? errno : EAGAIN;
    }
    m_helper = helper;
    OpenGate(gate, true);
    for (int waited = 0; waited < kMountMilliseconds; waited += kPollMilliseconds) {
        int status = 0;
        if (::waitpid(helper, &status, WNOHANG) == helper) {
            m_helper = 0;
            m_state = State::kFailed;
            LogAt(LOG_WARNING, "ntfs-3g for %s ended before mounting, status %d",
                  m_mountPoint.c_str(), status);
            return EIO;
        }
        if (IsMounted(m_mountPoint)) {
            m_state = State::kMounted;
            return 0;
        }
        ::usleep(kPollMilliseconds * 1000);
    }
    LogAt(LOG_WARNING, "ntfs-3g for %s did not mount in time", m_mountPoint.c_str());
    m_state = State::kFailed;
    StopHelper();
    return ETIMEDOUT;
}

int NtfsFolder::UnmountLocked(bool force) {
    if (m_helper == 0) {
        return 0;
    }
    if (IsMounted(m_mountPoint) && ::umount2(m_mountPoint.c_str(), UMOUNT_NOFOLLOW) != 0) {
        const int error = errno;
        if (error == EBUSY && !force) {
            return EBUSY;
        }
        // Forced: out of sight at once; the helper still serves the files open on it until
        // it is told to end below.
        ::umount2(m_mountPoint.c_str(), MNT_DETACH | UMOUNT_NOFOLLOW);
        if (error == EBUSY) {
            ::kill(m_helper, SIGTERM);
        }
    }
    m_state = State::kUnmounted;
    // Unmounted, the helper writes out what it holds and ends.
    if (!WaitForHelper(kEndMilliseconds)) {
        LogAt(LOG_ERROR, "ntfs-3g for %s does not end; killed", m_mountPoint.c_str());
        StopHelper();
        return EIO;
    }
    return 0;
}

bool NtfsFolder::WaitForHelper(int milliseconds) {
    const pid_t helper = m_helper;
    for (int waited = 0; helper != 0; waited += kPollMilliseconds) {
        int status = 0;
        const pid_t ended = ::waitpid(helper, &status, WNOHANG);
        if (ended == helper || (ended < 0 && errno == ECHILD)) {
            m_helper = 0;
            DropViewCache();
            return true;
        }
        if (waited >= milliseconds) {
            return false;
        }
        ::usleep(kPollMilliseconds * 1000);
    }
    return true;
}

void NtfsFolder::DropViewCache() {
    // The helper read and wrote the view through the kernel's cache; its pages, decrypted
    // bytes of the volume, must not outlive it. It has ended, so they are all written out,
    // and an opener without the cache drops them.
    const int view = ::open(m_blockView.c_str(), O_RDONLY | O_CLOEXEC);
    if (view >= 0) {
        ::posix_fadvise(view, 0, 0, POSIX_FADV_DONTNEED);
        ::close(view);
    }
}

void NtfsFolder::StopHelper() {
    const pid_t helper = m_helper;
    if (helper == 0) {
        return;
    }
    ::kill(helper, SIGTERM);
    if (!WaitForHelper(2000)) {
        ::kill(helper, SIGKILL);
        WaitForHelper(kEndMilliseconds);
    }
    ::umount2(m_mountPoint.c_str(), MNT_DETACH | UMOUNT_NOFOLLOW);
    m_helper = 0;
}

}  // namespace quvo
