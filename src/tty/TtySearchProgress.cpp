// The terminal's view of a running search.
#include <poll.h>
#include <unistd.h>

#include <array>
#include <string>

#include "dialogs/SearchProgress.h"
#include "tty/TtyCloseSignals.h"
#include "tty/TtyViews.h"

namespace quvo {
namespace {

constexpr int kPollMilliseconds = 200;

void DrainSignals(int descriptor) {
    char bytes[16];
    while (::read(descriptor, bytes, sizeof bytes) > 0) {
    }
}

}  // namespace

void RunSearchProgressView(TtyTerminal& terminal, CSearchProgress& search) {
    // Answers typed ahead into a pipe belong to the questions after the search: only a
    // terminal's input is read here.
    const bool readInput = terminal.InputIsTerminal();
    if (readInput) {
        terminal.Write("Type c and Enter, or press Ctrl-C, to cancel the search.\n");
    }
    int lastTenth = -1;
    while (!search.Finished()) {
        const int signals = CloseSignalDescriptor();
        std::array<pollfd, 2> fds{
            {{readInput ? terminal.InputFd() : -1, POLLIN, 0}, {signals, POLLIN, 0}}};
        const int ready = ::poll(fds.data(), fds.size(), kPollMilliseconds);
        if (ready > 0 && signals >= 0 && (fds[1].revents & POLLIN) != 0) {
            DrainSignals(signals);
            RearmCloseSignals();  // the signal was the search's: the next one is the program's
            search.Cancel();
        }
        if (ready > 0 && fds[0].revents != 0) {
            LineBuffer line;
            if (terminal.ReadLine({}, line, false) != ReadStatus::Line || line.View() == "c") {
                search.Cancel();
            }
        }
        const int percent = search.Percent();
        if (terminal.OutputIsTerminal()) {
            terminal.WriteOpenLine("\r" + Utf8(search.Text()) + "   ");
        } else if (percent / 10 > lastTenth) {
            terminal.Write(Utf8(search.Text()) + "\n");
            lastTenth = percent / 10;
        }
    }
    terminal.EndOpenLine();
}

}  // namespace quvo
