#include "app/Relaunch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "disk/ProgramFiles.h"
#include "disk/UsbDisk.h"
#include "platform/DriveTable.h"
#include "platform/DriveTypes.h"
#include "platform/FileIo.h"

namespace quvo {
namespace {

// A folder of the copy: made private, or one that is already a real folder.
bool MakeFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) == 0) {
        return true;
    }
    struct stat info {};
    return errno == EEXIST && ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool CopyFile(const std::string& source, const std::string& target) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return false;
    }
    ::unlink(target.c_str());  // a running older copy keeps its own inode
    const int out =
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    bool ok = out >= 0;
    char buffer[65536];
    while (ok) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got == 0) {
            break;
        }
        ok = got > 0 && WriteAll(out, buffer, static_cast<size_t>(got));
    }
    const int error = errno;
    ::close(in);
    if (out >= 0 && ::close(out) != 0) {
        ok = false;
    }
    errno = error;
    return ok;
}

}  // namespace

RelaunchDecision DecideRelaunch(const std::string& executable, const std::string& tempDirectory) {
    if (!IsRunFromUSBDisk()) {
        return RelaunchDecision::Stay;
    }
    if (executable.rfind(tempDirectory + "/", 0) == 0) {
        return RelaunchDecision::Stay;
    }
    int busType = BUS_TYPE_UNKNOWN;
    if (!QueryBusTypeOfFile(tempDirectory, busType) || busType == BUS_TYPE_USB) {
        return RelaunchDecision::Stay;
    }
    return RelaunchDecision::Relaunch;
}

void RelaunchCopy(const std::string& executable, const std::string& tempDirectory,
                  const std::vector<std::string>& arguments) {
    // The portable form's libraries go along: its run path looks for them beside the copy.
    const size_t slash = executable.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : executable.substr(0, slash);
    for (const ProgramPart& part : ListProgramParts(executable)) {
        const std::string target = tempDirectory + "/" + part.path;
        if (part.directory) {
            MakeFolder(target);
        } else {
            CopyFile(folder + "/" + part.path, target);  // as on the stick: not checked
        }
    }
    const std::string target = tempDirectory + "/" + FileNamePart(executable);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    ::execv(target.c_str(), argv.data());
}

}  // namespace quvo
