// Handing files, addresses and the updater to other programs.
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/HelpCommands.h"
#include "platform/Environment.h"

extern char** environ;

namespace quvo {

int CHelpCommands::OpenWithDesktop(const std::string& target) {
    if (!DesktopPresent()) {
        return kNoDesktop;
    }
    std::vector<char*> argv{const_cast<char*>("xdg-open"), const_cast<char*>(target.c_str()),
                            nullptr};
    pid_t child = -1;
    if (::posix_spawnp(&child, "xdg-open", nullptr, nullptr, argv.data(), environ) != 0) {
        return 127;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kOpenerWaitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (done < 0 && errno != EINTR) {
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Still running: it shows the file itself; only its exit is left to collect.
    std::thread([child] {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return 0;
}

int CHelpCommands::StartProcess(const std::string& path, const std::vector<std::string>& arguments,
                                const std::string& directory) {
    std::vector<std::string> argvText{path.substr(path.rfind('/') + 1)};
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : argvText) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    int error = ::posix_spawn_file_actions_init(&actions);
    if (error != 0) {
        return error;
    }
    error = ::posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    pid_t child = -1;
    if (error == 0) {
        // The exec's own failure comes back as the result.
        error = ::posix_spawn(&child, path.c_str(), &actions, nullptr, argv.data(), environ);
    }
    ::posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        return error;
    }
    // Nobody waits for the updater; this thread only keeps it from staying a zombie.
    std::thread([child] {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return 0;
}

}  // namespace quvo
