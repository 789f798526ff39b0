#pragma once

#include <string>
#include <string_view>

// The shell's message dialogs by language key and fallback number. UI thread.
namespace quvo {

// CConfirmationDlg: IDYES, or anything else, which every caller takes as no.
int ConfirmKey(std::string_view key, int fallbackId);
// The same for a question whose answer erases, recreates or deletes an encrypt area: IDYES,
// IDNO, or IDCANCEL when it was closed (which no caller may take as either).
int ConfirmDestructiveKey(std::string_view key, int fallbackId);
// CInformationDlg, CErrorDlg and CWarningDlg with the key's text.
void InformKey(std::string_view key, int fallbackId);
void ErrorKey(std::string_view key, int fallbackId);
void WarnKey(std::string_view key, int fallbackId);
// A plain box with one OK button and a fixed text.
void MessageBox(const std::wstring& text);

}  // namespace quvo
