// The terminal front end driven through a pipe, as a script drives it: each dialog's prompts
// and answers, the commands, the end of input, and the messages of the lower layers.
#include "tty/TtyFrontEnd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "dialogs/AboutDlg.h"
#include "dialogs/ChangePwdInputDlg.h"
#include "dialogs/ConfirmationDlg.h"
#include "dialogs/ErrorDlg.h"
#include "dialogs/InputPwdForOpenDlg.h"
#include "dialogs/PwdInputDlg.h"
#include "dialogs/SelectDiskDlg.h"
#include "pool/RandomPool.h"

namespace quvo {
namespace {

// Runs `body` with a terminal front end active that reads `script` from a pipe (closed after
// the script, so the input then ends) and writes to a file; returns what it wrote.
std::string RunScript(const std::string& script, const std::function<void()>& body) {
    int input[2];
    EXPECT_EQ(pipe(input), 0);
    EXPECT_EQ(write(input[1], script.data(), script.size()), static_cast<ssize_t>(script.size()));
    close(input[1]);
    FILE* output = tmpfile();
    EXPECT_NE(output, nullptr);
    {
        TtyFrontEnd frontEnd(input[0], fileno(output));
        SetFrontEnd(&frontEnd);
        body();
        SetFrontEnd(nullptr);
    }
    close(input[0]);
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    off_t offset = 0;
    while ((got = pread(fileno(output), buffer, sizeof buffer, offset)) > 0) {
        text.append(buffer, static_cast<size_t>(got));
        offset += got;
    }
    fclose(output);
    return text;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(TtyFrontEndTest, AScriptDrivesThePasswordDialogToOk) {
    CPwdInputDlg dialog;
    int result = 0;
    const std::string output =
        RunScript("secret1\nsecret1\nmy hint\n", [&] { result = dialog.DoModal(); });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dialog.m_password.View(), L"secret1");
    EXPECT_EQ(dialog.m_reminder.View(), L"my hint");
    EXPECT_TRUE(Contains(output, "== Please enter password ==\n"));
    EXPECT_TRUE(Contains(output, "Password: Confirm new password: Password Hint: "));
}

TEST(TtyFrontEndTest, TheEndOfInputCancels) {
    for (const std::string script : {"", "secret1\n", "secret1\nsecret1\nhint"}) {
        SCOPED_TRACE(script);
        CPwdInputDlg dialog;
        int result = 0;
        RunScript(script, [&] { result = dialog.DoModal(); });
        // The last one ends without a line end: the hint counts, then OK is pressed.
        EXPECT_EQ(result, script.ends_with("hint") ? IDOK : IDCANCEL);
    }
}

TEST(TtyFrontEndTest, QuestionsTakeYesNoAcceleratorsAndTheDefault) {
    struct Case {
        std::string script;
        int result;
        const char* printed;  // also printed, or null
    };
    const Case cases[] = {
        {"y\n", IDYES, nullptr},
        {"N\n", IDNO, nullptr},
        {"\n", IDYES, nullptr},   // the default button
        {"s\n", IDYES, nullptr},  // the accelerator of "Sí (&S)"
        {"maybe\nn\n", IDNO, "Answer y or n.\n"},
        {":cancel\n", IDCANCEL, nullptr},
        {":what\ny\n", IDYES, "Unknown command :what\n"},
        {"", IDCANCEL, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        int result = 0;
        const std::string output = RunScript(c.script, [&] {
            result = CConfirmationDlg(L"Delete it?", L"", L"", L"Sí (&S)").DoModal();
        });
        EXPECT_EQ(result, c.result);
        EXPECT_TRUE(
            Contains(output, "Are you sure?\nDelete it?\nSí (S) / No (N) [Enter: Sí (S)] > "));
        if (c.printed != nullptr) {
            EXPECT_TRUE(Contains(output, c.printed)) << output;
        }
    }
}

// A question whose answer destroys data takes no answer from Enter: it asks again, and only
// a typed answer, or closing it, ends it.
TEST(TtyFrontEndTest, AQuestionThatDestroysDataHasNoEnterDefault) {
    struct Case {
        std::string script;
        int result;
        int prompts;  // how often the question was asked
    };
    const Case cases[] = {
        {"\ny\n", IDYES, 2},
        {"\n  \nn\n", IDNO, 3},
        {"\n", IDCANCEL, 2},  // the end of input closes it
        {":cancel\n", IDCANCEL, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        int result = 0;
        const std::string output = RunScript(c.script, [&] {
            CConfirmationDlg dialog(L"Erase the stick?");
            dialog.SetDestroysData();
            result = dialog.DoModal();
        });
        EXPECT_EQ(result, c.result);
        const std::string prompt = "Yes (Y) / No (N) > ";
        int prompts = 0;
        for (size_t at = output.find(prompt); at != std::string::npos;
             at = output.find(prompt, at + 1)) {
            ++prompts;
        }
        EXPECT_EQ(prompts, c.prompts) << output;
        EXPECT_FALSE(Contains(output, "[Enter:")) << output;
    }
}

TEST(TtyFrontEndTest, MoreShowsTheDetailOfAnErrorOnce) {
    struct Case {
        std::wstring detail;
        std::string script;
        int detailsShown;
        const char* printed;
    };
    const Case cases[] = {
        {L"errno 5", ":more\n\n", 1, nullptr},
        {L"errno 5", "m\nm\nm\no\n", 2, nullptr},  // the accelerator toggles it
        {L"", ":more\n\n", 0, "There is no more to show.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        int result = 0;
        const std::string output =
            RunScript(c.script, [&] { result = CErrorDlg(L"Writing failed", c.detail).DoModal(); });
        EXPECT_EQ(result, IDOK);
        size_t count = 0;
        for (size_t at = output.find("----\nerrno 5\n----\n"); at != std::string::npos;
             at = output.find("----\nerrno 5\n----\n", at + 1)) {
            ++count;
        }
        EXPECT_EQ(count, static_cast<size_t>(c.detailsShown)) << output;
        if (c.printed != nullptr) {
            EXPECT_TRUE(Contains(output, c.printed)) << output;
        }
    }
}

TEST(TtyFrontEndTest, FieldsTakeALiteralColonAndCancel) {
    CPwdInputDlg literal;
    RunScript("::pw:xyz\n::pw:xyz\nh\n", [&] { EXPECT_EQ(literal.DoModal(), IDOK); });
    EXPECT_EQ(literal.m_password.View(), L":pw:xyz");

    CPwdInputDlg cancelled;
    const std::string output =
        RunScript("abcdef\n:nope\n:cancel\n", [&] { EXPECT_EQ(cancelled.DoModal(), IDCANCEL); });
    EXPECT_TRUE(Contains(output, "Unknown command :nope (here: :cancel)\n"));
}

TEST(TtyFrontEndTest, AfterAFailedCheckTheFieldsAreAskedAgainFromTheFocus) {
    // Mismatch: an error (answered with Enter), then all fields again from the password.
    CPwdInputDlg dialog;
    const std::string output = RunScript("abcdef\nabcdeg\nh\n\nabcdef\nabcdef\nh\n",
                                         [&] { EXPECT_EQ(dialog.DoModal(), IDOK); });
    EXPECT_TRUE(Contains(output,
                         "New password and confirmation is not consistent.\nOK (O) [Enter: OK "
                         "(O)] > Password: Confirm new password: Password Hint: "));

    // An empty new password focuses the new-password edit: the old one is not asked again.
    CChangePwdInputDlg change{DiskInfoRecord{}};
    const std::string changed =
        RunScript("old\n\n\nh\n\n:cancel\n", [&] { EXPECT_EQ(change.DoModal(), IDCANCEL); });
    EXPECT_TRUE(Contains(changed,
                         "Password cannot be empty!\nOK (O) [Enter: OK (O)] > Enter new "
                         "password: "))
        << changed;
    EXPECT_EQ(change.m_oldPassword.View(), L"old");
}

TEST(TtyFrontEndTest, HintRevealsTheReminderAndAsksAgain) {
    CInputPwdForOpenDlg dialog;
    dialog.m_reminder.Assign(L"first pet");
    const std::string output =
        RunScript(":hint\nopen sesame\n", [&] { EXPECT_EQ(dialog.DoModal(), IDOK); });
    EXPECT_EQ(dialog.m_password.View(), L"open sesame");
    EXPECT_TRUE(Contains(output, "Password: Password Hint: first pet\nPassword: ")) << output;

    // Without the command the reminder never shows; an empty password is refused.
    CInputPwdForOpenDlg quiet;
    quiet.m_reminder.Assign(L"first pet");
    const std::string refused = RunScript("\n\n", [&] { EXPECT_EQ(quiet.DoModal(), IDCANCEL); });
    EXPECT_FALSE(Contains(refused, "first pet"));
    EXPECT_TRUE(Contains(refused, "密码不能为空!"));
}

TEST(TtyFrontEndTest, ChoicesAreNumbered) {
    struct Case {
        std::string script;
        int result;
        char chosen;
    };
    const Case cases[] = {
        {"2\n", IDOK, 'G'},         {"\n", IDOK, 'E'}, {"9\nx\n1\n", IDOK, 'E'},
        {":cancel\n", IDCANCEL, 0}, {"", IDCANCEL, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        CSelectDiskDlg dialog;
        dialog.m_candidates = {'G', 'E'};
        int result = 0;
        const std::string output = RunScript(c.script, [&] { result = dialog.DoModal(); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(dialog.m_chosen, c.chosen);
        EXPECT_TRUE(Contains(output, "  1) E:\\\n  2) G:\\\n盘符： [1-2, Enter: 1] > "));
    }
}

TEST(TtyFrontEndTest, AboutShowsItsTextsAndEndsWithEnter) {
    int result = 0;
    const std::string output = RunScript("\n", [&] { result = CAboutDlg().DoModal(); });
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(Contains(output, "1.4.10.2099\n"));
    EXPECT_TRUE(Contains(output, "https://www.quvo.example/en/\n"));
}

TEST(TtyFrontEndTest, LowerLayerMessagesAndProgressGoToTheTerminal) {
    int answer = 0;
    const std::string output = RunScript("y\n", [&] {
        answer = AskConfirmation(MessageText::Key("IDS_STRING_PASSWORD_TOO_SHORT", 254));
        ShowKeyWarning("ERR_SOMETHING");  // the input has ended: closed
        Messages().ProgressStart(100);
        for (const uint32_t value : {0u, 50u, 120u, 5000u, 10000u}) {
            Messages().Progress(value);
        }
    });
    EXPECT_EQ(answer, IDYES);
    EXPECT_TRUE(Contains(output, "Password is too short."));
    EXPECT_TRUE(Contains(output, "Warning\nERR_SOMETHING\n"));
    EXPECT_TRUE(Contains(output, "Progress: 0%\nProgress: 1%\nProgress: 50%\nProgress: 100%\n"))
        << output;
}

TEST(TtyFrontEndTest, EveryLineReadFeedsTheRandomPool) {
    ASSERT_EQ(PoolStart(), 0);
    const uint64_t before = PoolGetStatistics().inputEvents;
    RunScript("abcdef\nabcdef\nhint\n", [] { CPwdInputDlg().DoModal(); });
    // One event per byte, line ends included; none repeats the key code before it.
    EXPECT_EQ(PoolGetStatistics().inputEvents - before, 6u + 1 + 6 + 1 + 4 + 1);
    PoolStop(true);
}

}  // namespace
}  // namespace quvo
