#include "ToolRunner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace quvo::test {

std::string FindTool(const std::string& name) {
    const char* path = std::getenv("PATH");
    const std::string folders = std::string(path != nullptr ? path : "") + ":/usr/sbin:/sbin";
    size_t start = 0;
    while (start <= folders.size()) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + "/" + name;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return "";
}

bool ToolPresent(const std::string& name) {
    return !FindTool(name).empty();
}

ToolResult RunTool(const std::vector<std::string>& argv) {
    ToolResult result;
    if (argv.empty()) {
        return result;
    }
    const std::string program =
        argv[0].find('/') == std::string::npos ? FindTool(argv[0]) : argv[0];
    int pipeFds[2];
    if (program.empty() || ::pipe2(pipeFds, O_CLOEXEC) != 0) {
        result.exitCode = 127;
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned =
        ::posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned == 0) {
        char chunk[4096];
        ssize_t n;
        while ((n = ::read(pipeFds[0], chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR)) {
            if (n > 0) {
                result.output.append(chunk, static_cast<size_t>(n));
            }
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    } else {
        result.exitCode = 127;
    }
    ::close(pipeFds[0]);
    return result;
}

int RunTool(const std::vector<std::string>& argv, std::string* output) {
    ToolResult result = RunTool(argv);
    if (output != nullptr) {
        *output = std::move(result.output);
    }
    return result.exitCode;
}

}  // namespace quvo::test
