#include "service/FuseMount.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "log/Log.h"
#include "platform/RunProgram.h"

namespace quvo {
namespace {

// Writes to the connection's abort file of the FUSE control file system, when it is mounted.
bool AbortConnection(dev_t device) {
    const std::string path = "/sys/fs/fuse/connections/" +
                             std::to_string((major(device) << 20) | minor(device)) + "/abort";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool written = ::write(fd, "1", 1) == 1;
    ::close(fd);
    return written;
}

}  // namespace

FuseMount::~FuseMount() {
    Stop();
}

namespace {

// The library's argument vector: a program name and the mount options.
struct FuseArguments {
    explicit FuseArguments(const std::string& options) : strings{"zorcrypt", "-o", options} {
        for (std::string& argument : strings) {
            pointers.push_back(argument.data());
        }
        args = FUSE_ARGS_INIT(static_cast<int>(pointers.size()), pointers.data());
    }
    ~FuseArguments() { fuse_opt_free_args(&args); }
    FuseArguments(const FuseArguments&) = delete;
    FuseArguments& operator=(const FuseArguments&) = delete;

    std::vector<std::string> strings;
    std::vector<char*> pointers;
    fuse_args args;
};

}  // namespace

bool FuseMount::Start(const fuse_lowlevel_ops& operations, void* userdata,
                      const std::string& mountPoint, const std::string& options,
                      unsigned maxThreads, std::string& error) {
    FuseArguments arguments(options);
    m_session = fuse_session_new(&arguments.args, &operations, sizeof operations, userdata);
    if (m_session == nullptr) {
        error = "Cannot set up the FUSE session";
        return false;
    }
    return Serve(mountPoint, maxThreads, error);
}

bool FuseMount::Start(const fuse_operations& operations, void* userdata,
                      const std::string& mountPoint, const std::string& options,
                      unsigned maxThreads, std::string& error) {
    FuseArguments arguments(options);
    m_fuse = fuse_new(&arguments.args, &operations, sizeof operations, userdata);
    if (m_fuse == nullptr) {
        error = "Cannot set up the FUSE session";
        return false;
    }
    m_session = fuse_get_session(m_fuse);
    return Serve(mountPoint, maxThreads, error);
}

void FuseMount::DestroySession() {
    if (m_fuse != nullptr) {
        fuse_destroy(m_fuse);
    } else {
        fuse_session_destroy(m_session);
    }
    m_fuse = nullptr;
    m_session = nullptr;
}

bool FuseMount::Serve(const std::string& mountPoint, unsigned maxThreads, std::string& error) {
    if (fuse_session_mount(m_session, mountPoint.c_str()) != 0) {
        error = "Cannot mount FUSE at " + mountPoint;
        DestroySession();
        return false;
    }
    m_mountPoint = mountPoint;
    m_loop = std::make_shared<LoopState>();
    m_thread = std::thread(Loop, m_session, maxThreads, m_loop);
    // Only once the threads serve: looking at the mount waits for the server's answer.
    struct stat info;
    if (::stat(mountPoint.c_str(), &info) == 0) {
        m_device = info.st_dev;
    }
    return true;
}

void FuseMount::Loop(fuse_session* session, unsigned maxThreads, std::shared_ptr<LoopState> state) {
    fuse_loop_config* config = fuse_loop_cfg_create();
    if (config != nullptr) {
        fuse_loop_cfg_set_max_threads(config, maxThreads);
        // Threads once started stay: with fewer kept idle, runs of small requests started and
        // ended threads all the time (1,515 thread starts in 40 s of fio's small-file jobs,
        // one with every thread kept).
        fuse_loop_cfg_set_idle_threads(config, maxThreads);
    }
    fuse_session_loop_mt(session, config);
    if (config != nullptr) {
        fuse_loop_cfg_destroy(config);
    }
    std::lock_guard<std::mutex> guard(state->lock);
    state->ended = true;
    state->endedChanged.notify_all();
}

bool FuseMount::WaitForLoop(int milliseconds) {
    std::unique_lock<std::mutex> guard(m_loop->lock);
    return m_loop->endedChanged.wait_for(guard, std::chrono::milliseconds(milliseconds),
                                         [this] { return m_loop->ended; });
}

bool FuseMount::Stop() {
    if (m_session == nullptr) {
        return !m_abandoned;
    }
    fuse_session_exit(m_session);
    // The kernel ends the connection, and with it the threads' reads, once the unmounted file
    // system is no longer in use.
    if (const int error = DetachMount(m_mountPoint); error != 0) {
        LogAt(LOG_ERROR, "Unmount of %s failed, error %d", m_mountPoint.c_str(), error);
    }
    bool ended = WaitForLoop(1000);
    if (!ended && AbortConnection(m_device)) {
        ended = WaitForLoop(1000);
    }
    if (!ended) {
        LogAt(LOG_WARNING, "%s is still in use; its connection ends with the process",
              m_mountPoint.c_str());
        m_thread.detach();
        m_abandoned = true;
        m_fuse = nullptr;
        m_session = nullptr;
        return false;
    }
    m_thread.join();
    fuse_session_unmount(m_session);
    DestroySession();
    return true;
}

void FuseMount::ForgetTopEntry(const std::string& name) {
    if (m_session == nullptr) {
        return;
    }
    // ENOENT only says that the kernel holds nothing by that name.
    const int error =
        fuse_lowlevel_notify_inval_entry(m_session, FUSE_ROOT_ID, name.c_str(), name.size());
    if (error != 0 && error != -ENOENT) {
        LogAt(LOG_WARNING, "%s: the kernel's cache of %s was not dropped, error %d",
              m_mountPoint.c_str(), name.c_str(), -error);
    }
}

}  // namespace quvo
