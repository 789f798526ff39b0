#include "tty/TtyMainWindow.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <utility>
#include <vector>

#include "app/MenuModel.h"
#include "app/VUDIdovoDlg.h"
#include "lang/LanguageManager.h"
#include "tty/TtyCloseSignals.h"
#include "tty/TtyFrontEnd.h"
#include "tty/TtyGrammar.h"
#include "tty/TtyViews.h"

namespace quvo {
namespace {

struct MenuKey {
    char key;
    int command;              // kLanguageList: the language list, not one command
    const wchar_t* fallback;  // when the language file names no caption
};
constexpr int kLanguageList = 0;
constexpr std::array<MenuKey, 9> kKeys{{
    {'p', CVUDIdovoDlg::ID_CHANGE_PASSWORD, L"Modify encrypted block password"},
    {'o', CVUDIdovoDlg::ID_OPTION, L"System Configuration"},
    {'l', kLanguageList, L"Language"},
    {'c', CVUDIdovoDlg::ID_CREATE_AREA, L"Encrypted Block Format"},
    {'d', CVUDIdovoDlg::ID_DELETE_AREA, L"Delete Encrypted Block"},
    {'a', CVUDIdovoDlg::ID_APP_ABOUT, L"About"},
    {'h', CVUDIdovoDlg::ID_HELP_TOPICS, L"Help"},
    {'w', CVUDIdovoDlg::ID_HOME_PAGE, L"Homepage"},
    {'x', CVUDIdovoDlg::ID_APP_EXIT, L"Exit"},
}};

std::string_view Trimmed(std::string_view answer) {
    while (!answer.empty() && std::isspace(static_cast<unsigned char>(answer.back()))) {
        answer.remove_suffix(1);
    }
    while (!answer.empty() && std::isspace(static_cast<unsigned char>(answer.front()))) {
        answer.remove_prefix(1);
    }
    return answer;
}

// The language submenu of the menu bar (the popup that starts with the placeholder), filled
// as when it opens; null when the menu bar has none.
std::vector<MenuItem>* LanguagePopup(std::vector<MenuItem>& items) {
    for (MenuItem& item : items) {
        if (!item.IsPopup()) {
            continue;
        }
        if (item.submenu.front().commandId == CMenuModel::ID_LANGUAGE_PLACEHOLDER) {
            return &item.submenu;
        }
        if (std::vector<MenuItem>* found = LanguagePopup(item.submenu)) {
            return found;
        }
    }
    return nullptr;
}

std::wstring Caption(const MenuKey& key) {
    std::wstring text =
        key.command == kLanguageList ? L"" : GetLanguageManager().GetCommandText(key.command);
    if (text.empty()) {
        text = key.fallback;
    }
    // Menu captions carry tab-separated shortcuts and accelerators, as "Exit (&X)" or "E&xit":
    // the key of the menu stands in for both.
    text = text.substr(0, text.find(L'\t'));
    const size_t marked = text.find(L" (&");
    if (marked != std::wstring::npos) {
        text.erase(marked);
    }
    return ReadableText(text);
}

class TtySession final : public IUiSession {
  public:
    TtySession(int inputFd, int outputFd)
        : m_frontEnd(inputFd, outputFd), m_window(inputFd, outputFd) {}
    IFrontEnd& FrontEnd() override { return m_frontEnd; }
    IMainWindowView& MainWindowView() override { return m_window; }
    void ApplySkin(const std::string&) override {}  // a terminal keeps its own look

