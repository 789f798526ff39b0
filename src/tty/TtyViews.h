#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "dialogs/Dialog.h"
#include "tty/TtyTerminal.h"

// The terminal's views: each shows one dialog and runs it until it has ended, forwarding the
// answers to the dialog as button presses and typed fields (grammar in docs/tty.md). UI
// thread; the front end holds its dialog lock around them.
namespace quvo {

class CAboutDlg;
class CCreateVolumeContainerDlg;
class CErrorDlg;
class CMessageDlg;
class CSelectDiskDlg;
class CSearchProgress;

// A message dialog; `yesButton`/`noButton` make it a question ("y"/"n"), `error` adds :more,
// `noDefault` takes no answer from an empty line.
void RunMessageView(TtyTerminal& terminal, CMessageDlg& dialog, int yesButton, int noButton,
                    CErrorDlg* error, bool noDefault = false);
void RunAboutView(TtyTerminal& terminal, CAboutDlg& dialog);
void RunSelectDiskView(TtyTerminal& terminal, CSelectDiskDlg& dialog);
// Sizes and file system asked one after the other, then OK; progress while the worker runs,
// with `dialogLock` (held once by the caller) let go so that the worker's messages show.
void RunCreateVolumeView(TtyTerminal& terminal, CCreateVolumeContainerDlg& dialog,
                         std::recursive_mutex& dialogLock);

// A running search: a redrawn progress line; "c" on a terminal, or SIGINT, cancels the search
// (not the program).
void RunSearchProgressView(TtyTerminal& terminal, CSearchProgress& search);

struct TtyField {
    int edit = 0;   // edit control, bound through EditText
    int label = 0;  // its label: the prompt
};
// Which button ":hint" presses and what it reveals; all 0 where the dialog has none.
struct TtyHint {
    int button = 0;
    int label = 0;
    int edit = 0;
};
// A dialog of fields asked one after the other, then OK.
void RunFieldsView(TtyTerminal& terminal, CDialog& dialog, int advice,
                   const std::vector<TtyField>& fields, const TtyHint& hint);

// ---- shared by the views ----
std::string Utf8(std::wstring_view text);
// "== caption ==" when the window caption is not empty.
void WriteCaption(TtyTerminal& terminal, const CDialog& dialog);
// The text and a line end; nothing for an empty text.
void WriteTextLine(TtyTerminal& terminal, std::wstring_view text);
// What a view adds to the button loop: `command` handles a command other than ":cancel"
// (true when it knew it); `pressed` runs after a press that left the dialog open.
struct ButtonHooks {
    std::function<bool(std::string_view command)> command;
    std::function<void(int button)> pressed;
    bool noDefault = false;  // an empty line asks again instead of pressing the default
};
// Asks until the dialog ends: an answer presses one of its visible, enabled buttons;
// ":cancel", a signal or the end of input close it (Esc).
void RunButtons(TtyTerminal& terminal, CDialog& dialog, int yesButton, int noButton,
                const ButtonHooks& hooks = {});

}  // namespace quvo
