// The small commands: the help file written once and opened, its error, home page and sales
// mail by language, the updater started or its failure logged, the commands that do nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "ScriptedFrontEnd.h"
#include "app/HelpCommands.h"
#include "dialogs/ErrorDlg.h"
#include "lang/LanguageManager.h"
#include "platform/Environment.h"
#include "platform/TextFile.h"
#include "platform/UnicodeText.h"
#include "unit/platform/platform_test_support.h"

namespace quvo {
namespace {

using H = CHelpCommands;

class HelpCommandsTest : public ::testing::Test {
  protected:
    // `status`: what the opener answers (0 opened).
    H Commands(std::string directory, int status = 0) {
        AboutSettings settings;
        settings.english.web = L"https://english.example/";
        settings.otherLanguages.web = L"https://home.example/";
        settings.english.sales = L"mailto:sales@english.example";
        return H(settings, std::move(directory), [this, status](const std::string& target) {
            m_opened.push_back(target);
            return status;
        });
    }

    test::TempDir m_program;
    std::vector<std::string> m_opened;
};

TEST_F(HelpCommandsTest, HelpFileIsWrittenOnceUnderTheLanguageIdAndOpened) {
    H help = Commands(m_program.path());
    const std::string path = m_program / "Velm.1033.html";
    EXPECT_EQ(help.HelpFilePath(), path);
    ASSERT_TRUE(help.OnHelpTopics());
    EXPECT_EQ(m_opened, (std::vector<std::string>{path}));
    EXPECT_EQ(test::ReadFile(path), H::HelpPageText());
    EXPECT_NE(H::HelpPageText().find("<html"), std::string::npos);

    // An existing file is opened as it is.
    test::WriteFile(path, "kept");
    ASSERT_TRUE(help.OnHelpTopics());
    EXPECT_EQ(test::ReadFile(path), "kept");
    EXPECT_EQ(m_opened.size(), 2u);

    CLanguageManger& manager = GetLanguageManager();
    ASSERT_TRUE(manager.SetLanguage(1034, false));
    EXPECT_EQ(help.HelpFilePath(), m_program / "Velm.1034.html");
    ASSERT_TRUE(manager.SetLanguage(1033, false));
}

TEST_F(HelpCommandsTest, HelpFileGoesToThePrivateTempFolderWhenTheProgramFolderIsNotWritable) {
    // A folder that is gone cannot be written either, also for root.
    H help = Commands(m_program / "gone");
    std::string temp;
    std::string error;
    ASSERT_TRUE(GetPrivateTempDirectory(temp, error)) << error;
    const std::string path = temp + "/Velm.1033.html";
    ::unlink(path.c_str());
    ASSERT_TRUE(help.OnHelpTopics());
    EXPECT_EQ(m_opened, (std::vector<std::string>{path}));
    EXPECT_TRUE(PathExists(path));
    ::unlink(path.c_str());
}

// No desktop, or an opener that fails: the missing-file error, with the page's path and why in
// its details, so that the user still learns where the page is.
TEST_F(HelpCommandsTest, HelpThatCannotBeOpenedShowsTheMissingFileErrorWithThePathAndWhy) {
    const std::pair<int, const char*> cases[] = {
        {H::kNoDesktop, "no desktop to open it with"},
        {4, "xdg-open exit status 4"},
    };
    for (const auto& [status, why] : cases) {
        SCOPED_TRACE(why);
        test::ScriptedFrontEnd frontEnd;
        frontEnd.QueuePress(CErrorDlg::IDD, CErrorDlg::IDC_OK);
        H help = Commands(m_program.path(), status);
        EXPECT_FALSE(help.OnHelpTopics());
        const auto shown = frontEnd.ShownOf(CErrorDlg::IDD);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].start.Item(CMessageDlg::IDC_MESSAGE)->text, L"Help file is missing.");
        EXPECT_EQ(shown[0].start.Item(CErrorDlg::IDC_DETAIL)->text,
                  Utf8ToWide(m_program / "Velm.1033.html") + L"\n" + Utf8ToWide(why));
        // The page is there to be opened by hand.
        EXPECT_EQ(test::ReadFile(m_program / "Velm.1033.html"), H::HelpPageText());
    }
}

