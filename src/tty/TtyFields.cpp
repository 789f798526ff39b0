#include "platform/UnicodeText.h"
#include "tty/TtyGrammar.h"
#include "tty/TtyViews.h"

namespace quvo {
namespace {

bool IsAsked(const CDialog& dialog, int id) {
    const Control* control = dialog.Item(id);
    return control != nullptr && control->visible && control->enabled &&
           (control->kind == ControlKind::Edit || control->kind == ControlKind::PasswordEdit);
}

// A round starts at the focused field when it is one that is asked, else at the first.
size_t FirstField(const CDialog& dialog, const std::vector<TtyField>& fields) {
    for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].edit == dialog.Focus() && IsAsked(dialog, fields[i].edit)) {
            return i;
        }
    }
    return 0;
}

std::string Prompt(const CDialog& dialog, int label) {
    const Control* control = dialog.Item(label);
    return (control != nullptr ? Utf8(control->text) : std::string()) + " ";
}

void StoreField(CDialog& dialog, int edit, std::string_view utf8) {
    SecretText* member = dialog.EditText(edit);
    if (member == nullptr) {
        return;
    }
    // One buffer of at most one character per byte: nothing is left in a grown-out one.
    std::wstring text = Utf8ToWide(utf8);
    member->Assign(text);
    WipeString(text);
}

void ShowRevealed(TtyTerminal& terminal, CDialog& dialog, const TtyHint& hint) {
    const Control* label = dialog.Item(hint.label);
    const Control* edit = dialog.Item(hint.edit);
    SecretText* text = dialog.EditText(hint.edit);
    if (label == nullptr || edit == nullptr || text == nullptr || !edit->visible) {
        return;
    }
    std::wstring line = label->text + L" " + std::wstring(text->View());
    terminal.Write(Utf8(line) + "\n");
    WipeString(line);
}

enum class FieldOutcome { Next, Again, Closed };

FieldOutcome AskField(TtyTerminal& terminal, CDialog& dialog, const TtyField& field,
                      const TtyHint& hint, LineBuffer& line) {
    const bool hidden = dialog.Item(field.edit)->kind == ControlKind::PasswordEdit;
    const ReadStatus status = terminal.ReadLine(Prompt(dialog, field.label), line, hidden);
    if (status != ReadStatus::Line) {
        dialog.Close();
        return FieldOutcome::Closed;
    }
    std::string_view payload;
    if (ClassifyLine(line.View(), payload) == LineKind::Text) {
        dialog.SetFocusFromView(field.edit);
        StoreField(dialog, field.edit, payload);
        line.Clear();
        return FieldOutcome::Next;
    }
    if (payload == "cancel") {
        line.Clear();
        if (dialog.Item(IDCANCEL) != nullptr) {
            dialog.PressButton(IDCANCEL);
        } else {
            dialog.Close();
        }
        return FieldOutcome::Closed;
    }
    if (payload == "hint" && hint.button != 0) {
        dialog.PressButton(hint.button);
        ShowRevealed(terminal, dialog, hint);
        return dialog.Ended() ? FieldOutcome::Closed : FieldOutcome::Again;
    }
    terminal.Write("Unknown command :" + std::string(payload) +
                   (hint.button != 0 ? " (here: :hint, :cancel)\n" : " (here: :cancel)\n"));
    line.Clear();
    return FieldOutcome::Again;
}

}  // namespace

void RunFieldsView(TtyTerminal& terminal, CDialog& dialog, int advice,
                   const std::vector<TtyField>& fields, const TtyHint& hint) {
    WriteCaption(terminal, dialog);
    if (const Control* text = dialog.Item(advice)) {
        WriteTextLine(terminal, text->text);
    }
    LineBuffer line;
    while (!dialog.Ended()) {
        for (size_t i = FirstField(dialog, fields); i < fields.size(); ++i) {
            if (!IsAsked(dialog, fields[i].edit)) {
                continue;
            }
            FieldOutcome outcome = FieldOutcome::Again;
            while (outcome == FieldOutcome::Again) {
                outcome = AskField(terminal, dialog, fields[i], hint, line);
            }
            if (outcome == FieldOutcome::Closed) {
                return;
            }
        }
        // After the last field the default button: OK.
        dialog.PressButton(dialog.DefaultButton());
    }
}

}  // namespace quvo
