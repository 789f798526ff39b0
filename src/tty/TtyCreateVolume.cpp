#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "dialogs/CreateVolumeContainerDlg.h"
#include "tty/TtyGrammar.h"
#include "tty/TtyViews.h"

namespace quvo {
namespace {

using D = CCreateVolumeContainerDlg;

constexpr int kBarWidth = 40;

bool Usable(const CDialog& dialog, int id) {
    const Control* control = dialog.Item(id);
    return control != nullptr && control->visible && control->enabled;
}

std::string TextOf(const CDialog& dialog, int id) {
    const Control* control = dialog.Item(id);
    return control != nullptr ? Utf8(ReadableText(control->text)) : std::string();
}

bool IsBlank(std::string_view text) {
    return text.find_first_not_of(" \t") == std::string_view::npos;
}

void WriteSplit(TtyTerminal& terminal, const D& dialog) {
    terminal.Write(TextOf(dialog, D::IDC_ENCRYPT_END) + ": " + TextOf(dialog, D::IDC_ENCRYPT_SIZE) +
                   " MB, " + TextOf(dialog, D::IDC_SHARE_END) + ": " +
                   TextOf(dialog, D::IDC_SHARE_SIZE) + " MB\n");
}

void WriteSizes(TtyTerminal& terminal, const D& dialog) {
    terminal.Write(TextOf(dialog, D::IDC_TOTAL_LABEL) + " " + TextOf(dialog, D::IDC_TOTAL_SIZE) +
                   "\n");
    WriteSplit(terminal, dialog);
}

enum class Asked { Answered, Again, Cancelled };

// The encrypt-area size: empty keeps what is shown, a number goes through the edit's rule,
// ":share N" sets the share area instead (and asks again).
Asked AskEncryptSize(TtyTerminal& terminal, D& dialog, LineBuffer& line) {
    const std::string prompt = TextOf(dialog, D::IDC_ENCRYPT_LABEL) +
                               " [Enter: " + TextOf(dialog, D::IDC_ENCRYPT_SIZE) + "] > ";
    if (terminal.ReadLine(prompt, line, false) != ReadStatus::Line) {
        return Asked::Cancelled;
    }
    std::string_view payload;
    if (ClassifyLine(line.View(), payload) == LineKind::Command) {
        if (payload == "cancel") {
            return Asked::Cancelled;
        }
        if (payload.substr(0, 6) == "share ") {
            dialog.SetEditTextFromView(D::IDC_SHARE_SIZE,
                                       std::wstring(payload.begin() + 6, payload.end()));
            dialog.OnShareEditChanged();
            WriteSplit(terminal, dialog);
            return Asked::Again;
        }
        terminal.Write("Unknown command :" + std::string(payload) + " (here: :share N, :cancel)\n");
        return Asked::Again;
    }
    if (IsBlank(payload)) {
        return Asked::Answered;
    }
    if (payload.find_first_not_of(" \t0123456789") != std::string_view::npos) {
        terminal.Write("Answer with a whole number of MB.\n");
        return Asked::Again;
    }
    dialog.SetEditTextFromView(D::IDC_ENCRYPT_SIZE, std::wstring(payload.begin(), payload.end()));
    dialog.OnEncryptEditChanged();
    return Asked::Answered;
}

// 1 FAT32 (the default), 2 NTFS.
Asked AskFileSystem(TtyTerminal& terminal, D& dialog, LineBuffer& line) {
    const int radios[] = {D::IDC_FAT32, D::IDC_NTFS};
    std::string prompt = TextOf(dialog, D::IDC_FORMAT_GROUP) + ":";
    int current = 1;
    for (int i = 0; i < 2; ++i) {
        // Appended piece by piece: GCC 12 at -O3 warns (-Wrestrict) about the temporary
        // string that a chain of + builds here.
        prompt += ' ';
        prompt += std::to_string(i + 1);
        prompt += ") ";
        prompt += TextOf(dialog, radios[i]);
        if (dialog.Item(radios[i])->checked) {
            current = i + 1;
        }
    }
    prompt += " [Enter: " + std::to_string(current) + "] > ";
    if (terminal.ReadLine(prompt, line, false) != ReadStatus::Line) {
        return Asked::Cancelled;
    }
    std::string_view payload;
    if (ClassifyLine(line.View(), payload) == LineKind::Command) {
        if (payload == "cancel") {
            return Asked::Cancelled;
        }
        terminal.Write("Unknown command :" + std::string(payload) + " (here: :cancel)\n");
        return Asked::Again;
    }
    if (IsBlank(payload)) {
        return Asked::Answered;
    }
    const size_t number = ChoiceNumber(payload, 2);
    if (number == 0) {
        terminal.Write("Answer with a number from 1 to 2.\n");
        return Asked::Again;
    }
    dialog.SelectRadioFromView(radios[number - 1]);
    return Asked::Answered;
}

// The OK / Cancel question; true when a button was pressed, false when the dialog was closed.
bool AskButtons(TtyTerminal& terminal, D& dialog, LineBuffer& line) {
    std::vector<ButtonChoice> buttons;
    std::string prompt;
    for (const int id : {static_cast<int>(IDOK), static_cast<int>(IDCANCEL)}) {
        if (Usable(dialog, id)) {
            buttons.push_back({id, dialog.Item(id)->text});
            prompt += (prompt.empty() ? "" : " / ") + TextOf(dialog, id);
        }
    }
    prompt += " [Enter: " + TextOf(dialog, IDOK) + "] > ";
    while (!dialog.Ended()) {
        if (terminal.ReadLine(prompt, line, false) != ReadStatus::Line) {
            dialog.Close();
            return false;
        }
        std::string_view payload;
        if (ClassifyLine(line.View(), payload) == LineKind::Command) {
            if (payload == "cancel") {
                dialog.Close();
                return false;
            }
            terminal.Write("Unknown command :" + std::string(payload) + " (here: :cancel)\n");
            continue;
        }
        const int button = ButtonForAnswer(payload, buttons, IDOK, 0, 0);
        if (button == 0) {
            terminal.Write("Answer with a button's letter.\n");
            continue;
        }
        dialog.PressButton(button);
        return true;
    }
    return false;
}

// Redraws the bar on a terminal; elsewhere a line at each further tenth.
class ProgressLine {
  public:
    explicit ProgressLine(TtyTerminal& terminal) : m_terminal(terminal) {}

