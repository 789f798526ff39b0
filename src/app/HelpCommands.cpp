#include "app/HelpCommands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dialogs/ErrorDlg.h"
#include "lang/LanguageManager.h"
#include "lang/LoadMessageText.h"
#include "log/Log.h"
#include "platform/Environment.h"
#include "platform/FileIo.h"
#include "platform/UnicodeText.h"

// The update command's line carries the main window's module and handler, where users and
// support look for it.
#define UpdateLog(level, fmt, ...)                                                            \
    do {                                                                                      \
        if (::quvo::g_log != nullptr) {                                                       \
            ::quvo::LogLock(::quvo::g_log);                                                   \
            ::quvo::LogSetContext(::quvo::g_log, "VUDIdovoDlg", "CVUDIdovoDlg::OnHelpUpdate", \
                                  __LINE__, (level));                                         \
            ::quvo::LogSetCurrent(::quvo::g_log);                                             \
            ::quvo::LogPrint(fmt __VA_OPT__(, ) __VA_ARGS__);                                 \
        }                                                                                     \
    } while (0)

namespace quvo {
namespace {

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

CHelpCommands::CHelpCommands(AboutSettings settings, std::string programDirectory, Opener open,
                             Starter start)
    : m_settings(std::move(settings)),
      m_programDirectory(programDirectory.empty() ? DirectoryOf(CurrentExecutablePath())
                                                  : std::move(programDirectory)),
      m_open(std::move(open)),
      m_start(std::move(start)) {}

std::string CHelpCommands::HelpFilePath() const {
    const std::string name =
        "Velm." + std::to_string(GetLanguageManager().GetLanguageId()) + ".html";
    // A program installed system-wide, or run from a read-only medium, cannot keep the file
    // next to itself; the user's private temporary folder holds it then.
    if (::access(m_programDirectory.c_str(), W_OK) != 0) {
        std::string temp;
        std::string error;
        if (GetPrivateTempDirectory(temp, error)) {
            return temp + "/" + name;
        }
    }
    return m_programDirectory + "/" + name;
}

bool CHelpCommands::OnHelpTopics() {
    const std::string path = HelpFilePath();
    std::string why;
    if (!Exists(path) && !WriteWholeFile(path, HelpPageText(), 0644)) {
        why = std::string("not written: ") + std::strerror(errno);
    } else {
        const int status = m_open ? m_open(path) : kNoDesktop;
        if (status == 0) {
            return true;
        }
        why = status == kNoDesktop ? std::string("no desktop to open it with")
                                   : "xdg-open exit status " + std::to_string(status);
    }
    LogAt(LOG_WARNING, "Help page %s not shown: %s", path.c_str(), why.c_str());
    CErrorDlg(LoadMessageText("IDS_STRING_MISS_HELPFILE", 32800), Utf8ToWide(path + "\n" + why))
        .DoModal();
    return false;
}

bool CHelpCommands::OnHomePage() {
    const AboutLinks& links = GetLanguageManager().GetLanguageId() == kEnglishLanguage
                                  ? m_settings.english
                                  : m_settings.otherLanguages;
    return m_open && m_open(WideToUtf8(links.web)) == 0;
}

bool CHelpCommands::OnSalesMail() {
    return m_open && m_open(WideToUtf8(m_settings.english.sales)) == 0;
}

bool CHelpCommands::OnHelpUpdate() {
    const int error =
        m_start ? m_start(m_programDirectory + "/updater", {"-mode", "full"}, m_programDirectory)
                : ENOSYS;
    if (error != 0) {
        UpdateLog(LOG_ERROR, "CreateProcess failed (%d).\n", error);
        return false;
    }
    return true;
}

bool CHelpCommands::IsNoOpCommand(int commandId) {
    return commandId == ID_HELP || (commandId >= 32788 && commandId <= 32794) ||
           commandId == 32796 || commandId == ID_ALWAYS_ENABLED || commandId == 32851;
}

}  // namespace quvo