  private:
    TtyFrontEnd m_frontEnd;
    TtyMainWindow m_window;
};

}  // namespace

TtyMainWindow::TtyMainWindow(int inputFd, int outputFd)
    : m_inputFd(inputFd), m_terminal(inputFd, outputFd) {}

void TtyMainWindow::MinimizeToTray(const std::wstring& title, const std::wstring& text,
                                   const std::string& folder) {
    WriteTextLine(m_terminal, title);
    WriteTextLine(m_terminal, text);
    m_terminal.Write("Drive S: folder: " + folder + "\n");
}

void TtyMainWindow::ShowMenu(CVUDIdovoDlg& dialog) {
    m_terminal.Write("== " + Utf8(dialog.Title()) + " ==\n");
    m_terminal.Write(dialog.DriveOpened()
                         ? "Drive S: is open: " + CVUDIdovoDlg::DriveFolder() + "\n"
                         : std::string("Drive S: is not open.\n"));
    // The welcome page's two lines: the stick's root and drive S:'s root.
    const CPageWelcome& welcome = dialog.WelcomePage();
    for (const auto& [label, root] :
         {std::pair{CPageWelcome::IDC_USB_LABEL, CPageWelcome::IDC_USB_ROOT},
          std::pair{CPageWelcome::IDC_ENCRYPT_LABEL, CPageWelcome::IDC_ENCRYPT_ROOT}}) {
        const PageControl* labelItem = welcome.Item(label);
        const PageControl* rootItem = welcome.Item(root);
        if (welcome.IsVisible() && labelItem != nullptr && rootItem != nullptr) {
            m_terminal.Write(Utf8(labelItem->text) + " " + Utf8(rootItem->text) + "\n");
        }
    }
    std::string keys = "Keys:";
    for (const MenuKey& key : kKeys) {
        keys += std::string("  ") + key.key + " = " + Utf8(Caption(key));
    }
    m_terminal.Write(keys + "\n> ");
}

bool TtyMainWindow::WaitForKey(CVUDIdovoDlg& dialog, LineBuffer& line) {
    for (;;) {
        // A device event wakes the loop early, to look at once; negative descriptors are
        // skipped by poll.
        std::array<pollfd, 3> fds{{{m_inputFd, POLLIN, 0},
                                   {CloseSignalDescriptor(), POLLIN, 0},
                                   {dialog.DeviceEventDescriptor(), POLLIN, 0}}};
        const int ready = ::poll(fds.data(), fds.size(), kIdleMilliseconds);
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        if (ready > 0 && CloseSignalDescriptor() >= 0 && (fds[1].revents & POLLIN) != 0) {
            m_terminal.Write("\n");
            return false;
        }
        if (ready > 0 && fds[0].revents != 0) {
            return m_terminal.ReadLine({}, line, false) == ReadStatus::Line;
        }
        const bool wasOpen = dialog.DriveOpened();
        dialog.OnIdle();
        if (dialog.Ended()) {
            return true;
        }
        if (dialog.DriveOpened() != wasOpen) {
            m_redraw = true;
            return true;
        }
    }
}

LanguageCommandWindow TtyMainWindow::LanguageWindow() {
    LanguageCommandWindow window;
    window.mirror = [this](bool) {
        if (m_dialog == nullptr) {
            return;
        }
        for (const PageEntry& entry : m_dialog->Pages().Pages()) {
            if (entry.page->IsWindow()) {
                entry.page->SendMessage(WM_LANGUAGE_CHANGED, 0, 0);
            }
        }
    };
    return window;
}

void TtyMainWindow::Run(CVUDIdovoDlg& dialog) {
    const CloseSignals signals;
    m_dialog = &dialog;
    m_terminal.Write("== " + Utf8(dialog.Title()) + " ==\n");
    dialog.OnTimer(dialog.StartTimerId());
    LineBuffer line;
    while (!dialog.Ended()) {
        const bool onOptions = OptionPageShowing(dialog);
        if (onOptions) {
            ShowOptionPage(dialog);
        } else {
            ShowMenu(dialog);
        }
        if (!WaitForKey(dialog, line)) {
            // End of input or a close signal: WM_CLOSE, no question; the window's
            // destruction dismounts S: with force.
            dialog.OnClose();
            break;
        }
        if (dialog.Ended()) {
            break;
        }
        if (m_redraw) {
            m_redraw = false;
            continue;
        }
        if (onOptions) {
            OnOptionPageLine(dialog, line.View());
        } else {
            OnMenuLine(dialog, line.View());
        }
    }
    line.Clear();
    m_dialog = nullptr;
}

void TtyMainWindow::OnMenuLine(CVUDIdovoDlg& dialog, std::string_view text) {
    const std::string_view answer = Trimmed(text);
    if (answer.empty()) {
        return;
    }
    if (answer.size() == 1) {
        const char key = static_cast<char>(std::tolower(static_cast<unsigned char>(answer[0])));
        for (const MenuKey& entry : kKeys) {
            if (entry.key != key) {
                continue;
            }
            if (entry.command == kLanguageList) {
                ChooseLanguage(dialog);
            } else {
                dialog.OnCommand(entry.command);
            }
            return;
        }
    }
    std::string keys;
    for (const MenuKey& entry : kKeys) {
        keys += keys.empty() ? "" : ", ";
        keys += entry.key;
    }
    m_terminal.Write("Unknown key. Press one of " + keys + " and Enter.\n");
}

bool TtyMainWindow::OptionPageShowing(CVUDIdovoDlg& dialog) {
    const CPageOption& page = dialog.OptionPage();
    return page.IsVisible();
}

void TtyMainWindow::ShowOptionPage(CVUDIdovoDlg& dialog) {
    const CPageOption& page = dialog.OptionPage();
    const PageControl* readOnly = page.Item(CPageOption::IDC_READ_ONLY);
    const PageControl* ok = page.Item(CPageOption::IDC_OK);
    const PageControl* cancel = page.Item(CPageOption::IDC_CANCEL);
    if (readOnly == nullptr || ok == nullptr || cancel == nullptr) {
        return;
    }
    m_terminal.Write("-- " + Utf8(Caption(kKeys[1])) + " --\n");
    m_terminal.Write(std::string(readOnly->checked ? "[x] " : "[ ] ") +
                     Utf8(ReadableText(readOnly->text)) + "\n");
    m_terminal.Write(
        "Option keys:  r = tick or clear the box  o = " + Utf8(ReadableText(ok->text)) +
        "  c = " + Utf8(ReadableText(cancel->text)) + "\n> ");
}

void TtyMainWindow::OnOptionPageLine(CVUDIdovoDlg& dialog, std::string_view text) {
    CPageOption& page = dialog.OptionPage();
    const std::string_view answer = Trimmed(text);
    // Enter and Esc go to the page as keys: Esc never closes it and Enter presses no button.
    if (answer.empty() || answer == "\x1b") {
        page.PreTranslateKey(answer.empty() ? CPageDlg::VK_RETURN : CPageDlg::VK_ESCAPE);
        return;
    }
    const char key = answer.size() == 1
                         ? static_cast<char>(std::tolower(static_cast<unsigned char>(answer[0])))
                         : 0;
    switch (key) {
        case 'r':
            page.ClickCheckBox(CPageOption::IDC_READ_ONLY);
            break;
        case 'o':
            page.PressButton(CPageOption::IDC_OK);
            break;
        case 'c':
            page.PressButton(CPageOption::IDC_CANCEL);
            break;
        default:
            m_terminal.Write("Unknown key. Press r, o or c and Enter.\n");
            return;
    }
    dialog.DispatchPosted();
}

void TtyMainWindow::ChooseLanguage(CVUDIdovoDlg& dialog) {
    std::vector<MenuItem>* popup = LanguagePopup(dialog.Menus().MenuBar());
    if (popup == nullptr) {
        return;
    }
    dialog.Menus().OnInitMenuPopup(*popup);
    std::vector<int> commands;
    for (const MenuItem& item : *popup) {
        if (item.hidden || item.separator || !CMenuModel::IsLanguageCommand(item.commandId)) {
            continue;
        }
        commands.push_back(item.commandId);
        const CommandState state =
            CMenuModel::LanguageCommandState(GetLanguageManager(), item.commandId);
        m_terminal.Write("  " + std::to_string(commands.size()) + " = " +
                         Utf8(ReadableText(item.caption)) + (state.checked ? "  (current)" : "") +
                         "\n");
    }
    if (commands.empty()) {
        m_terminal.Write("No language files were found.\n");
        return;
    }
    LineBuffer line;
    if (m_terminal.ReadLine("Number (Enter: none)> ", line, false) != ReadStatus::Line) {
        return;
    }
    const size_t number = ChoiceNumber(line.View(), commands.size());
    if (number != 0) {
        dialog.OnCommand(commands[number - 1]);
    }
}

std::unique_ptr<IUiSession> CreateTtySession(int inputFd, int outputFd) {
    return std::make_unique<TtySession>(inputFd, outputFd);
}

}  // namespace quvo
