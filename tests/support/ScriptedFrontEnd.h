// The tests' front end: each dialog is answered from a queue of steps for its template, as a
// user would (type into fields, pick a list entry, press a button or close the window), and
// what each dialog showed is recorded. Messages of the lower layers come as the message
// dialogs they are and are answered the same way. A dialog without queued steps, or still open
// when its steps run out, fails the test and is closed.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "dialogs/Dialog.h"
#include "dialogs/DialogMessageSink.h"
#include "dialogs/FrontEnd.h"

namespace quvo::test {

constexpr int kCloseWindow = 0;  // ScriptStep::press: Esc or the close box

struct ScriptStep {
    std::vector<std::pair<int, std::wstring>> fields;  // edit control, text typed into it
    int select = -1;                                   // list entry picked; -1: none
    int press = IDOK;                                  // button, or kCloseWindow
    // The create dialog: its number edits go through its change handlers; then a radio is
    // clicked (0: none) and the trackbar let go at `release` (-1: not touched) before the press.
    int radio = 0;
    int release = -1;
    bool closeWhileWorking = false;     // Esc once the worker has started
    std::function<void()> before = {};  // runs first, e.g. a fault the test injects
};

// The controls and focus at one moment.
struct DialogState {
    std::vector<Control> controls;
    int focus = 0;
    const Control* Item(int id) const;
};

struct ShownDialog {
    int templateId = 0;
    std::wstring caption;                      // the window text once initialised
    DialogState start;                         // once initialised
    std::vector<DialogState> afterSteps;       // after each step that was played
    std::map<int, std::wstring> editsAtStart;  // what the bound edits showed
    std::vector<std::wstring> entries;         // CSelectDiskDlg's list
    int selection = -1;
    int result = IDCANCEL;
    // The create dialog: its state each time a worker had just started, whether Esc then
    // ended it, and the progress bar positions it showed, in order.
    std::vector<DialogState> whileWorking;
    bool closedWhileWorking = false;
    std::vector<int> progress;
};

class ScriptedFrontEnd final : public IFrontEnd {
  public:
    // Becomes the active front end for its lifetime.
    ScriptedFrontEnd();
    ~ScriptedFrontEnd() override;
    ScriptedFrontEnd(const ScriptedFrontEnd&) = delete;
    ScriptedFrontEnd& operator=(const ScriptedFrontEnd&) = delete;

    // The steps for the next dialog of `templateId`; several calls queue several dialogs.
    void Queue(int templateId, std::vector<ScriptStep> steps);
    void QueuePress(int templateId, int button) { Queue(templateId, {ScriptStep{{}, -1, button}}); }

    std::vector<ShownDialog> Shown() const;
    std::vector<ShownDialog> ShownOf(int templateId) const;
    // Steps queued for dialogs that never came.
    size_t Unused() const;
    // The progress reports: the last run's total and its values.
    uint64_t ProgressTotal() const;
    std::vector<uint32_t> ProgressValues() const;

    void ShowConfirmation(CConfirmationDlg& dialog) override;
    void ShowError(CErrorDlg& dialog) override;
    void ShowInformation(CInformationDlg& dialog) override;
    void ShowWarning(CWarningDlg& dialog) override;
    void ShowSelectDisk(CSelectDiskDlg& dialog) override;
    void ShowAbout(CAboutDlg& dialog) override;
    void ShowPwdInput(CPwdInputDlg& dialog) override;
    void ShowInputPwdForOpen(CInputPwdForOpenDlg& dialog) override;
    void ShowChangePwdInput(CChangePwdInputDlg& dialog) override;
    void ShowCreateVolumeContainer(CCreateVolumeContainerDlg& dialog) override;
    // Waits for the search to finish.
    void ShowSearchProgress(CSearchProgress& search) override;
    IMessageSink& MessageSink() override { return m_sink; }

  private:
    class Sink final : public CDialogMessageSink {
      public:
        explicit Sink(ScriptedFrontEnd& owner) : CDialogMessageSink(owner), m_owner(owner) {}
        int Show(MessageKind kind, const MessageText& text) override;
        void ShowKeyMessage(MessageKind kind, const std::string& key) override;
        void ProgressStart(uint64_t total) override;
        void Progress(uint32_t perTenThousand) override;

      private:
        ScriptedFrontEnd& m_owner;
    };

    void Play(CDialog& dialog, CSelectDiskDlg* list = nullptr);
    void PlayStep(CDialog& dialog, const ScriptStep& step, CSelectDiskDlg* list);
    // Serves the create dialog's messages until its worker has reported; the lock is not
    // held meanwhile, so the worker's own messages can be answered.
    void PumpWhileWorking(CCreateVolumeContainerDlg& dialog, size_t index);

    std::mutex m_wakeLock;
    std::condition_variable m_wake;
    bool m_woken = false;

    // Held while a dialog plays; recursive for the nested ones.
    mutable std::recursive_mutex m_lock;
    std::map<int, std::deque<std::vector<ScriptStep>>> m_queues;
    std::vector<ShownDialog> m_shown;
    uint64_t m_progressTotal = 0;
    std::vector<uint32_t> m_progress;
    Sink m_sink;
};

}  // namespace quvo::test
