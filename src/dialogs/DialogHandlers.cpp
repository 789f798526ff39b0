#include "dialogs/DialogHandlers.h"

#include "dialogs/ErrorDlg.h"
#include "dialogs/SelectDiskDlg.h"
#include "disk/DiskHandlers.h"
#include "platform/UnicodeText.h"

namespace quvo {

void InstallDialogHandlers(FatalExitSteps steps) {
    SetSelectDiskHandler([](const std::vector<char>& candidates, char& chosen) {
        CSelectDiskDlg dialog;
        dialog.m_candidates = candidates;
        const int result = dialog.DoModal();
        if (result == IDOK) {
            chosen = dialog.m_chosen;
        }
        return result;
    });
    SetFatalExitHandler([steps = std::move(steps)](const std::string& message) {
        if (steps.release) {
            steps.release();
        }
        CErrorDlg(Utf8ToWide(message)).DoModal();
        if (steps.quit) {
            steps.quit();
        }
    });
}

}  // namespace quvo
