/*
 * Runs a real service in a private directory for tests and clears it away even when the test
 * process dies. A TestRuntime makes the directory and forks a watcher that sleeps on a pipe. Its
 * destructor and the watcher both go through StopServiceAndViews, which must end the service and
 * detach its mounts before the directory is deleted. Restarting goes by the lock on the pid file
 * for the old service's end, and by a version request over the control socket for the new one's
 * readiness. The other helpers build encrypted volume images, read and write raw bytes and send
 * hand-made requests.
 */
#include "ServiceTestSupport.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "client/ZscConnection.h"
#include "crypto/VolumeAlgorithms.h"
#include "crypto/VolumeStatus.h"
#include "platform/Environment.h"
#include "platform/FileIo.h"
#include "protocol/ZscProtocol.h"
#include "volume/VolumeHeader.h"

namespace quvo::test {
namespace {

// The paths the clean-up needs, fixed before any fork so that a forked child only makes
// system calls.
struct CleanupPaths {
    // Plain arrays, so the copy a forked child gets needs no allocation. The three longer ones
    // leave room for the runtime path plus a slash and a short name.
    char runtime[256];
    char pidFile[300];
    char blk[300];
    char drives[300];
};

CleanupPaths PathsOf(const std::string& runtime) {
    CleanupPaths paths{};
    std::snprintf(paths.runtime, sizeof paths.runtime, "%s", runtime.c_str());
    std::snprintf(paths.pidFile, sizeof paths.pidFile, "%s/%s", runtime.c_str(), ZSC_PID_FILE_NAME);
    std::snprintf(paths.blk, sizeof paths.blk, "%s/blk", runtime.c_str());
    std::snprintf(paths.drives, sizeof paths.drives, "%s/drives", runtime.c_str());
    return paths;
}

// The pid in a locked pid file; 0 when nobody holds the lock. System calls only.
pid_t LockedPid(const char* pidFile) {
    const int fd = ::open(pidFile, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    pid_t pid = 0;
    // A shared lock is refused only while another process holds an exclusive one, so failure here
    // means a live service. If it is granted, closing the descriptor gives it back, and two probes
    // at the same time do not block each other.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        char text[32] = {};
        if (::pread(fd, text, sizeof text - 1, 0) > 0) {
            // Stops at the first character that is no digit: "4711" and a newline give 4711. An
            // empty file gives 0, which the next step turns into -1.
            for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
                pid = pid * 10 + (*p - '0');
            }
        }
        if (pid == 0) {
            pid = -1;  // held, but the pid is not written yet
        }
    }
    ::close(fd);
    return pid;
}

// The exit code is dropped: a missing program ends the child with 127 and the clean-up simply goes
// on. Output goes to /dev/null to keep the test's log readable.
void RunAndWait(const char* program, char* const* argv) {
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execvp(program, argv);
        ::_exit(127);
    }
    if (child > 0) {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

// Kills the service and unmounts its views and drive folders lazily. System calls only.
void StopServiceAndViews(const CleanupPaths& paths) {
    // At most 200 rounds of 10 ms, about 2 s. The pid is read afresh each round, so a service that
    // has the lock but has not written its pid yet is killed in a later round.
    for (int wait = 0; wait < 200; ++wait) {
        const pid_t pid = LockedPid(paths.pidFile);
        if (pid == 0) {
            break;
        }
        // The -1 of LockedPid must not reach kill, where it would mean every process the caller
        // may signal.
        if (pid > 0) {
            ::kill(pid, SIGKILL);
        }
        ::usleep(10000);
    }
    // A service ended by SIGKILL cannot unmount anything itself. The lazy unmount detaches a
    // folder even while a file in it is still open; one that is not mounted just fails, and that
    // is ignored.
    for (const char* folder : {paths.blk, paths.drives}) {
        if (::geteuid() == 0) {
            ::umount2(folder, MNT_DETACH);
        } else {
            // Writable arrays on the stack, because argv takes char* and string literals are
            // const. Without root, FUSE mounts are released through this helper program.
            char program[] = "fusermount3";
            char u[] = "-u";
            char z[] = "-z";
            char q[] = "-q";
            char* argv[] = {program, u, z, q, const_cast<char*>(folder), nullptr};
            RunAndWait(program, argv);
        }
    }
}

[[noreturn]] void WatchAndCleanUp(int pipeFd, const CleanupPaths& paths) {
    ::setsid();  // out of the test's process group, which a runner may kill as a whole
    // Holding none of the test's descriptors: a control connection kept open here would
    // count as another client of the service.
    if (pipeFd > 3) {
        ::close_range(3, static_cast<unsigned>(pipeFd) - 1, 0);
    }
    ::close_range(static_cast<unsigned>(pipeFd) + 1, ~0u, 0);
    // A working directory inside a mount would keep that mount busy for as long as the watcher
    // lives.
    if (::chdir("/") != 0) {
        ::_exit(1);
    }
    // Nothing is written to the pipe. The read returns 0 once the last write end is closed, which
    // the kernel also does when the test crashes or is killed.
    char byte;
    while (::read(pipeFd, &byte, 1) < 0 && errno == EINTR) {
    }
    StopServiceAndViews(paths);
    // Replaces the watcher by rm rather than using std::filesystem, which would allocate memory in
    // a forked child.
    char program[] = "rm";
    char rf[] = "-rf";
    char* argv[] = {program, rf, const_cast<char*>(paths.runtime), nullptr};
    ::execvp(program, argv);
    ::_exit(127);
}

}  // namespace

TestRuntime::TestRuntime() {
    char pattern[] = "/tmp/quvo-zsc-XXXXXX";  // short: the socket path has a length limit
    if (::mkdtemp(pattern) == nullptr) {
        return;
    }
    // Set only once the directory exists; an empty path tells the destructor that there is nothing
    // to clean up.
    m_path = pattern;
    ::mkdir(dosdevices().c_str(), 0700);
    int fds[2];
    // Close-on-exec keeps the write end out of the service and other started programs. One that
    // outlived the test with a copy would hold the pipe open, and the watcher would never wake.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return;
    }
    const CleanupPaths paths = PathsOf(m_path);
    m_watcher = ::fork();
    if (m_watcher == 0) {
        ::close(fds[1]);
        WatchAndCleanUp(fds[0], paths);
    }
    ::close(fds[0]);
    m_watcherPipe = fds[1];
}

