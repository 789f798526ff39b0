#pragma once

#include <signal.h>

#include <array>

// SIGINT, SIGTERM and SIGHUP while the main window runs: each writes a byte to a pipe that the
// waits poll, so a signal closes the window (or cancels a search) instead of killing the
// program. A handler fires once; a second signal takes its usual course.
namespace quvo {

// Installs the handlers for its lifetime and restores the earlier ones.
class CloseSignals {
  public:
    CloseSignals();
    ~CloseSignals();
    CloseSignals(const CloseSignals&) = delete;
    CloseSignals& operator=(const CloseSignals&) = delete;

  private:
    std::array<struct sigaction, 3> m_previous{};
};

// The pipe's read end while a CloseSignals lives, else -1.
int CloseSignalDescriptor();
// Installs the handlers again after a view took a signal for itself.
void RearmCloseSignals();

}  // namespace quvo
