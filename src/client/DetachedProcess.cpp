#include "client/DetachedProcess.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>

namespace quvo {
namespace {

// Between fork and exec only async-signal-safe calls: the caller may have threads.
[[noreturn]] void ExecDetached(char* const* argv, int reportFd) {
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
    }
    // Everything else goes, except the close-on-exec pipe that reports a failed exec.
    if (reportFd > 3) {
        ::close_range(3, static_cast<unsigned>(reportFd) - 1, 0);
    }
    ::close_range(static_cast<unsigned>(reportFd) + 1, UINT_MAX, 0);
    ::execvp(argv[0], argv);
    const int error = errno;
    if (::write(reportFd, &error, sizeof error) < 0) {
        // Nobody left to tell.
    }
    ::_exit(127);
}

}  // namespace

int SpawnDetached(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        return EINVAL;
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return errno;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return error;
    }
    if (child == 0) {
        ::close(report[0]);
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild < 0) {
            const int error = errno;
            if (::write(report[1], &error, sizeof error) < 0) {
                ::_exit(1);
            }
            ::_exit(1);
        }
        if (grandchild > 0) {
            ::_exit(0);
        }
        ExecDetached(argv.data(), report[1]);
    }
    ::close(report[1]);
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    // The pipe closes without a word when the exec succeeded.
    int error = 0;
    ssize_t got;
    while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    return got == static_cast<ssize_t>(sizeof error) ? error : 0;
}

}  // namespace quvo