TestRuntime::~TestRuntime() {
    if (m_path.empty()) {
        return;
    }
    // The order matters: clean up first, then close the pipe to wake the watcher, then reap it.
    // Waiting before the close would hang, since the watcher would still be blocked in its read.
    CleanUpRuntime(m_path);
    if (m_watcherPipe >= 0) {
        ::close(m_watcherPipe);  // the watcher finds nothing left to do
    }
    if (m_watcher > 0) {
        while (::waitpid(m_watcher, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

pid_t TestRuntime::ServicePid() const {
    const pid_t pid = LockedPid(PathsOf(m_path).pidFile);
    // A service that holds the lock without a pid yet is reported as 0, like no service, so that
    // callers can hand any positive result to kill.
    return pid < 0 ? 0 : pid;
}

void TestRuntime::Link(const std::string& name, const std::string& target) const {
    // An existing link of that name is removed first, because symlink does not replace one. Any
    // failure ends the test program, as no later step could find its disk.
    const std::string link = dosdevices() + "/" + name;
    ::unlink(link.c_str());
    if (::symlink(target.c_str(), link.c_str()) != 0) {
        std::abort();
    }
}

void CleanUpRuntime(const std::string& runtime) {
    StopServiceAndViews(PathsOf(runtime));
    // The overload with an error code does not throw, which matters because the destructor of
    // TestRuntime comes through here.
    std::error_code ignored;
    std::filesystem::remove_all(runtime, ignored);
}

bool IsMountPoint(const std::string& path) {
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint;
        // The mount point is the fifth field: in "41 28 0:52 / /tmp/a/blk rw" it is /tmp/a/blk.
        // The comparison is exact, so `path` must be absolute and without a trailing slash.
        fields >> id >> parent >> device >> root >> mountPoint;
        if (mountPoint == path) {
            return true;
        }
    }
    return false;
}

VolumePassword MakePassword(const std::string& text) {
    VolumePassword password{};
    password.Length = static_cast<uint32_t>(text.size());
    // The copy stops at MAX_PASSWORD bytes, while Length keeps the full size of the text.
    std::memcpy(password.Text, text.data(), std::min<size_t>(text.size(), MAX_PASSWORD));
    return password;
}

TestVolume MakeVolume(const std::string& image, uint64_t imageSize, uint64_t headerOffset,
                      const std::string& password) {
    // The keys are filled in only after the header has been written in full, so a volume returned
    // without keys means that some step failed. The sizes and offsets are set in either case.
    TestVolume volume;
    volume.image = image;
    volume.imageSize = imageSize;
    volume.headerOffset = headerOffset;
    // Offsets count from the start of the image: the header group lies at headerOffset and the
    // data area follows it directly. With a 64 MiB image and a header at 1 MiB, the data size is
    // worked out from the remaining 63 MiB.
    volume.dataStart = headerOffset + HEADER_GROUP_SIZE;
    volume.dataSize = VolumeDataAreaSize(imageSize - headerOffset);
    const int fd = ::open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Growing the empty file leaves a hole that reads as zeros, so the data area holds no
    // encrypted content until a test writes some.
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(imageSize)) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return volume;
    }
    uint8_t header[VOLUME_HEADER_SIZE];
    VolumeHeaderFields fields;
    fields.prf = PRF_SHA512;
    fields.volumeSizeField = volume.dataSize;
    fields.encryptedAreaStart = volume.dataStart;
    fields.encryptedAreaLength = volume.dataSize;
    BuiltVolumeHeader built = BuildVolumeHeader(header, MakePassword(password), fields);
    if (built.status == VS_OK &&
        ::pwrite(fd, header, sizeof header, static_cast<off_t>(headerOffset)) ==
            static_cast<ssize_t>(sizeof header)) {
        volume.keys = std::move(built.context);
    }
    ::close(fd);
    return volume;
}

std::vector<uint8_t> ReadBytes(const std::string& path, uint64_t offset, size_t size) {
    std::vector<uint8_t> bytes(size);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t got =
        fd < 0 ? -1 : ::pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (fd >= 0) {
        ::close(fd);
    }
    // Cut to what was read: asking for 512 bytes at 100 bytes before the end gives 100, and a file
    // that cannot be opened gives none.
    bytes.resize(got < 0 ? 0 : static_cast<size_t>(got));
    return bytes;
}

void WriteBytes(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes) {
    // Without O_CREAT or O_TRUNC the file must exist already, and bytes outside the written range
    // stay as they are.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 || ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) !=
                      static_cast<ssize_t>(bytes.size())) {
        std::abort();
    }
    ::close(fd);
}

