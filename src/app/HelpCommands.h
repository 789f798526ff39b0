#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dialogs/AboutSettings.h"

// The main window's small commands: help topics, home page, sales mail, update, and the
// commands that do nothing. UI thread only.
namespace quvo {

class CHelpCommands {
  public:
    enum : int {
        ID_HELP = 57670,
        ID_HELP_TOPICS = 32787,
        ID_HELP_UPDATE = 32802,
        ID_SALES_MAIL = 32809,
        ID_HOME_PAGE = 32869,
        ID_ALWAYS_ENABLED = 32850,
    };
    static constexpr int kEnglishLanguage = 1033;

    // Opens a file or an address with the desktop: 0 when it did, kNoDesktop without a
    // desktop, else the opener's exit status (127: it could not be started).
    using Opener = std::function<int(const std::string& target)>;
    static constexpr int kNoDesktop = -1;
    // How long the opener is waited for: one that still runs then has handed the file on.
    static constexpr int kOpenerWaitMs = 3000;
    // Starts `path` with `arguments` (argv[1] on) in `directory` without waiting; 0 or errno.
    using Starter =
        std::function<int(const std::string& path, const std::vector<std::string>& arguments,
                          const std::string& directory)>;

    // `programDirectory` empty: the directory of the running program.
    explicit CHelpCommands(AboutSettings settings = {}, std::string programDirectory = {},
                           Opener open = OpenWithDesktop, Starter start = StartProcess);

    // 32787: writes the help file once and opens it; when it cannot be written or opened, the
    // error IDS_STRING_MISS_HELPFILE with the file's path and why in its details. False when
    // it was not opened.
    bool OnHelpTopics();
    // 32869: the maker's site, the English one for 1033.
    bool OnHomePage();
    // 32809: a mail to the sales address.
    bool OnSalesMail();
    // 32802: starts "<program directory>/updater -mode full" there; a failure is logged.
    bool OnHelpUpdate();

    // Commands that do nothing: ID_HELP, 32788-32794, 32796, 32850, 32851.
    static bool IsNoOpCommand(int commandId);

    // "Velm.<language id>.html" in the program's directory, or in the private temporary
    // directory when the program's directory cannot be written. The page is HTML: a name of
    // another kind would send it to a viewer of that kind, or to none.
    std::string HelpFilePath() const;
    const std::string& ProgramDirectory() const { return m_programDirectory; }

    // xdg-open when a desktop is present, never through a shell; waits for its exit status at
    // most kOpenerWaitMs.
    static int OpenWithDesktop(const std::string& target);
    // posix_spawn, no shell; the child is reaped by a thread of its own.
    static int StartProcess(const std::string& path, const std::vector<std::string>& arguments,
                            const std::string& directory);
    // The help page written into the help file.
    static const std::string& HelpPageText();

  private:
    const AboutSettings m_settings;
    const std::string m_programDirectory;
    const Opener m_open;
    const Starter m_start;
};

}  // namespace quvo
