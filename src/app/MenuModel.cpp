#include "app/MenuModel.h"

#include <cwchar>

#include "lang/LanguageManager.h"
#include "platform/UnicodeText.h"

namespace quvo {
namespace {

MenuItem Command(int id, std::wstring caption) {
    MenuItem item;
    item.commandId = id;
    item.caption = std::move(caption);
    return item;
}

MenuItem Separator() {
    MenuItem item;
    item.separator = true;
    return item;
}

MenuItem Popup(const wchar_t* caption, std::vector<MenuItem> items) {
    MenuItem item;
    item.caption = caption;
    item.submenu = std::move(items);
    return item;
}

MenuItem LanguagePopup() {
    return Popup(L"Language", {Command(CMenuModel::ID_LANGUAGE_PLACEHOLDER, L"Not found")});
}

// The file name after the last '/'.
std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

CMenuModel::CMenuModel(const CLanguageManger& manager)
    : m_manager(manager),
      m_menuBar{
          Popup(L"File", {Command(ID_CHANGE_PASSWORD, L"Change Container Password"),
                          Command(ID_MINIMIZE_TO_TRAY, L"Minimize to tray"), Separator(),
                          Command(ID_APP_EXIT, L"Exit\tCtrl+F4")}),
          Popup(L"Option", {LanguagePopup(), Command(ID_OPTION, L"Option")}),
          Popup(L"Encrypt Area",
                {Command(ID_CREATE_AREA, L"Format"), Command(ID_DELETE_AREA, L"Delete")}),
          Popup(L"Help", {Command(ID_HELP_TOPICS, L"Topics"), Command(ID_HOME_PAGE, L"Home"),
                          Separator(), Command(ID_APP_ABOUT, L"About")}),
      },
      m_toolBar{{ID_APP_ABOUT, {}}, {0, {}}, {ID_MINIMIZE_TO_TRAY, {}}, {ID_APP_EXIT, {}}} {}

std::vector<MenuItem> CMenuModel::LoadTrayMenu() {
    std::vector<MenuItem> popup{
        Command(ID_TRAY_RESTORE, L"Minimize / Maximize To/From Tray"),
        Separator(),
        Command(ID_HELP_TOPICS, L"Help"),
        Command(ID_HOME_PAGE, L"Home"),
        Command(ID_APP_ABOUT, L"About"),
        LanguagePopup(),
        Separator(),
        Command(ID_APP_EXIT, L"Exit"),
    };
    popup.front().isDefault = true;
    return popup;
}

void CMenuModel::OnInitMenuPopup(std::vector<MenuItem>& popup) {
    for (size_t i = popup.size(); i-- > 0;) {
        MenuItem& item = popup[i];
        if (!item.translated && !item.separator && !item.IsPopup()) {
            std::wstring text = m_manager.GetCommandText(item.commandId);
            if (!text.empty()) {
                item.caption = std::move(text);
                item.translated = true;
            }
        }
        if (item.commandId == ID_HELP_TOPICS) {
            popup.erase(popup.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    if (!popup.empty() && popup.front().commandId == ID_LANGUAGE_PLACEHOLDER &&
        m_rebuildLanguageMenu) {
        FillLanguageList(popup);
    }
}

void CMenuModel::FillLanguageList(std::vector<MenuItem>& popup) {
    popup.resize(1);
    const uint16_t current = m_manager.GetLanguageId();
    for (const auto& [langId, info] : m_manager.GetLanguageList()) {
        std::wstring caption = info.name;
        if (caption.empty()) {
            wchar_t prefix[64];
            std::swprintf(prefix, sizeof prefix / sizeof prefix[0], L"(XML %d corrupt or missing) ",
                          static_cast<int>(current));
            caption = prefix + Utf8ToWide(BaseName(info.path));
        }
        popup.push_back(Command(info.commandId, std::move(caption)));
    }
    popup.front().hidden = true;
    m_rebuildLanguageMenu = false;
}

void CMenuModel::TranslateTopLevel() {
    for (size_t n = 0; n < m_menuBar.size(); ++n) {
        std::wstring text = m_manager.GetString(L"IDR_MENU_MAIN_" + std::to_wstring(n));
        if (!text.empty()) {
            m_menuBar[n].caption = std::move(text);
        }
    }
}

void CMenuModel::TranslateToolTips() {
    for (ToolButton& button : m_toolBar) {
        if (button.commandId == 0) {
            continue;
        }
        std::wstring text = m_manager.GetTooltipText(button.commandId);
        if (!text.empty()) {
            button.tooltip = std::move(text);
        }
    }
}

bool CMenuModel::IsLanguageCommand(int commandId) {
    return commandId >= ID_LANGUAGE_FIRST && commandId <= ID_LANGUAGE_LAST;
}

CommandState CMenuModel::LanguageCommandState(const CLanguageManger& manager, int commandId) {
    const uint16_t langId = CLanguageManger::LangIdFromCommand(commandId);
    CommandState state;
    state.enabled = langId != 0 && manager.GetLanguageList().contains(langId);
    state.checked = state.enabled && langId == manager.GetLanguageId();
    return state;
}

}  // namespace quvo