// The real opener: its exit status comes back; without a desktop it is not started at all.
TEST_F(HelpCommandsTest, TheDesktopOpenerAnswersWithItsExitStatus) {
    const std::string log = m_program / "started";
    const std::string opener = m_program / "xdg-open";
    test::WriteFile(opener,
                    "#!/bin/sh\necho \"$1\" >> " + log + "\nexit \"${QUVO_TEST_OPENER_STATUS}\"\n");
    ASSERT_EQ(::chmod(opener.c_str(), 0755), 0);
    const test::ScopedEnv path("PATH", m_program.path() + ":/usr/bin:/bin");
    const test::ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    for (const char* status : {"0", "3"}) {
        const test::ScopedEnv display("DISPLAY", ":99");
        const test::ScopedEnv code("QUVO_TEST_OPENER_STATUS", status);
        EXPECT_EQ(H::OpenWithDesktop("/some/page.html"), std::atoi(status));
    }
    const test::ScopedEnv display("DISPLAY", std::nullopt);
    EXPECT_EQ(H::OpenWithDesktop("/some/page.html"), H::kNoDesktop);
    EXPECT_EQ(test::ReadFile(log), "/some/page.html\n/some/page.html\n");
}

TEST_F(HelpCommandsTest, HomePageBySiteLanguageAndSalesMail) {
    H help = Commands(m_program.path());
    CLanguageManger& manager = GetLanguageManager();
    const std::pair<uint16_t, const char*> cases[] = {
        {1033, "https://english.example/"},
        {1034, "https://home.example/"},
        {2052, "https://home.example/"},
    };
    for (const auto& [langId, address] : cases) {
        SCOPED_TRACE(langId);
        ASSERT_TRUE(manager.SetLanguage(langId, false));
        m_opened.clear();
        EXPECT_TRUE(help.OnHomePage());
        EXPECT_EQ(m_opened, (std::vector<std::string>{address}));
    }
    ASSERT_TRUE(manager.SetLanguage(1033, false));
    m_opened.clear();
    EXPECT_TRUE(help.OnSalesMail());
    EXPECT_EQ(m_opened, (std::vector<std::string>{"mailto:sales@english.example"}));
}

TEST_F(HelpCommandsTest, UpdaterStartsInTheProgramFolderWithItsArguments) {
    const std::string updater = m_program / "updater";
    const std::string report = m_program / "report";
    test::WriteFile(updater, "#!/bin/sh\necho \"$(pwd) $0 $*\" > " + report + ".tmp\nmv " + report +
                                 ".tmp " + report + "\n");
    ASSERT_EQ(::chmod(updater.c_str(), 0755), 0);
    H help = Commands(m_program.path());
    ASSERT_TRUE(help.OnHelpUpdate());
    for (int i = 0; i < 500 && !PathExists(report); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(test::ReadFile(report),
              test::RealPath(m_program.path()) + " " + updater + " -mode full\n");
}

TEST_F(HelpCommandsTest, UpdaterThatCannotStartIsLogged) {
    const char* log = std::getenv("QUVO_LOG");
    ASSERT_NE(log, nullptr);
    H help = Commands(m_program.path());
    EXPECT_FALSE(help.OnHelpUpdate());  // no updater in the folder
    std::string text;
    ASSERT_TRUE(ReadTextFile(log, text));
    EXPECT_NE(text.find("ERROR   -  VUDIdovoDlg:"), std::string::npos) << text;
    EXPECT_NE(text.find("->>  CreateProcess failed (2)."), std::string::npos) << text;
}

TEST(HelpNoOpTest, CommandsThatDoNothing) {
    for (const int id :
         {57670, 32788, 32789, 32790, 32791, 32792, 32793, 32794, 32796, 32850, 32851}) {
        EXPECT_TRUE(H::IsNoOpCommand(id)) << id;
    }
    for (const int id : {32787, 32795, 32797, 32802, 32809, 32852, 32869, 57671}) {
        EXPECT_FALSE(H::IsNoOpCommand(id)) << id;
    }
}

}  // namespace
}  // namespace quvo
