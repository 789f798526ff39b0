#include "app/PageOption.h"

#include "dialogs/ErrorDlg.h"
#include "dialogs/WarningDlg.h"
#include "disk/WriteProtect.h"
#include "lang/LoadMessageText.h"
#include "settings/ConfigRecord.h"

namespace quvo {
namespace {

constexpr uint32_t kSecondsPerMinute = 60;

}  // namespace

CPageOption::CPageOption()
    : CPageDlg({IDD, "", 0}, {
                                 {IDC_READ_ONLY, PageControlKind::CheckBox, L"加密区只读打开"},
                                 {IDC_OK, PageControlKind::Button, {}},
                                 {IDC_CANCEL, PageControlKind::Button, {}},
                             }) {}

bool CPageOption::OnInitDialog() {
    SetCaptions();
    m_readOnly = GetConfigWord(g_config.readOnly) != 0 ? 1 : 0;
    m_word1 = GetConfigWord(g_config.optionWord1);
    m_word2 = GetConfigWord(g_config.optionWord2);
    m_minutes = GetConfigWord(g_config.optionWord3) / kSecondsPerMinute;
    m_word4 = GetConfigWord(g_config.optionWord4);
    const uint32_t flagWord = GetConfigWord(g_config.flagWord);
    for (size_t i = 0; i < kFlagBits.size(); ++i) {
        m_flags[i] = (flagWord >> kFlagBits[i] & 1u) != 0;
    }
    CheckDlgButton(IDC_READ_ONLY, m_readOnly != 0);
    return true;
}

void CPageOption::OnButton(int id) {
    if (id == IDC_OK) {
        OnApply();
    } else if (id == IDC_CANCEL) {
        BackToWelcome();
    }
}

MessageResult CPageOption::OnMessage(MessageId msg, MessageWParam, MessageLParam) {
    if (msg == WM_LANGUAGE_CHANGED) {
        SetCaptions();
    }
    return 0;
}

void CPageOption::SetCaptions() {
    SetDlgItemText(IDC_CANCEL, LoadMessageText("IDS_STRING_CANCEL", 148));
    SetDlgItemText(IDC_OK, LoadMessageText("IDS_STRING_OK", 141));
    SetDlgItemText(IDC_READ_ONLY, LoadMessageText("IDS_STRING_PART_READ_ONLY", 109));
}

void CPageOption::OnApply() {
    if (g_stickWriteProtected) {
        // The options live on the stick: nothing can be kept there.
        CWarningDlg(LoadMessageText("IDS_STRING_STICK_WRITE_PROTECTED", 480)).DoModal();
        BackToWelcome();
        return;
    }
    m_readOnly = IsDlgButtonChecked(IDC_READ_ONLY) ? 1 : 0;
    if (m_word1 != 0 && (m_minutes == 0 || m_word4 == 0)) {
        CErrorDlg(LoadMessageText("IDS_STRING_SHOUL_MORE_THAN_ZERO", 458)).DoModal();
        return;
    }
    SetConfigWord(g_config.readOnly, static_cast<uint32_t>(m_readOnly));
    SetConfigWord(g_config.optionWord1, m_word1);
    SetConfigWord(g_config.optionWord2, m_word2);
    SetConfigWord(g_config.optionWord3, m_minutes * kSecondsPerMinute);
    SetConfigWord(g_config.optionWord3Copy, m_minutes * kSecondsPerMinute);
    SetConfigWord(g_config.optionWord4, m_word4);
    SetConfigWord(g_config.optionWord4Copy, m_word4);
    uint32_t flagWord = 0;
    for (size_t i = 0; i < kFlagBits.size(); ++i) {
        flagWord |= m_flags[i] ? 1u << kFlagBits[i] : 0u;
    }
    SetConfigWord(g_config.flagWord, flagWord);
    g_settingsChanged = true;
    BackToWelcome();
}

void CPageOption::BackToWelcome() const {
    PostToParentWindow(WM_SELECT_PAGE, 0, 0);
}

}  // namespace quvo
