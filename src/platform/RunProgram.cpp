#include "platform/RunProgram.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <sstream>

#include "log/Log.h"

extern char** environ;

namespace quvo {

int RunProgram(const std::vector<std::string>& arguments, std::string* output) {
    if (arguments.empty()) {
        errno = EINVAL;
        return -1;
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    if (output != nullptr && ::pipe2(pipeFds, O_CLOEXEC) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    int error = ::posix_spawn_file_actions_init(&actions);
    if (error == 0) {
        error = ::posix_spawnattr_init(&attributes);
        if (error != 0) {
            ::posix_spawn_file_actions_destroy(&actions);
        }
    }
    if (error != 0) {
        if (output != nullptr) {
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
        }
        errno = error;
        return -1;
    }
    // The service blocks its stop signals in every thread; the program must not inherit that.
    sigset_t none;
    ::sigemptyset(&none);
    error = ::posix_spawnattr_setsigmask(&attributes, &none);
    if (error == 0) {
        error = ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    }
    if (error == 0) {
        error =
            ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    for (const int target : {STDOUT_FILENO, STDERR_FILENO}) {
        if (error == 0) {
            error = output != nullptr
                        ? ::posix_spawn_file_actions_adddup2(&actions, pipeFds[1], target)
                        : ::posix_spawn_file_actions_addopen(&actions, target, "/dev/null",
                                                             O_WRONLY, 0);
        }
    }
    pid_t pid = 0;
    if (error == 0) {
        error = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    }
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    if (output != nullptr) {
        ::close(pipeFds[1]);
    }
    if (error != 0) {
        if (output != nullptr) {
            ::close(pipeFds[0]);
        }
        errno = error;
        return -1;
    }
    if (output != nullptr) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
            if (n > 0) {
                output->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                break;
            }
        }
        ::close(pipeFds[0]);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    if (!WIFEXITED(status)) {
        errno = EINTR;
        return -1;
    }
    return WEXITSTATUS(status);
}

void LogProgramOutput(int level, const char* program, const std::string& output) {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        LogAt(level, "%s: %s", program, line.c_str());
    }
}

}  // namespace quvo
