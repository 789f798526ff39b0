#include "ScriptedFrontEnd.h"

#include <gtest/gtest.h>

#include <thread>

#include "dialogs/AboutDlg.h"
#include "dialogs/ChangePwdInputDlg.h"
#include "dialogs/ConfirmationDlg.h"
#include "dialogs/CreateVolumeContainerDlg.h"
#include "dialogs/ErrorDlg.h"
#include "dialogs/InformationDlg.h"
#include "dialogs/InputPwdForOpenDlg.h"
#include "dialogs/PwdInputDlg.h"
#include "dialogs/SearchProgress.h"
#include "dialogs/SelectDiskDlg.h"
#include "dialogs/WarningDlg.h"

namespace quvo::test {
namespace {

DialogState StateOf(const CDialog& dialog) {
    return DialogState{dialog.Controls(), dialog.Focus()};
}

bool IsTypable(const Control* control) {
    return control != nullptr && control->visible && control->enabled &&
           (control->kind == ControlKind::Edit || control->kind == ControlKind::PasswordEdit);
}

}  // namespace

const Control* DialogState::Item(int id) const {
    for (const Control& control : controls) {
        if (control.id == id) {
            return &control;
        }
    }
    return nullptr;
}

ScriptedFrontEnd::ScriptedFrontEnd() : m_sink(*this) {
    SetFrontEnd(this);
}

ScriptedFrontEnd::~ScriptedFrontEnd() {
    SetFrontEnd(nullptr);
}

void ScriptedFrontEnd::Queue(int templateId, std::vector<ScriptStep> steps) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_queues[templateId].push_back(std::move(steps));
}

std::vector<ShownDialog> ScriptedFrontEnd::Shown() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_shown;
}

std::vector<ShownDialog> ScriptedFrontEnd::ShownOf(int templateId) const {
    std::vector<ShownDialog> found;
    for (const ShownDialog& shown : Shown()) {
        if (shown.templateId == templateId) {
            found.push_back(shown);
        }
    }
    return found;
}

size_t ScriptedFrontEnd::Unused() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    size_t count = 0;
    for (const auto& [id, queue] : m_queues) {
        count += queue.size();
    }
    return count;
}

uint64_t ScriptedFrontEnd::ProgressTotal() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_progressTotal;
}

std::vector<uint32_t> ScriptedFrontEnd::ProgressValues() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_progress;
}

