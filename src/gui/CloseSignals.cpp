#include "gui/CloseSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <array>
#include <cerrno>
#include <csignal>

#include "log/Log.h"

namespace quvo {
namespace {

constexpr std::array<int, 3> kSignals{SIGINT, SIGTERM, SIGHUP};
int g_pipe[2] = {-1, -1};
std::array<struct sigaction, 3> g_previous{};
bool g_closing = false;

void OnCloseSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

bool ClosingBySignal() {
    return g_closing;
}

GuiCloseSignals::GuiCloseSignals(std::function<void()> close) : m_close(std::move(close)) {
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    struct sigaction action {};
    action.sa_handler = OnCloseSignal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < kSignals.size(); ++i) {
        ::sigaction(kSignals[i], &action, &g_previous[i]);
    }
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this]() { OnSignal(); });
}

GuiCloseSignals::~GuiCloseSignals() {
    m_notifier.reset();
    if (g_pipe[0] < 0) {
        return;
    }
    for (size_t i = 0; i < kSignals.size(); ++i) {
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    }
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void GuiCloseSignals::OnSignal() {
    char bytes[16];
    while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
    }
    if (g_closing) {
        return;
    }
    g_closing = true;
    LogAt(LOG_INFO, "Close signal: the window front end ends");
    // The open dialogs close as their close box closes them, innermost first: their callers
    // see a Cancel, which never destroys anything, and the dialogs they would show next are
    // cancelled unshown. One that refuses (a format under way) stays until it is done.
    QWidget* refused = nullptr;
    while (QWidget* modal = QApplication::activeModalWidget()) {
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (dialog == nullptr || modal == refused) {
            break;
        }
        refused = modal;
        dialog->reject();
    }
    m_close();
}

}  // namespace quvo
