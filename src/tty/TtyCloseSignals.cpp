#include "tty/TtyCloseSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace quvo {
namespace {

// The close signals reach the menu's wait through this pipe.
int g_signalPipe[2] = {-1, -1};

void OnCloseSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

constexpr std::array<int, 3> kCloseSignals{SIGINT, SIGTERM, SIGHUP};

void InstallCloseHandlers(std::array<struct sigaction, 3>* previous) {
    struct sigaction action {};
    action.sa_handler = OnCloseSignal;
    // A second signal takes its usual course: a program stuck elsewhere still ends.
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < kCloseSignals.size(); ++i) {
        ::sigaction(kCloseSignals[i], &action, previous != nullptr ? &(*previous)[i] : nullptr);
    }
}

}  // namespace

CloseSignals::CloseSignals() {
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_signalPipe[0] = g_signalPipe[1] = -1;
        return;
    }
    InstallCloseHandlers(&m_previous);
}

CloseSignals::~CloseSignals() {
    if (g_signalPipe[0] < 0) {
        return;
    }
    for (size_t i = 0; i < kCloseSignals.size(); ++i) {
        ::sigaction(kCloseSignals[i], &m_previous[i], nullptr);
    }
    ::close(g_signalPipe[0]);
    ::close(g_signalPipe[1]);
    g_signalPipe[0] = g_signalPipe[1] = -1;
}

int CloseSignalDescriptor() {
    return g_signalPipe[0];
}

void RearmCloseSignals() {
    if (g_signalPipe[0] >= 0) {
        InstallCloseHandlers(nullptr);
    }
}

}  // namespace quvo