std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t& byte : bytes) {
        // A linear congruential step modulo 2^32, so equal seeds give equal bytes. The top byte is
        // taken because the low bits of such a generator repeat after short periods. Seed 0 starts
        // from state 1, and its first byte is 60.
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

int ConnectControl() {
    // The directory is the process-wide one, so it must be set before the call. The caller closes
    // the descriptor returned; -1 means no socket or nobody listening.
    const std::string path = RuntimeDirectory() + "/" + ZSC_SOCKET_NAME;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 &&
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

namespace {

ssize_t SendHeader(int fd, const ZscRequestHeader& header, int attached) {
    if (attached < 0) {
        // MSG_NOSIGNAL turns a connection closed by the service into an error return instead of a
        // SIGPIPE that would end the test program.
        return ::send(fd, &header, sizeof header, MSG_NOSIGNAL);
    }
    return SendFrameWithDescriptor(fd, header, attached) ? static_cast<ssize_t>(sizeof header) : -1;
}

}  // namespace

RawReply RawRequest(int fd, uint32_t code, uint32_t length, const std::vector<uint8_t>& body,
                    int attached) {
    RawReply reply;
    // The length is sent as the caller gave it and is not compared with body.size(), so a request
    // may announce more or less than it carries.
    const ZscRequestHeader header{code, length};
    if (SendHeader(fd, header, attached) != sizeof header ||
        (!body.empty() &&
         ::send(fd, body.data(), body.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(body.size()))) {
        return reply;
    }
    ZscReplyHeader answer{};
    // A reply comes at once or not at all: the test must not wait for ever.
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 10000) != 1 ||
        ::recv(fd, &answer, sizeof answer, MSG_WAITALL) != sizeof answer) {
        return reply;
    }
    reply.answered = true;
    reply.result = answer.result;
    reply.length = answer.length;
    reply.record.resize(answer.length);
    if (answer.length > 0 && ::recv(fd, reply.record.data(), answer.length, MSG_WAITALL) !=
                                 static_cast<ssize_t>(answer.length)) {
        // A record cut short counts as no answer, although result and length are already filled
        // in; callers must look at `answered` first.
        reply.answered = false;
    }
    return reply;
}

bool ServiceAnswers() {
    const int fd = ConnectControl();
    if (fd < 0) {
        return false;
    }
    // A socket that accepts connections is not enough: the service must return result 0 and
    // exactly four bytes equal to ENGINE_VERSION.
    const RawReply reply = RawRequest(fd, IOCTL_ZSC_GET_VERSION, 4, std::vector<uint8_t>(4));
    ::close(fd);
    uint32_t version = 0;
    if (reply.answered && reply.record.size() == 4) {
        std::memcpy(&version, reply.record.data(), 4);
    }
    return reply.answered && reply.result == 0 && version == ENGINE_VERSION;
}

void StartDetachedService(const std::vector<std::string>& arguments, const std::string& errorsPath,
                          char* const* environment, const std::optional<ServiceUser>& user) {
    // Everything the child needs is made here: after the fork it makes only system calls.
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const char* const errors = errorsPath.empty() ? "/dev/null" : errorsPath.c_str();
    // Forked twice: the middle process exits at once and is reaped below, so the service is no
    // child of the test and leaves it no zombie. A failed exec is not reported here; callers
    // notice it when the service does not answer.
    const pid_t child = ::fork();
    if (child == 0) {
        if (::fork() == 0) {
            ::setsid();
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            // Opened before the change of user, so the file needs to be writable only for the
            // caller. The copy made by dup2 does not inherit close-on-exec and stays open in the
            // service.
            const int errorFd = ::open(errors, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            ::dup2(errorFd >= 0 ? errorFd : null, STDERR_FILENO);
            // Groups first and the user id last, because after setuid the process would no longer
            // have the right to change its groups.
            if (user && (::setgroups(0, nullptr) != 0 || ::setgid(user->gid) != 0 ||
                         ::setuid(user->uid) != 0)) {
                ::_exit(126);
            }
            if (environment != nullptr) {
                ::execve(argv[0], argv.data(), environment);
            } else {
                ::execv(argv[0], argv.data());
            }
            ::_exit(127);
        }
        ::_exit(0);
    }
    while (child > 0 && ::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// RuntimeDirectory() must name the same directory as `runtime`, since ServiceAnswers looks for the
// socket there.
bool RestartBlockViewsOnly(const TestRuntime& runtime, const std::string& service) {
    const pid_t old = runtime.ServicePid();
    if (old > 0) {
        ::kill(old, SIGTERM);
    }
    // Up to 10 s each way: on a loaded machine the old service's flush and the new one's start
    // have taken longer than 5 s.
    // Until the lock is free: an ending service empties its pid file before it lets go of the
    // lock, and a new one started in between refuses to serve beside it.
    const std::string pidFile = PathsOf(runtime.path()).pidFile;
    // LockedPid is used instead of ServicePid, because its -1 for a held lock with an empty pid
    // file must count as still running.
    for (int i = 0; i < 1000 && LockedPid(pidFile.c_str()) != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (LockedPid(pidFile.c_str()) != 0) {
        std::fprintf(stderr, "the old service %d did not end within 10 s\n", static_cast<int>(old));
    }
    const std::string errorsPath = runtime.path() + "/service.stderr";
    StartDetachedService({service, "--runtime-dir", runtime.path(), "--block-views-only"},
                         errorsPath);
    for (int i = 0; i < 1000; ++i) {
        if (ServiceAnswers()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::string errors;
    if (const int fd = ::open(errorsPath.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        ReadToEnd(fd, errors, 65536);
        ::close(fd);
    }
    std::fprintf(stderr, "the new service did not answer within 10 s; its errors: %s\n",
                 errors.c_str());
    return false;
}

int RunAsNobody(const std::function<int()>& body) {
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr || ::geteuid() != 0) {
        // Also returned when the child cannot drop its rights, so callers treat both as skipped
        // and not as failed.
        return kSkippedChild;
    }
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    const pid_t child = ::fork();
    // The child leaves through _exit, so no destructor of the copied fixtures runs there and stops
    // the parent's service. Only the low 8 bits of the body's result reach the parent, and a child
    // ended by a signal gives -1.
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
            ::_exit(kSkippedChild);
        }
        ::_exit(body());
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace quvo::test
