// Starting and stopping the service: ZscInstall and ZscUnload.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "client/DetachedProcess.h"
#include "client/ZscClient.h"
#include "client/ZscConnection.h"
#include "crypto/VolumeStatus.h"
#include "log/Log.h"
#include "platform/Environment.h"
#include "platform/Messages.h"

namespace quvo {
namespace {

constexpr auto kStartTimeout = std::chrono::seconds(5);
constexpr auto kStartPoll = std::chrono::milliseconds(50);
constexpr int kStopPolls = 5;
constexpr auto kStopPoll = std::chrono::milliseconds(200);
constexpr int kRefcountTries = 10;
constexpr auto kRefcountPause = std::chrono::milliseconds(20);

std::string ServiceExecutable() {
    const char* named = std::getenv("QUVO_SERVICE");
    if (named != nullptr && named[0] != '\0') {
        return named;
    }
    const std::string self = CurrentExecutablePath();
    return self.substr(0, self.rfind('/') + 1) + "zorcrypt";
}

// `cause`: the reason the service gave, when it gave one.
void ShowStartError(int error, const std::string& cause = {}) {
    ShowError(MessageText::Fixed("Start Services error: " + std::to_string(error) +
                                 (cause.empty() ? "" : "\n" + cause)));
}

std::string StartFailureFile() {
    return RuntimeDirectory() + "/" + ZSC_START_FAILURE_FILE_NAME;
}

// The reason a service that could not start left; empty while there is none.
std::string StartFailureCause() {
    const int fd = ::open(StartFailureFile().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    char text[512] = {};
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    std::string cause(text, got > 0 ? static_cast<size_t>(got) : 0);
    while (!cause.empty() && (cause.back() == '\n' || cause.back() == '\r')) {
        cause.pop_back();
    }
    return cause;
}

// True when a service answers the version request on a connection of its own.
bool ServiceAnswers() {
    const int fd = ZscConnect();
    if (fd < 0) {
        return false;
    }
    uint32_t version = 0;
    const bool answered = ZscTransact(fd, IOCTL_ZSC_GET_VERSION, &version, sizeof version);
    ::close(fd);
    return answered;
}

// The pid of the service that holds the pid file's lock; 0 when none does, -1 when it cannot
// be told (a service that is still starting has not written its pid yet).
pid_t LiveServicePid() {
    const std::string path = RuntimeDirectory() + "/" + ZSC_PID_FILE_NAME;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? 0 : -1;
    }
    pid_t pid = -1;
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
        pid = 0;  // nobody holds it: no service runs
    } else if (errno == EWOULDBLOCK) {
        char text[32] = {};
        const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
        const long value = got > 0 ? std::strtol(text, nullptr, 10) : 0;
        pid = value > 0 ? static_cast<pid_t>(value) : -1;
    }
    ::close(fd);
    return pid;
}

}  // namespace

int ZscInstall() {
    const std::string executable = ServiceExecutable();
    ::unlink(StartFailureFile().c_str());
    const int error = SpawnDetached({executable, "--runtime-dir", RuntimeDirectory()});
    if (error != 0) {
        LogAt(LOG_ERROR, "Cannot start %s, error %d", executable.c_str(), error);
        ShowStartError(error);
        return 1;
    }
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (!ServiceAnswers()) {
        // A service that gave up says why: the user learns it at once, not after the wait.
        if (const std::string cause = StartFailureCause(); !cause.empty()) {
            LogAt(LOG_ERROR, "%s could not start: %s", executable.c_str(), cause.c_str());
            ShowStartError(1, cause);
            return 1;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            LogAt(LOG_ERROR, "%s did not answer in time", executable.c_str());
            ShowStartError(ETIMEDOUT);
            return 1;
        }
        std::this_thread::sleep_for(kStartPoll);
    }
    return 0;
}

int ZscUnload() {
    if (!ZscHandleValid()) {
        return 1;
    }
    uint32_t anyMounted = 0;
    if (!ZscDeviceIoControl(IOCTL_ZSC_ANY_MOUNTED, &anyMounted, sizeof anyMounted)) {
        auto list = std::make_unique<MountedList>();
        if (!ZscDeviceIoControl(IOCTL_ZSC_OLD_LIST_MOUNTED, list.get(), sizeof *list)) {
            return 1;
        }
        anyMounted = list->driveMask;
    }
    if (anyMounted != 0) {
        return 0;
    }
    // A connection its client has just closed (the start-up's version checks, say) counts
    // until the service has seen it end: ask again a few times before taking it as a user.
    uint32_t handles = 0;
    for (int attempt = 0; attempt < kRefcountTries; ++attempt) {
        if (attempt > 0) {
            std::this_thread::sleep_for(kRefcountPause);
        }
        if (!ZscDeviceIoControl(IOCTL_ZSC_REFCOUNT, &handles, sizeof handles)) {
            handles = 0;
        }
        if (handles <= 1) {
            break;
        }
    }
    if (handles > 1) {
        return 0;
    }
    ZscCloseHandle();
    // Stopping is what a service manager does: the termination signal, then a few looks.
    pid_t pid = LiveServicePid();
    if (pid > 0 && ::kill(pid, SIGTERM) != 0 && errno != ESRCH) {
        return 0;
    }
    for (int poll = 0; poll < kStopPolls && pid != 0; ++poll) {
        std::this_thread::sleep_for(kStopPoll);
        pid = LiveServicePid();
    }
    return pid == 0 ? 1 : 0;
}

}  // namespace quvo
