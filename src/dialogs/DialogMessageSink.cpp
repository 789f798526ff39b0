#include "dialogs/DialogMessageSink.h"

#include "dialogs/ConfirmationDlg.h"
#include "dialogs/ErrorDlg.h"
#include "dialogs/InformationDlg.h"
#include "dialogs/WarningDlg.h"
#include "lang/MessageTextToShow.h"
#include "platform/UnicodeText.h"

namespace quvo {

int CDialogMessageSink::Show(MessageKind kind, const MessageText& text) {
    return ShowText(kind, MessageTextToShowUtf8(text));
}

void CDialogMessageSink::ShowKeyMessage(MessageKind kind, const std::string& key) {
    ShowText(kind, key);
}

int CDialogMessageSink::ShowText(MessageKind kind, const std::string& utf8) {
    const std::wstring message = Utf8ToWide(utf8);
    switch (kind) {
        case MessageKind::Error:
            return CErrorDlg(message).DoModal(m_frontEnd);
        case MessageKind::Warning:
            return CWarningDlg(message).DoModal(m_frontEnd);
        case MessageKind::Information:
            return CInformationDlg(message).DoModal(m_frontEnd);
        case MessageKind::Confirmation:
            return CConfirmationDlg(message).DoModal(m_frontEnd);
    }
    return IDCANCEL;
}

}  // namespace quvo
