#pragma once

#include <string>

#include "dialogs/MessageDlg.h"

namespace quvo {

// A Yes/No question: Yes answers IDYES (6), No IDNO (7), Esc or the close box IDCANCEL (2),
// which every caller takes as no.
class CConfirmationDlg : public CMessageDlg {
  public:
    enum : int { IDD = 170, IDC_YES = 1054, IDC_NO = 1055 };
    static constexpr int kHeight = 122;
    static constexpr int kHeaderBitmap = 155;

    // Empty texts take the defaults of the current language: title "Are you sure?", caption
    // "Confirm", "Yes (&Y)", "No (&N)".
    explicit CConfirmationDlg(std::wstring message, std::wstring title = {},
                              std::wstring caption = {}, std::wstring yesText = {},
                              std::wstring noText = {});

    // The answer erases, recreates or deletes an encrypt area: a front end that can take an
    // answer by default (the terminal's Enter) must not, so only a typed answer counts.
    void SetDestroysData() { m_destroysData = true; }
    bool DestroysData() const { return m_destroysData; }

  protected:
    void InitButtons() override;
    void OnButton(int id) override;
    void Present(IFrontEnd& frontEnd) override;

  private:
    const std::wstring m_yesText;
    const std::wstring m_noText;
    bool m_destroysData = false;
};

}  // namespace quvo
