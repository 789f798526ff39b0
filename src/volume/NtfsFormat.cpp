#include "volume/NtfsFormat.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <string>
#include <vector>

#include "log/Log.h"
#include "platform/Environment.h"
#include "platform/Messages.h"
#include "volume/VolumeHeader.h"
#include "volume/ZscClient.h"

extern char** environ;

namespace quvo {
namespace {

constexpr uint64_t kLargeNtfsDataArea = 1ull << 41;  // 2 TiB

// Runs a program with its arguments as given, no shell in between; its exit status, or -1.
// What it prints goes to `output` rather than to the user's terminal, where it would land in
// the middle of the progress bar.
int RunProgram(const std::vector<std::string>& arguments, std::string& output) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    int error = ::posix_spawn_file_actions_init(&actions);
    if (error == 0) {
        error =
            ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    if (error == 0) {
        error = ::posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    }
    if (error == 0) {
        error = ::posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    }
    pid_t pid = 0;
    if (error == 0) {
        error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    }
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (error != 0) {
        ::close(pipeFds[0]);
        errno = error;
        return -1;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n > 0) {
            output.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ShowKeyTextBox(const char* key) {
    ShowError(MessageText::Fixed(KeyText(key)));
}

}  // namespace

int FormatNtfsDrive(int driveNumber, uint32_t clusterSize) {
    const std::string view = RuntimeDirectory() + "/blk/" + static_cast<char>('A' + driveNumber);
    // The geometry is given so that mkntfs does not guess it for a file; nothing boots from
    // an encrypt area.
    std::vector<std::string> arguments = {"mkntfs", "-Q", "-F", "-q", "-s", "512",
                                          "-p",     "0",  "-S", "63", "-H", "255"};
    const uint32_t clusterBytes = (clusterSize & 0xFFFFFF) * 512;
    if (clusterBytes != 0) {
        arguments.push_back("-c");
        arguments.push_back(std::to_string(clusterBytes));
    }
    arguments.push_back(view);
    std::string output;
    const int status = RunProgram(arguments, output);
    const int error = errno;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        LogAt(status == 0 ? LOG_INFO : LOG_ERROR, "mkntfs: %s", line.c_str());
    }
    if (status != 0) {
        LogAt(LOG_ERROR, "mkntfs on %s failed:%d (errno %d)", view.c_str(), status, error);
        return 0;
    }
    return 1;
}

int FormatNtfsStep(const FormatParams& params) {
    const int drive = LastFreeDrive();
    if (drive < 0) {
        ShowKeyTextBox("FORMAT_NTFS_STOP");
        return VS_NO_DRIVE_LETTER;
    }
    MountOptions options{};
    options.preserveTimestamps = 1;
    int returnCode = 0;
    if (ZscSendMount(nullptr, drive, params.path.c_str(), params.password, 0, 0, options, 0,
                     params.headerOffset, &returnCode) < 1) {
        return VS_TEMP_MOUNT_FAILED;
    }
    const bool formatted = FormatNtfsDrive(drive, params.clusterSize) == 1;
    if (ZscUnmountRequest(nullptr, drive, 0, &returnCode) == 0) {
        ShowKeyTextBox("CANT_DISMOUNT_VOLUME");
    }
    if (!formatted) {
        if (VolumeDataAreaSize(params.volumeSize) > kLargeNtfsDataArea) {
            ShowKeyError("FORMAT_NTFS_FAILED");
        }
        return VS_REPORTED;
    }
    return VS_OK;
}

}  // namespace quvo
