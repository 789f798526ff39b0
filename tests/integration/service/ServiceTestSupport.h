#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocol/VolumePassword.h"
#include "volume/ContextPtr.h"

// Runtime directories, volume images and raw control requests for the service's tests.
namespace quvo::test {

// A private runtime directory (with an empty dosdevices folder) for one test and one service.
// Whatever happens to the test process, the directory is cleaned up: the service killed, the
// block views unmounted lazily, the folder removed. A watcher process does it when the test
// process is gone, even after a crash. The drive folders are unmounted alike.
class TestRuntime {
  public:
    TestRuntime();
    ~TestRuntime();
    TestRuntime(const TestRuntime&) = delete;
    TestRuntime& operator=(const TestRuntime&) = delete;

    const std::string& path() const { return m_path; }
    std::string dosdevices() const { return m_path + "/dosdevices"; }
    std::string blockView(char letter) const { return m_path + "/blk/" + letter; }
    // The running service's pid, 0 when none holds the pid file.
    pid_t ServicePid() const;
    // Links dosdevices/<name> to `target`.
    void Link(const std::string& name, const std::string& target) const;

  private:
    std::string m_path;
    int m_watcherPipe = -1;
    pid_t m_watcher = -1;
};

// Kills the service of `runtime`, unmounts its views and removes the folder.
void CleanUpRuntime(const std::string& runtime);

// True when `path` is a mount point of this process's namespace.
bool IsMountPoint(const std::string& path);

VolumePassword MakePassword(const std::string& text);

// A volume as the creator lays it out, on a sparse image: the header at `headerOffset`, the
// data area behind the header group. Returns the master keys (algorithm 1, XTS, SHA-512).
struct TestVolume {
    std::string image;
    uint64_t imageSize = 0;
    uint64_t headerOffset = 0;
    uint64_t dataStart = 0;
    uint64_t dataSize = 0;
    ContextPtr keys;
};
// Empty `keys` when building fails. The random pool must be running.
TestVolume MakeVolume(const std::string& image, uint64_t imageSize, uint64_t headerOffset,
                      const std::string& password);

std::vector<uint8_t> ReadBytes(const std::string& path, uint64_t offset, size_t size);
void WriteBytes(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> Pattern(size_t size, uint32_t seed);

// Who a started service runs as; the caller's own user when not given.
struct ServiceUser {
    uid_t uid;
    gid_t gid;
};

// Starts the service program with `arguments` twice forked, so that it is nobody's child here
// and a runtime's clean-up finds it by its pid file alone: a session of its own, standard input
// and output on /dev/null, standard error appended to `errorsPath` (/dev/null when empty; never
// the test's own, which ctest waits for). With `environment` (null-terminated) instead of
// ours, and as `user` when given (no supplementary groups).
void StartDetachedService(const std::vector<std::string>& arguments, const std::string& errorsPath,
                          char* const* environment = nullptr,
                          const std::optional<ServiceUser>& user = std::nullopt);

// Stops the service of `runtime` (SIGTERM) and starts `service` there again, serving block
// views only, as tests that check a volume with outside tools need it; true once it answers.
// The caller's control connection must be closed first.
bool RestartBlockViewsOnly(const TestRuntime& runtime, const std::string& service);

// One raw exchange on the control socket of the current runtime directory.
struct RawReply {
    bool answered = false;  // a whole reply header came back
    uint32_t result = 0;
    uint32_t length = 0;
    std::vector<uint8_t> record;
};
int ConnectControl();
// `attached` >= 0 goes along with the request's first bytes (SCM_RIGHTS).
RawReply RawRequest(int fd, uint32_t code, uint32_t length, const std::vector<uint8_t>& body,
                    int attached = -1);
// The version request on a fresh connection: does the service still answer?
bool ServiceAnswers();

// Runs `body` as the user nobody in a forked child; its return value, or -1 when it died, or
// kSkippedChild when the user cannot be changed.
constexpr int kSkippedChild = 200;
int RunAsNobody(const std::function<int()>& body);

}  // namespace quvo::test
