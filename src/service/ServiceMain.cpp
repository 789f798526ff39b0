#include "service/ServiceMain.h"

#include <fcntl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>

#include "crypto/VolumeStatus.h"
#include "log/Log.h"
#include "platform/Environment.h"
#include "service/BlockViewFs.h"
#include "service/ControlServer.h"
#include "service/DrivesFs.h"
#include "service/PidFile.h"
#include "service/RequestHandler.h"
#include "service/ServiceOptions.h"
#include "service/UniqueFd.h"

namespace quvo {
namespace {

// Also left in the runtime directory (when there is one), so that the program waiting for the
// service can tell the user why at once.
int StartFailure(const std::string& error, const std::string& runtime = {}) {
    std::fprintf(stderr, "zorcrypt: %s\n", error.c_str());
    LogAt(LOG_ERROR, "zorcrypt: %s", error.c_str());
    if (!runtime.empty()) {
        const std::string path = runtime + "/" + ZSC_START_FAILURE_FILE_NAME;
        const UniqueFd fd(
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
        const std::string line = error + "\n";
        if (fd.valid() && ::write(fd.get(), line.data(), line.size()) < 0) {
            LogAt(LOG_WARNING, "The start failure could not be written to %s", path.c_str());
        }
    }
    return 1;
}

// The stop signals, read by the main thread from a descriptor. Blocked before any thread is
// started, so every thread inherits the mask and none is interrupted by them.
int StopSignalDescriptor() {
    sigset_t signals;
    ::sigemptyset(&signals);
    ::sigaddset(&signals, SIGTERM);
    ::sigaddset(&signals, SIGINT);
    ::sigaddset(&signals, SIGHUP);
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    return ::signalfd(-1, &signals, SFD_CLOEXEC);
}

}  // namespace

int RunService(int argc, const char* const* argv) {
    ServiceOptions options;
    std::string error;
    if (!ParseServiceOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "zorcrypt: %s\n%s", error.c_str(), ServiceUsage());
        return 2;
    }
    if (options.help) {
        std::fputs(ServiceUsage(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("zorcrypt %X\n", ENGINE_VERSION);
        return 0;
    }
    if (!options.runtimeDir.empty()) {
        SetRuntimeDirectory(options.runtimeDir);
    }
    const std::string runtime = RuntimeDirectory();
    if (!EnsurePrivateDirectory(runtime, error)) {
        return StartFailure(error);
    }
    const UniqueFd stopSignals(StopSignalDescriptor());
    if (!stopSignals.valid()) {
        return StartFailure("Cannot receive the stop signals", runtime);
    }
    PidFile pidFile;
    if (!pidFile.Acquire(runtime + "/" + ZSC_PID_FILE_NAME, error)) {
        // Another service runs here: its start-up is not ours to report on.
        return StartFailure(error);
    }

    MountTable table;
    std::atomic<uint32_t> connections{0};
    const ServiceConfig config{runtime, runtime + "/dosdevices", options.blockViewsOnly};
    RequestHandler handler(table, config, connections);
    BlockViewFs views(table);
    if (!views.Start(runtime + "/blk", error)) {
        return StartFailure(error, runtime);
    }
    DrivesFs drives(table);
    if (!options.blockViewsOnly && !drives.Start(runtime + "/drives", error)) {
        views.Stop();
        return StartFailure(error, runtime);
    }
    table.SetChangeListener([&drives](int driveNumber) { drives.Forget(driveNumber); });
    ControlServer server(handler, connections);
    if (!server.Listen(runtime + "/" + ZSC_SOCKET_NAME, error) || !pidFile.WritePid()) {
        drives.Stop();
        views.Stop();
        return StartFailure(error.empty() ? "Cannot write the pid file" : error, runtime);
    }
    LogAt(LOG_INFO, "zorcrypt %d serves %s%s", static_cast<int>(::getpid()), runtime.c_str(),
          options.blockViewsOnly ? " (block views only)" : "");

    server.Run(stopSignals.get());

    LogAt(LOG_INFO, "zorcrypt %d stops", static_cast<int>(::getpid()));
    server.Stop();
    handler.DismountAllForExit();
    drives.Stop();
    views.Stop();
    return 0;
}

}  // namespace quvo
