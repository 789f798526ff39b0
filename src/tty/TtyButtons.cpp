#include "dialogs/AboutDlg.h"
#include "dialogs/ErrorDlg.h"
#include "dialogs/MessageDlg.h"
#include "platform/UnicodeText.h"
#include "tty/TtyGrammar.h"
#include "tty/TtyViews.h"

namespace quvo {
namespace {

std::vector<ButtonChoice> Buttons(const CDialog& dialog) {
    std::vector<ButtonChoice> buttons;
    for (const Control& control : dialog.Controls()) {
        if (control.kind == ControlKind::Button && control.visible && control.enabled) {
            buttons.push_back({control.id, control.text});
        }
    }
    return buttons;
}

// "Yes (Y) / No (N) [Enter: Yes (Y)] > "; without the default part when there is none.
std::string ButtonsPrompt(const CDialog& dialog, const std::vector<ButtonChoice>& buttons,
                          int defaultButton) {
    std::string prompt;
    for (const ButtonChoice& button : buttons) {
        prompt += (prompt.empty() ? "" : " / ") + Utf8(ReadableText(button.text));
    }
    if (const Control* fallback = dialog.Item(defaultButton)) {
        prompt += " [Enter: " + Utf8(ReadableText(fallback->text)) + "]";
    }
    return prompt + " > ";
}

}  // namespace

std::string Utf8(std::wstring_view text) {
    return WideToUtf8(text);
}

void WriteCaption(TtyTerminal& terminal, const CDialog& dialog) {
    if (!dialog.WindowText().empty()) {
        terminal.Write("== " + Utf8(dialog.WindowText()) + " ==\n");
    }
}

void WriteTextLine(TtyTerminal& terminal, std::wstring_view text) {
    if (!text.empty()) {
        terminal.Write(Utf8(text) + "\n");
    }
}

void RunButtons(TtyTerminal& terminal, CDialog& dialog, int yesButton, int noButton,
                const ButtonHooks& hooks) {
    LineBuffer line;
    const int defaultButton = hooks.noDefault ? 0 : dialog.DefaultButton();
    while (!dialog.Ended()) {
        const std::vector<ButtonChoice> buttons = Buttons(dialog);
        if (terminal.ReadLine(ButtonsPrompt(dialog, buttons, defaultButton), line, false) !=
            ReadStatus::Line) {
            dialog.Close();
            return;
        }
        std::string_view payload;
        if (ClassifyLine(line.View(), payload) == LineKind::Command) {
            if (payload == "cancel") {
                dialog.Close();
            } else if (!hooks.command || !hooks.command(payload)) {
                terminal.Write("Unknown command :" + std::string(payload) + "\n");
            }
            continue;
        }
        const int button = ButtonForAnswer(payload, buttons, defaultButton, yesButton, noButton);
        if (button == 0) {
            terminal.Write(yesButton != 0 ? "Answer y or n.\n"
                                          : "Answer with a button's letter.\n");
            continue;
        }
        dialog.PressButton(button);
        if (!dialog.Ended() && hooks.pressed) {
            hooks.pressed(button);
        }
    }
}

void RunMessageView(TtyTerminal& terminal, CMessageDlg& dialog, int yesButton, int noButton,
                    CErrorDlg* error, bool noDefault) {
    WriteCaption(terminal, dialog);
    for (const int id : {CMessageDlg::IDC_TITLE, CMessageDlg::IDC_MESSAGE}) {
        if (const Control* text = dialog.Item(id)) {
            WriteTextLine(terminal, text->text);
        }
    }
    ButtonHooks hooks;
    hooks.noDefault = noDefault;
    if (error != nullptr) {
        const auto showDetail = [&terminal, error](int) {
            if (error->DetailShown()) {
                terminal.Write("----\n" + Utf8(error->Detail()) + "\n----\n");
            }
        };
        hooks.pressed = showDetail;
        hooks.command = [&terminal, error, showDetail](std::string_view command) {
            if (command != "more") {
                return false;
            }
            const Control* more = error->Item(CErrorDlg::IDC_MORE);
            if (more == nullptr || !more->enabled) {
                terminal.Write("There is no more to show.\n");
                return true;
            }
            error->PressButton(CErrorDlg::IDC_MORE);
            showDetail(CErrorDlg::IDC_MORE);
            return true;
        };
    }
    RunButtons(terminal, dialog, yesButton, noButton, hooks);
}

void RunAboutView(TtyTerminal& terminal, CAboutDlg& dialog) {
    WriteCaption(terminal, dialog);
    for (const Control& control : dialog.Controls()) {
        const bool shown = control.kind == ControlKind::Label ||
                           control.kind == ControlKind::Link ||
                           control.kind == ControlKind::ReadOnlyEdit;
        if (shown && control.visible) {
            WriteTextLine(terminal, control.text);
        }
    }
    RunButtons(terminal, dialog, 0, 0);
}

}  // namespace quvo
