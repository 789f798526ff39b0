// quvo: the program, and with --service (or started as zorcrypt) its encryption service.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/AppQuit.h"
#include "app/CommandLine.h"
#include "app/ServiceLink.h"
#include "app/UiSession.h"
#include "app/VUDIdovo.h"
#include "platform/DriveTable.h"
#include "platform/Environment.h"
#include "service/ServiceMain.h"
#include "tty/TtyMainWindow.h"

namespace {

#ifdef QUVO_HAVE_GUI
constexpr bool kGuiBuilt = true;
#else
constexpr bool kGuiBuilt = false;
#endif

int RunServicePersonality(const char* argv0, const std::vector<std::string>& arguments) {
    std::vector<const char*> argv{argv0};
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    argv.push_back(nullptr);
    return quvo::RunService(static_cast<int>(argv.size()) - 1, argv.data());
}

std::unique_ptr<quvo::IUiSession> OpenSession(quvo::UiChoice ui, int& argc, char** argv,
                                              std::string& error) {
    if (ui == quvo::UiChoice::Gui) {
#ifdef QUVO_HAVE_GUI
        return quvo::CreateGuiSession(argc, argv, error);
#else
        (void)argc;
        (void)argv;
        error = "the window front end is not built; use --ui=tty";
        return nullptr;
#endif
    }
    return quvo::CreateTtySession(STDIN_FILENO, STDOUT_FILENO);
}

}  // namespace

int main(int argc, char** argv) {
    if (quvo::StartedAsService(argv[0])) {
        return quvo::RunService(argc, argv);
    }
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    quvo::CommandLine line;
    std::string error;
    if (!quvo::ParseCommandLine(arguments, line, error)) {
        std::fprintf(stderr, "quvo: %s (try --help)\n", error.c_str());
        return 2;
    }
    if (line.service) {
        return RunServicePersonality(argv[0], line.serviceArguments);
    }
    if (line.help) {
        std::fputs(quvo::Usage(), stdout);
        return 0;
    }
    if (line.version) {
        std::puts("quvo " QUVO_VERSION);
        return 0;
    }
    const quvo::UiChoice ui = quvo::ResolveUi(line.ui, kGuiBuilt);
    if (ui == quvo::UiChoice::Gui && !kGuiBuilt) {
        std::fprintf(stderr,
                     "quvo: the window front end is not available in this build; "
                     "use --ui=tty\n");
        return 2;
    }
    if (!line.runtimeDir.empty()) {
        quvo::SetRuntimeDirectory(std::filesystem::absolute(line.runtimeDir).string());
    }
    quvo::PlatformSettings platform;
    platform.sticks = line.sticks;
    platform.runtimeDir = quvo::RuntimeDirectory();
    if (!quvo::InitDriveTable(platform, error) || !quvo::EnsureServiceExecutable(error)) {
        std::fprintf(stderr, "quvo: %s\n", error.c_str());
        return 1;
    }
    std::unique_ptr<quvo::IUiSession> session = OpenSession(ui, argc, argv, error);
    if (session == nullptr) {
        std::fprintf(stderr, "quvo: %s\n", error.c_str());
        return 1;
    }
    quvo::SetFrontEnd(&session->FrontEnd());
    quvo::InstallFatalErrorExit();
    std::vector<std::string> relaunchArguments{argv[0]};
    relaunchArguments.insert(relaunchArguments.end(), arguments.begin(), arguments.end());
    quvo::CVUDIdovoApp app(*session, relaunchArguments, line.repair);
    app.InitInstance();
    quvo::SetFrontEnd(nullptr);
    return quvo::QuitExitCode();
}
