#include <QApplication>
#include <QFile>
#include <memory>
#include <string>

#include "app/UiSession.h"
#include "gui/CloseSignals.h"
#include "gui/MainWindow.h"
#include "gui/QtFrontEnd.h"

namespace quvo {
namespace {

// The application object first: the front end and the window need it.
class QtSession final : public IUiSession {
  public:
    QtSession(int& argc, char** argv) : m_application(argc, argv) {
        m_window = std::make_unique<QtMainWindow>();
        m_signals = std::make_unique<GuiCloseSignals>([this]() { m_window->CloseBySignal(); });
    }
    ~QtSession() override {
        m_signals.reset();
        m_window.reset();
        m_frontEnd.reset();
    }
    QtSession(const QtSession&) = delete;
    QtSession& operator=(const QtSession&) = delete;

    IFrontEnd& FrontEnd() override { return *m_frontEnd; }
    IMainWindowView& MainWindowView() override { return *m_window; }
    void ApplySkin(const std::string& skinPath) override {
        // The skin file is a style sheet; a missing or unreadable one leaves the default look.
        QFile skin(QString::fromStdString(skinPath));
        if (skin.open(QIODevice::ReadOnly)) {
            m_application.setStyleSheet(QString::fromUtf8(skin.readAll()));
        }
    }

  private:
    QApplication m_application;
    std::unique_ptr<QtFrontEnd> m_frontEnd = std::make_unique<QtFrontEnd>();
    std::unique_ptr<QtMainWindow> m_window;
    std::unique_ptr<GuiCloseSignals> m_signals;
};

}  // namespace

std::unique_ptr<IUiSession> CreateGuiSession(int& argc, char** argv, std::string& error) {
    if (QCoreApplication::instance() != nullptr) {
        error = "the window front end is already running";
        return nullptr;
    }
    // Without a platform named and without a display, Qt would end the process.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        error = "no display to open windows on (neither DISPLAY nor WAYLAND_DISPLAY is set)";
        return nullptr;
    }
    return std::make_unique<QtSession>(argc, argv);
}

}  // namespace quvo
