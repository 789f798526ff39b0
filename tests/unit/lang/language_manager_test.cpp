// The manager's start, the language list, switching languages and the saved choice.
#include "lang/LanguageManager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "MessageKeys.h"
#include "lang/BuiltInStrings.h"
#include "lang/LoadMessageText.h"
#include "lang/MessageTextToShow.h"
#include "lang_test_support.h"
#include "platform/Profile.h"
#include "platform/TextFile.h"

namespace quvo {
namespace {

using test::LanguageXml;

class LanguageManagerTest : public ::testing::Test {
  protected:
    test::LanguageEnvironment m_env;  // LANG=de_DE.UTF-8
};

TEST_F(LanguageManagerTest, GermanFirstStartLoadsNoFileAndUsesTheBuiltInStrings) {
    CLanguageManger manager;
    manager.Start();
    EXPECT_EQ(manager.GetLanguageId(), 1031);
    // What start-up does next: no file for German, and no fallback.
    EXPECT_FALSE(manager.SetLanguage(manager.GetLanguageId(), false));
    EXPECT_EQ(manager.GetLanguageId(), 1031);

    for (const auto& [key, fallback, sameAsEnglishFile] : test::kMessageKeys) {
        EXPECT_EQ(LoadMessageText(manager, key, fallback), LoadBuiltInString(fallback)) << key;
    }
    // Built-in texts that stand in for or differ from the English file, and numbers without one.
    EXPECT_EQ(LoadMessageText(manager, "IDS_PANEL_STR_WELCOME", 103), L"Welcome");
    EXPECT_EQ(LoadMessageText(manager, "IDS_STRING_SHARE_SIZE", 111), L"Share Area size:");
    EXPECT_EQ(LoadMessageText(manager, "IDS_STRING_SOFT_AREADY_RUN", 153), L"Software is running!");
    EXPECT_EQ(LoadMessageText(manager, "IDS_STRING_INFORMATION_CAPTION", 145),
              L"KORA_Professional");
    EXPECT_EQ(LoadMessageText(manager, "IDS_STRING_WARNING", 263), L"Warning");
    EXPECT_EQ(LoadMessageText(manager, "IDS_STRING_VKT_RUN_NOTIFY_USER", 447),
              L"VKT have successful run! Your data in S is fully protected!");
    EXPECT_EQ(LoadMessageText(manager, "IDS_STRING_U_DISK_UNEXPERTED_REMOVE", 444),
              L"Unexpected Remove Disk! This may Damage Data in Security Disk!");
    EXPECT_EQ(LoadMessageText(manager, "IDS_STRING_NOT_FIND_U_DISK", 154),
              L"USB stick not found. Please insert a USB stick and retry!");
    EXPECT_EQ(LoadMessageText(manager, "IDS_STRING_SAVE_OPTIONS_FAIL", 211), L"");
    EXPECT_EQ(LoadMessageText(manager, "IDS_STRING_PRODUCT_NAME_BASIC", 271), L"");
    EXPECT_EQ(LoadMessageText(manager, "IDS_STRING_FORMAT_SUCCESS", 432), L"");
    EXPECT_EQ(manager.GetCommandText(32771), L"");
    EXPECT_EQ(manager.GetTooltipText(32771), L"");
    EXPECT_EQ(manager.GetString(L"IDR_MENU_MAIN_0"), L"");

    // The menu still offers the four embedded languages; none of them is current.
    const LanguageList list = manager.GetLanguageList();
    struct Entry {
        uint16_t langId;
        int commandId;
        const char* file;
        const wchar_t* name;
    };
    const Entry expected[] = {
        {1028, 35203, "Tradition Chinese.lng.xml", L"繁體中文"},
        {1033, 35208, "English.lng.xml", L"English (United States)"},
        {1034, 35230, "Spanish.lng.xml", L"Español"},
        {2052, 35202, "Sample Chinese.lng.xml", L"简体中文"},
    };
    ASSERT_EQ(list.size(), std::size(expected));
    for (const Entry& entry : expected) {
        ASSERT_TRUE(list.contains(entry.langId)) << entry.langId;
        const LanguageInfo& info = list.at(entry.langId);
        EXPECT_EQ(info.commandId, entry.commandId);
        EXPECT_EQ(info.path, m_env.LanguageDirectory() + "/" + entry.file);
        EXPECT_EQ(info.name, entry.name);
        EXPECT_NE(info.commandId, CLanguageManger::CommandFromLangId(manager.GetLanguageId()));
    }
}

TEST_F(LanguageManagerTest, ChoosingTraditionalChineseLoadsItsFile) {
    CLanguageManger manager;
    manager.Start();
    const uint16_t chosen = CLanguageManger::LangIdFromCommand(35203);
    ASSERT_EQ(chosen, 1028);
    ASSERT_TRUE(manager.GetLanguageList().contains(chosen));
    EXPECT_TRUE(manager.SetLanguage(chosen, false));
    EXPECT_EQ(manager.GetLanguageId(), 1028);
    EXPECT_FALSE(manager.IsRightToLeft());
    EXPECT_EQ(manager.GetString(L"IDR_MENU_MAIN_0"), L"檔案(&F)");
    EXPECT_EQ(manager.GetCommandText(32771), L"結束");
    EXPECT_EQ(manager.GetTooltipText(32771), L"按一下即可結束");
    EXPECT_EQ(LoadMessageText(manager, "IDS_STRING_LANGAGE_CHANGE_WARNING", 215),
              L"注意：部分文字將在程式重新啟動後更新！");
    // Keys the Chinese file has and the English one lacks, and the other way round.
    EXPECT_EQ(LoadMessageText(manager, "IDS_STRING_SOFT_AREADY_RUN", 153), L"軟體已在執行中！");
    EXPECT_EQ(LoadMessageText(manager, "IDS_STRING_MODIFY_PASWORD", 155), L"Modify Password");

    ASSERT_TRUE(manager.SetLanguage(1033, false));
    EXPECT_EQ(LoadMessageText(manager, "IDS_STRING_SOFT_AREADY_RUN", 153), L"Software is running!");
    EXPECT_EQ(LoadMessageText(manager, "IDS_STRING_SHARE_SIZE", 111), L"Share Area size:");
    EXPECT_EQ(manager.GetString(L"IDR_MENU_MAIN_0"), L"File (&F)");
}

TEST_F(LanguageManagerTest, UnlistedLanguageChangesNothingUnlessEnglishMayStandIn) {
    CLanguageManger manager;
    manager.Start();
    ASSERT_TRUE(manager.SetLanguage(1034, false));
    const std::wstring spanishOk = manager.GetString(L"IDS_STRING_OK");
    ASSERT_EQ(spanishOk, L"Aceptar (&A)");

    EXPECT_FALSE(manager.SetLanguage(1041, false));
    EXPECT_EQ(manager.GetLanguageId(), 1034);
    EXPECT_EQ(manager.GetString(L"IDS_STRING_OK"), spanishOk);

    EXPECT_TRUE(manager.SetLanguage(1041, true));
    EXPECT_EQ(manager.GetLanguageId(), 1033);
    EXPECT_EQ(manager.GetString(L"IDS_STRING_OK"), L"OK (&O)");

    // Without English on disk the stand-in fails too, and nothing changes.
    std::filesystem::remove(m_env.LanguageDirectory() + "/English.lng.xml");
    ASSERT_TRUE(manager.ScanLanguageFiles());
    ASSERT_TRUE(manager.SetLanguage(2052, false));
    EXPECT_FALSE(manager.SetLanguage(1041, true));
    EXPECT_EQ(manager.GetLanguageId(), 2052);
    EXPECT_EQ(manager.GetString(L"IDS_STRING_OK"), L"确定(&O)");
}

TEST_F(LanguageManagerTest, ListedLanguageBecomesCurrentEvenWhenItsFileFailsToLoad) {
    CLanguageManger manager;
    manager.Start();
    ASSERT_TRUE(manager.SetLanguage(1033, false));
    test::WriteFile(m_env.LanguageDirectory() + "/Spanish.lng.xml", "broken after the scan");
    const std::string output =
        test::CaptureOutput([&] { EXPECT_FALSE(manager.SetLanguage(1034, false)); });
    EXPECT_EQ(output,
              "Could not load test file 'demotest.xml'. Error='Error document empty.'. "
              "Exiting.\n");
    EXPECT_EQ(manager.GetLanguageId(), 1034);
    EXPECT_EQ(manager.GetString(L"IDS_STRING_OK"), L"");
    EXPECT_EQ(LoadMessageText(manager, "IDS_STRING_OK", 141), L"OK (&O)");
}

TEST_F(LanguageManagerTest, ScanListsEachLanguageOnceByItsIdentifier) {
    CLanguageManger manager;
    manager.Start();
    const std::string dir = m_env.LanguageDirectory();
    test::WriteFile(dir + "/Arabic.lng.xml", LanguageXml("1025", "العربية", ""));
    test::WriteFile(dir + "/Hebrew.lng.xml", LanguageXml("1037", "עברית", ""));
    test::WriteFile(dir + "/Nameless.lng.xml", LanguageXml("1036", "", ""));
    // 66569 cut to 16 bits is 1033; sorted after English.lng.xml, it replaces it.
    test::WriteFile(dir + "/Second English.lng.xml", LanguageXml("66569", "English again", ""));
    // Left out without a word: no identifier, identifier 0, no name, another root, the wrong
    // pattern, a directory.
    test::WriteFile(dir + "/NoId.lng.xml",
                    "<KORALANGUAGE><INFO><LANGUAGE>x</LANGUAGE></INFO></KORALANGUAGE>");
    test::WriteFile(dir + "/Zero.lng.xml", LanguageXml("0", "zero", ""));
    test::WriteFile(dir + "/Text.lng.xml", LanguageXml("abc", "text", ""));
    test::WriteFile(dir + "/NoName.lng.xml",
                    "<KORALANGUAGE><INFO><LANGID>1040</LANGID></INFO></KORALANGUAGE>");
    test::WriteFile(dir + "/Other.lng.xml",
                    "<OTHER><INFO><LANGUAGE>x</LANGUAGE><LANGID>1049</LANGID></INFO></OTHER>");
    test::WriteFile(dir + "/Greek.xml", LanguageXml("1032", "Greek", ""));
    test::WriteFile(dir + "/Polish.lng.xml.bak", LanguageXml("1045", "Polish", ""));
    test::MakeDirectories(dir + "/Folder.lng.xml");

    const std::string output =
        test::CaptureOutput([&] { EXPECT_TRUE(manager.ScanLanguageFiles()); });
    EXPECT_EQ(output, "");
    const LanguageList list = manager.GetLanguageList();
    EXPECT_EQ(list.size(), 7u);
    for (const uint16_t langId : {1025, 1028, 1033, 1034, 1036, 1037, 2052}) {
        EXPECT_TRUE(list.contains(langId)) << langId;
    }
    EXPECT_EQ(list.at(1033).path, dir + "/Second English.lng.xml");
    EXPECT_EQ(list.at(1033).name, L"English again");
    EXPECT_EQ(list.at(1036).name, L"");
    EXPECT_EQ(list.at(1036).commandId, 35211);

    for (const uint16_t langId : {1025, 1037}) {
        ASSERT_TRUE(manager.SetLanguage(langId, false));
        EXPECT_TRUE(manager.IsRightToLeft()) << langId;
    }
    ASSERT_TRUE(manager.SetLanguage(1036, false));
    EXPECT_FALSE(manager.IsRightToLeft());
}

TEST_F(LanguageManagerTest, HandCopiedFileDisappearsAtTheNextStart) {
    {
        CLanguageManger first;
        first.Start();
        test::WriteFile(m_env.LanguageDirectory() + "/Deutsch.lng.xml",
                        LanguageXml("1031", "Deutsch", "<IDS_STRING_OK>OK</IDS_STRING_OK>"));
        // It is a good file: a rescan within the same run lists it.
        ASSERT_TRUE(first.ScanLanguageFiles());
        ASSERT_TRUE(first.GetLanguageList().contains(1031));
    }
    CLanguageManger next;
    next.Start();
    EXPECT_FALSE(PathExists(m_env.LanguageDirectory() + "/Deutsch.lng.xml"));
    EXPECT_FALSE(next.GetLanguageList().contains(1031));
    EXPECT_EQ(next.GetLanguageList().size(), 4u);
    EXPECT_FALSE(next.SetLanguage(1031, false));
}

TEST_F(LanguageManagerTest, ExtractionReplacesWhatItFindsWithoutFollowingLinks) {
    const std::string dir = m_env.LanguageDirectory();
    const std::string outside = m_env.temp() / "outside";
    test::MakeDirectories(outside);
    test::WriteFile(outside + "/victim", "keep me");
    {
        CLanguageManger manager;
        manager.Start();
    }
    // A link in place of a language file, a stale temporary name, a subfolder.
    std::filesystem::remove(dir + "/English.lng.xml");
    test::MakeLink(outside + "/victim", dir + "/English.lng.xml");
    test::WriteFile(dir + "/English.lng.xml.tmp-1", "stale");
    test::MakeDirectories(dir + "/sub/deeper");
    CLanguageManger manager;
    ASSERT_TRUE(manager.ExtractLanguageFiles());
    EXPECT_EQ(test::ReadFile(outside + "/victim"), "keep me");
    struct stat info;
    ASSERT_EQ(::lstat((dir + "/English.lng.xml").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(ListDirectory(dir).size(), 4u);

    // The working directory itself replaced by a link: the link goes, the target stays.
    std::filesystem::remove_all(dir);
    test::MakeLink(outside, dir);
    ASSERT_TRUE(manager.ExtractLanguageFiles());
    ASSERT_EQ(::lstat(dir.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(ListDirectory(outside), std::vector<std::string>{"victim"});
    manager.ScanLanguageFiles();
    EXPECT_EQ(manager.GetLanguageList().size(), 4u);
}

// Another instance of the program extracting the files meanwhile never takes one away from
// a reader: the files are replaced whole, not removed and written again.
TEST_F(LanguageManagerTest, ExtractionByAnotherInstanceLeavesEveryFileReadable) {
    CLanguageManger reader;
    reader.Start();
    std::atomic<bool> extracting{true};
    std::thread other([&extracting] {
        CLanguageManger extractor;
        for (int i = 0; i < 100; ++i) {
            extractor.ExtractLanguageFiles();
        }
        extracting = false;
    });
    int loads = 0;
    int failures = 0;
    while (extracting) {
        ++loads;
        failures += reader.SetLanguage(1033, false) ? 0 : 1;
    }
    other.join();
    EXPECT_GT(loads, 0);
    EXPECT_EQ(failures, 0) << "of " << loads;
}

TEST_F(LanguageManagerTest, NoPrivateTemporaryDirectoryMeansNoLanguages) {
    // A temporary directory that belongs to nobody safe: refused, and nothing is listed.
    test::ScopedEnv tmp("TMPDIR", m_env.temp() / "open");
    test::MakeDirectories(m_env.temp() / "open");
    ASSERT_EQ(::chmod((m_env.temp() / "open").c_str(), 0777), 0);
    CLanguageManger manager;
    manager.Start();
    EXPECT_TRUE(manager.GetLanguageList().empty());
    EXPECT_FALSE(manager.SetLanguage(1033, true));
    EXPECT_EQ(LoadMessageText(manager, "IDS_STRING_OK", 141), L"OK (&O)");
}

TEST_F(LanguageManagerTest, ChoiceIsSavedInTheProfileAndReadAtTheNextStart) {
    {
        CLanguageManger manager;
        manager.Start();
        ASSERT_TRUE(manager.SetLanguage(1034, false));
        ASSERT_TRUE(manager.SaveLanguageSetting());
    }
    EXPECT_EQ(Profile("VKT").GetInt("Settings", "Current Language", 0), 1034);
    EXPECT_NE(test::ReadFile(m_env.ProfilePath()).find("Current Language=1034"), std::string::npos);

    CLanguageManger next;
    next.Start();
    EXPECT_EQ(next.GetLanguageId(), 1034);  // the profile wins over LANG=de_DE
    EXPECT_TRUE(next.SetLanguage(next.GetLanguageId(), false));
    EXPECT_EQ(next.GetString(L"IDS_STRING_CANCEL"), L"Cancelar (&C)");

    // A language the menu does not offer is remembered as it is.
    ASSERT_TRUE(Profile("VKT").SetInt("Settings", "Current Language", 1049));
    CLanguageManger russian;
    russian.Start();
    EXPECT_EQ(russian.GetLanguageId(), 1049);
    EXPECT_TRUE(russian.SaveLanguageSetting());
    EXPECT_EQ(Profile("VKT").GetInt("Settings", "Current Language", 0), 1049);
}

TEST_F(LanguageManagerTest, ProcessManagerServesLoadMessageTextAndMessageSinks) {
    // The process's manager is made once; a child process gets a fresh one.
    const int status = test::RunInChild([] {
        CLanguageManger& manager = GetLanguageManager();
        if (&manager != &GetLanguageManager() || manager.GetLanguageId() != 1031 ||
            manager.GetLanguageList().size() != 4) {
            return 1;
        }
        if (LoadMessageText("IDS_STRING_SOFT_AREADY_RUN", 153) != L"Software is running!") {
            return 2;
        }
        if (!manager.SetLanguage(2052, false) ||
            LoadMessageText("IDS_STRING_SOFT_AREADY_RUN", 153) != L"软件已在运行！") {
            return 3;
        }
        if (MessageTextToShowUtf8(MessageText::Key("IDS_STRING_PWD_ERROR", 467)) != "密码错误！" ||
            MessageTextToShowUtf8(MessageText::Fixed("用户取消!")) != "用户取消!") {
            return 4;
        }
        return 0;
    });
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace quvo
