#include "app/AppMessages.h"

#include "dialogs/ConfirmationDlg.h"
#include "dialogs/ErrorDlg.h"
#include "dialogs/InformationDlg.h"
#include "dialogs/WarningDlg.h"
#include "lang/LoadMessageText.h"

namespace quvo {

int ConfirmKey(std::string_view key, int fallbackId) {
    return CConfirmationDlg(LoadMessageText(key, fallbackId)).DoModal();
}

int ConfirmDestructiveKey(std::string_view key, int fallbackId) {
    CConfirmationDlg dialog(LoadMessageText(key, fallbackId));
    dialog.SetDestroysData();
    return dialog.DoModal();
}

void InformKey(std::string_view key, int fallbackId) {
    CInformationDlg(LoadMessageText(key, fallbackId)).DoModal();
}

void ErrorKey(std::string_view key, int fallbackId) {
    CErrorDlg(LoadMessageText(key, fallbackId)).DoModal();
}

void WarnKey(std::string_view key, int fallbackId) {
    CWarningDlg(LoadMessageText(key, fallbackId)).DoModal();
}

void MessageBox(const std::wstring& text) {
    CInformationDlg(text).DoModal();
}

}  // namespace quvo
