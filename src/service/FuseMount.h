#pragma once

#define FUSE_USE_VERSION 314
#include <fuse.h>
#include <fuse_lowlevel.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/DeadMount.h"

// One FUSE file system served by a pool of threads: mounted by Start, unmounted by Stop (or
// the destructor), so that no mount outlives its server.
namespace quvo {

class FuseMount {
  public:
    FuseMount() = default;
    ~FuseMount();
    FuseMount(const FuseMount&) = delete;
    FuseMount& operator=(const FuseMount&) = delete;

    // Mounts `operations` (with `userdata`) at the existing folder `mountPoint` with the
    // mount options `options` ("a,b=c") and starts serving with up to `maxThreads` threads.
    // False with a message.
    bool Start(const fuse_lowlevel_ops& operations, void* userdata, const std::string& mountPoint,
               const std::string& options, unsigned maxThreads, std::string& error);
    // The same for a file system served by path (the library keeps the inodes).
    bool Start(const fuse_operations& operations, void* userdata, const std::string& mountPoint,
               const std::string& options, unsigned maxThreads, std::string& error);
    // Unmounts (lazily: users of the mount keep what they hold) and ends the threads. When a
    // user still holds the mount after that, the connection is aborted; if even that cannot be
    // done, the threads are left to the process's exit, which ends the connection. True when
    // no thread serves any more.
    bool Stop();

    // Drops the kernel's cached name `name` in the top folder, with everything it has cached
    // below it. Not while Start or Stop runs, nor on a thread serving a request of this file
    // system (the kernel may wait for that request).
    void ForgetTopEntry(const std::string& name);

  private:
    // Mounts m_session (m_fuse's when that is set) and starts the threads; on failure both
    // are destroyed.
    bool Serve(const std::string& mountPoint, unsigned maxThreads, std::string& error);
    void DestroySession();
    // Whether the serving loop has ended: shared with the loop's thread, which may outlive the
    // object when Stop leaves it to the process's exit.
    struct LoopState {
        std::mutex lock;  // protects ended
        std::condition_variable endedChanged;
        bool ended = false;
    };
    static void Loop(fuse_session* session, unsigned maxThreads, std::shared_ptr<LoopState> state);
    bool WaitForLoop(int milliseconds);

    fuse* m_fuse = nullptr;  // set for a file system served by path; owns m_session then
    fuse_session* m_session = nullptr;
    std::string m_mountPoint;
    dev_t m_device = 0;  // of the mounted file system, to abort its connection
    std::thread m_thread;
    std::shared_ptr<LoopState> m_loop;
    bool m_abandoned = false;  // the threads were left to the process's exit
};

}  // namespace quvo