void ScriptedFrontEnd::ShowConfirmation(CConfirmationDlg& dialog) {
    Play(dialog);
}
void ScriptedFrontEnd::ShowError(CErrorDlg& dialog) {
    Play(dialog);
}
void ScriptedFrontEnd::ShowInformation(CInformationDlg& dialog) {
    Play(dialog);
}
void ScriptedFrontEnd::ShowWarning(CWarningDlg& dialog) {
    Play(dialog);
}
void ScriptedFrontEnd::ShowSelectDisk(CSelectDiskDlg& dialog) {
    Play(dialog, &dialog);
}
void ScriptedFrontEnd::ShowAbout(CAboutDlg& dialog) {
    Play(dialog);
}
void ScriptedFrontEnd::ShowPwdInput(CPwdInputDlg& dialog) {
    Play(dialog);
}
void ScriptedFrontEnd::ShowInputPwdForOpen(CInputPwdForOpenDlg& dialog) {
    Play(dialog);
}
void ScriptedFrontEnd::ShowChangePwdInput(CChangePwdInputDlg& dialog) {
    Play(dialog);
}
void ScriptedFrontEnd::ShowSearchProgress(CSearchProgress& search) {
    while (!search.Finished()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void ScriptedFrontEnd::ShowCreateVolumeContainer(CCreateVolumeContainerDlg& dialog) {
    using D = CCreateVolumeContainerDlg;
    std::unique_lock<std::recursive_mutex> lock(m_lock);
    ShownDialog shown;
    shown.templateId = D::IDD;
    shown.caption = dialog.WindowText();
    shown.start = StateOf(dialog);
    const size_t index = m_shown.size();
    m_shown.push_back(std::move(shown));
    if (dialog.Ended()) {  // ended by its initialisation
        m_shown[index].result = dialog.Result();
        return;
    }
    dialog.SetMessageWakeup([this] {
        std::lock_guard<std::mutex> guard(m_wakeLock);
        m_woken = true;
        m_wake.notify_all();
    });
    std::vector<ScriptStep> steps;
    auto queue = m_queues.find(D::IDD);
    if (queue == m_queues.end() || queue->second.empty()) {
        ADD_FAILURE() << "dialog " << D::IDD << " came without a queued answer";
    } else {
        steps = std::move(queue->second.front());
        queue->second.pop_front();
    }
    for (const ScriptStep& step : steps) {
        if (dialog.Ended()) {
            ADD_FAILURE() << "dialog " << D::IDD << " ended before all its steps were played";
            break;
        }
        if (step.before) {
            step.before();
        }
        for (const auto& [edit, text] : step.fields) {
            dialog.SetEditTextFromView(edit, text);
            if (edit == D::IDC_ENCRYPT_SIZE) {
                dialog.OnEncryptEditChanged();
            } else if (edit == D::IDC_SHARE_SIZE) {
                dialog.OnShareEditChanged();
            }
        }
        if (step.radio != 0) {
            dialog.SelectRadioFromView(step.radio);
        }
        if (step.release >= 0) {
            dialog.OnTrackbarReleased(step.release);
        }
        PlayStep(dialog, ScriptStep{{}, -1, step.press}, nullptr);
        if (dialog.Working()) {
            m_shown[index].whileWorking.push_back(StateOf(dialog));
            if (step.closeWhileWorking) {
                dialog.Close();
                m_shown[index].closedWhileWorking = dialog.Ended();
            }
            lock.unlock();
            PumpWhileWorking(dialog, index);
            lock.lock();
        }
        m_shown[index].afterSteps.push_back(StateOf(dialog));
    }
    if (!dialog.Ended()) {
        if (!steps.empty()) {
            ADD_FAILURE() << "dialog " << D::IDD << " is still open after its steps";
        }
        dialog.Close();
    }
    dialog.SetMessageWakeup({});
    m_shown[index].result = dialog.Result();
}

void ScriptedFrontEnd::PumpWhileWorking(CCreateVolumeContainerDlg& dialog, size_t index) {
    using D = CCreateVolumeContainerDlg;
    int last = -1;
    while (dialog.Working()) {
        {
            std::unique_lock<std::mutex> wait(m_wakeLock);
            m_wake.wait_for(wait, std::chrono::milliseconds(200), [this] { return m_woken; });
            m_woken = false;
        }
        while (dialog.DispatchOneMessage()) {
            const Control* progress = dialog.Item(D::IDC_PROGRESS);
            if (progress != nullptr && progress->position != last && dialog.Working()) {
                last = progress->position;
                std::lock_guard<std::recursive_mutex> guard(m_lock);
                m_shown[index].progress.push_back(last);
            }
        }
    }
}

void ScriptedFrontEnd::Play(CDialog& dialog, CSelectDiskDlg* list) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const int id = dialog.Template().id;
    ShownDialog shown;
    shown.templateId = id;
    shown.caption = dialog.WindowText();
    shown.start = StateOf(dialog);
    for (const Control& control : dialog.Controls()) {
        if (SecretText* text = dialog.EditText(control.id)) {
            shown.editsAtStart[control.id] = std::wstring(text->View());
        }
    }
    if (list != nullptr) {
        shown.entries = list->Entries();
        shown.selection = list->Selection();
    }
    // Nested dialogs append after this one; the index stays valid, a reference would not.
    const size_t index = m_shown.size();
    m_shown.push_back(std::move(shown));

    auto queue = m_queues.find(id);
    if (queue == m_queues.end() || queue->second.empty()) {
        ADD_FAILURE() << "dialog " << id << " came without a queued answer";
        dialog.Close();
    } else {
        const std::vector<ScriptStep> steps = std::move(queue->second.front());
        queue->second.pop_front();
        for (const ScriptStep& step : steps) {
            if (dialog.Ended()) {
                ADD_FAILURE() << "dialog " << id << " ended before all its steps were played";
                break;
            }
            PlayStep(dialog, step, list);
            m_shown[index].afterSteps.push_back(StateOf(dialog));
        }
        if (!dialog.Ended()) {
            ADD_FAILURE() << "dialog " << id << " is still open after its steps";
            dialog.Close();
        }
    }
    m_shown[index].result = dialog.Result();
}

void ScriptedFrontEnd::PlayStep(CDialog& dialog, const ScriptStep& step, CSelectDiskDlg* list) {
    for (const auto& [edit, text] : step.fields) {
        SecretText* member = dialog.EditText(edit);
        if (member == nullptr || !IsTypable(dialog.Item(edit))) {
            ADD_FAILURE() << "control " << edit << " of dialog " << dialog.Template().id
                          << " cannot be typed into";
            continue;
        }
        dialog.SetFocusFromView(edit);
        member->Assign(text);
    }
    if (step.select >= 0) {
        if (list == nullptr) {
            ADD_FAILURE() << "dialog " << dialog.Template().id << " has no list";
        } else {
            list->Select(step.select);
        }
    }
    if (step.press == kCloseWindow) {
        dialog.Close();
    } else {
        dialog.PressButton(step.press);
    }
}

int ScriptedFrontEnd::Sink::Show(MessageKind kind, const MessageText& text) {
    std::lock_guard<std::recursive_mutex> guard(m_owner.m_lock);
    return CDialogMessageSink::Show(kind, text);
}

void ScriptedFrontEnd::Sink::ShowKeyMessage(MessageKind kind, const std::string& key) {
    std::lock_guard<std::recursive_mutex> guard(m_owner.m_lock);
    CDialogMessageSink::ShowKeyMessage(kind, key);
}

void ScriptedFrontEnd::Sink::ProgressStart(uint64_t total) {
    std::lock_guard<std::recursive_mutex> guard(m_owner.m_lock);
    m_owner.m_progressTotal = total;
    m_owner.m_progress.clear();
}

void ScriptedFrontEnd::Sink::Progress(uint32_t perTenThousand) {
    std::lock_guard<std::recursive_mutex> guard(m_owner.m_lock);
    m_owner.m_progress.push_back(perTenThousand);
}

}  // namespace quvo::test