    void Show(int position, int range) {
        const int percent = range > 0 ? static_cast<int>(int64_t{position} * 100 / range) : 0;
        if (m_terminal.OutputIsTerminal()) {
            if (percent == m_lastPercent) {
                return;
            }
            const int filled = percent * kBarWidth / 100;
            m_terminal.WriteOpenLine("\r[" + std::string(static_cast<size_t>(filled), '#') +
                                     std::string(static_cast<size_t>(kBarWidth - filled), ' ') +
                                     "] " + std::to_string(percent) + "%");
        } else if (percent / 10 > m_lastPercent / 10 || m_lastPercent < 0) {
            m_terminal.Write("Progress: " + std::to_string(percent / 10 * 10) + "%\n");
        }
        m_lastPercent = percent;
    }
    void End() { m_terminal.EndOpenLine(); }

  private:
    TtyTerminal& m_terminal;
    int m_lastPercent = -1;
};

// Serves the dialog's messages until the worker's result has been handled. The front end's
// dialog lock is let go meanwhile: the worker may show messages of its own.
void WaitForWorker(TtyTerminal& terminal, D& dialog, std::recursive_mutex& dialogLock) {
    std::mutex wakeLock;
    std::condition_variable wake;
    bool woken = false;
    dialog.SetMessageWakeup([&] {
        std::lock_guard<std::mutex> guard(wakeLock);
        woken = true;
        wake.notify_all();
    });
    ProgressLine progress(terminal);
    while (dialog.Working()) {
        dialogLock.unlock();
        {
            std::unique_lock<std::mutex> wait(wakeLock);
            wake.wait_for(wait, std::chrono::milliseconds(200), [&] { return woken; });
            woken = false;
        }
        dialogLock.lock();
        while (dialog.Working() && dialog.DispatchOneMessage()) {
            const Control* bar = dialog.Item(D::IDC_PROGRESS);
            if (dialog.Working() && bar != nullptr && bar->visible && bar->rangeMax > 0) {
                progress.Show(bar->position, bar->rangeMax);
            } else {
                progress.End();  // the result's message follows on a line of its own
            }
        }
    }
    progress.End();
    dialog.SetMessageWakeup({});
}

}  // namespace

void RunCreateVolumeView(TtyTerminal& terminal, CCreateVolumeContainerDlg& dialog,
                         std::recursive_mutex& dialogLock) {
    WriteCaption(terminal, dialog);
    if (dialog.Ended()) {
        return;
    }
    WriteTextLine(terminal, dialog.Item(D::IDC_HINT)->text);
    LineBuffer line;
    while (!dialog.Ended()) {
        WriteSizes(terminal, dialog);
        Asked asked = Asked::Answered;
        if (Usable(dialog, D::IDC_ENCRYPT_SIZE)) {
            while ((asked = AskEncryptSize(terminal, dialog, line)) == Asked::Again) {
            }
        }
        if (asked == Asked::Answered && Usable(dialog, D::IDC_FAT32)) {
            WriteSplit(terminal, dialog);
            while ((asked = AskFileSystem(terminal, dialog, line)) == Asked::Again) {
            }
        }
        if (asked == Asked::Cancelled) {
            dialog.Close();
            return;
        }
        if (!AskButtons(terminal, dialog, line)) {
            return;
        }
        if (dialog.Working()) {
            WaitForWorker(terminal, dialog, dialogLock);
        }
    }
}

}  // namespace quvo
