#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

// SIGINT, SIGTERM and SIGHUP close the window front end as they close the terminal one: the
// handler only writes to a pipe; the GUI thread reads it, closes every open dialog (as their
// Cancel), shows no new one, and closes the main window without its question, so that S: is
// dismounted and the service stopped on the usual way out. A second signal takes its usual
// course, so a program stuck elsewhere still ends.
namespace quvo {

class GuiCloseSignals final : public QObject {
  public:
    // `close` ends the main window (or the start-up before it).
    explicit GuiCloseSignals(std::function<void()> close);
    ~GuiCloseSignals() override;
    GuiCloseSignals(const GuiCloseSignals&) = delete;
    GuiCloseSignals& operator=(const GuiCloseSignals&) = delete;

  private:
    void OnSignal();

    std::function<void()> m_close;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

// True once a close signal came: dialogs are then cancelled instead of shown.
bool ClosingBySignal();

}  // namespace quvo
