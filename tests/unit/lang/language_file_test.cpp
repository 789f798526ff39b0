// Loading one language file into the current texts, and the files that must be refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "lang/LanguageManager.h"
#include "lang/LoadMessageText.h"
#include "lang_test_support.h"
#include "platform/UnicodeText.h"

namespace quvo {
namespace {

using test::LanguageXml;

constexpr char kDiagnosticStart[] = "Could not load test file 'demotest.xml'. Error='";
constexpr char kDiagnosticEnd[] = "'. Exiting.\n";

class LanguageFileTest : public ::testing::Test {
  protected:
    // Writes a file into the test folder and loads it.
    bool Load(const std::string& content, const std::string& name = "test.lng.xml") {
        const std::string path = m_env.temp() / name;
        test::WriteFile(path, content);
        return m_manager.LoadLanguageFile(path);
    }

    test::LanguageEnvironment m_env;
    CLanguageManger m_manager;
};

enum class Table { Keyed, Command, Tooltip };

struct Expect {
    Table table;
    std::string keyOrId;
    std::string text;  // empty: no text
};

TEST_F(LanguageFileTest, StringsElementsGoToTheirTables) {
    struct Case {
        std::string name;
        std::string strings;
        std::vector<Expect> expect;
    };
    const std::vector<Case> cases = {
        {"a key given twice keeps its first text",
         "<IDS_A>first</IDS_A><IDS_A>second</IDS_A>",
         {{Table::Keyed, "IDS_A", "first"}}},
        {"an id given twice keeps its first text, in each table",
         "<X ID=\"5\">one</X><Y ID=\"5\">two</Y>"
         "<T ID=\"6\" tooltip=\"1\">t1</T><T ID=\"6\" tooltip=\"1\">t2</T>",
         {{Table::Command, "5", "one"}, {Table::Tooltip, "6", "t1"}}},
        {"a tooltip and a command text of one id live side by side",
         "<ID_FILE_EXIT ID=\"32771\" tooltip=\"1\">Click to exit</ID_FILE_EXIT>"
         "<ID_FILE_EXIT ID=\"32771\">Exit</ID_FILE_EXIT>",
         {{Table::Tooltip, "32771", "Click to exit"},
          {Table::Command, "32771", "Exit"},
          {Table::Keyed, "ID_FILE_EXIT", ""}}},
        {"an element with attributes but no numeric ID is left out",
         "<A ID=\"abc\">a</A><B ID=\"12abc\">b</B><C ID=\"\">c</C><E other=\"1\">e</E>"
         "<D ID=\" 7 \">seven</D><N ID=\"-3\">minus</N>",
         {{Table::Keyed, "A", ""},
          {Table::Keyed, "B", ""},
          {Table::Keyed, "C", ""},
          {Table::Keyed, "E", ""},
          {Table::Command, "12", ""},
          {Table::Command, "7", "seven"},
          {Table::Command, "-3", "minus"}}},
        {"a tooltip attribute that is not a number makes a command text",
         "<A ID=\"9\" tooltip=\"yes\">nine</A>",
         {{Table::Command, "9", "nine"}, {Table::Tooltip, "9", ""}}},
        {"comments may stand anywhere, also inside a text",
         "<!-- c --><IDS_A><!-- before -->after</IDS_A><!-- c2 --><IDS_B>b<!-- mid -->c</IDS_B>",
         {{Table::Keyed, "IDS_A", "after"}, {Table::Keyed, "IDS_B", "bc"}}},
        {"an empty element is an empty text and still the first one",
         "<IDS_EMPTY/><IDS_EMPTY>late</IDS_EMPTY>",
         {{Table::Keyed, "IDS_EMPTY", ""}}},
        {"entities, line breaks and CDATA",
         "<IDS_A>a &amp; b&#10;c &#x4E2D;</IDS_A><IDS_B><![CDATA[<x> & y]]></IDS_B>",
         {{Table::Keyed, "IDS_A", "a & b\nc \xE4\xB8\xAD"}, {Table::Keyed, "IDS_B", "<x> & y"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Load(LanguageXml("1031", "Deutsch", c.strings)));
        for (const Expect& e : c.expect) {
            std::wstring got;
            switch (e.table) {
                case Table::Keyed:
                    got = m_manager.GetString(Utf8ToWide(e.keyOrId));
                    break;
                case Table::Command:
                    got = m_manager.GetCommandText(std::stoi(e.keyOrId));
                    break;
                case Table::Tooltip:
                    got = m_manager.GetTooltipText(std::stoi(e.keyOrId));
                    break;
            }
            EXPECT_EQ(WideToUtf8(got), e.text) << e.keyOrId;
        }
    }
}

TEST_F(LanguageFileTest, NumberedFallbackIsAnsweredByTheFileBeforeTheBuiltInString) {
    ASSERT_TRUE(Load(
        LanguageXml("1031", "Deutsch", "<IDS_PWD_LABEL ID=\"275\">Kennwort:</IDS_PWD_LABEL>")));
    EXPECT_EQ(LoadMessageText(m_manager, "IDS_STRING_PWD", 275), L"Kennwort:");
    EXPECT_EQ(m_manager.GetStringById(275), L"Kennwort:");

    // The key's own text comes first; an empty one counts as none.
    ASSERT_TRUE(Load(LanguageXml("1031", "Deutsch",
                                 "<IDS_STRING_PWD>Passwort:</IDS_STRING_PWD>"
                                 "<IDS_STRING_OK></IDS_STRING_OK>"
                                 "<X ID=\"275\">Kennwort:</X>")));
    EXPECT_EQ(LoadMessageText(m_manager, "IDS_STRING_PWD", 275), L"Passwort:");
    EXPECT_EQ(LoadMessageText(m_manager, "IDS_STRING_OK", 141), L"OK (&O)");

    // Without an element of that id: the built-in string, or nothing where there is none.
    ASSERT_TRUE(Load(LanguageXml("1031", "Deutsch", "<X ID=\"276\">other</X>")));
    EXPECT_EQ(LoadMessageText(m_manager, "IDS_STRING_PWD", 275), L"Password:");
    EXPECT_EQ(LoadMessageText(m_manager, "IDS_STRING_PRODUCT_NAME_BASIC", 271), L"");
}

TEST_F(LanguageFileTest, RootDecidesWhetherTheFileLoads) {
    ASSERT_TRUE(Load(LanguageXml("1031", "Deutsch", "<IDS_A>a</IDS_A>")));
    ASSERT_EQ(m_manager.GetString(L"IDS_A"), L"a");

    // Another root: failure, and the old texts are gone. Not a parse error: nothing printed.
    const std::string output = test::CaptureOutput(
        [&] { EXPECT_FALSE(Load("<OTHER><STRINGS><IDS_A>x</IDS_A></STRINGS></OTHER>")); });
    EXPECT_EQ(output, "");
    EXPECT_EQ(m_manager.GetString(L"IDS_A"), L"");

    // The right root without STRINGS: success with empty tables.
    ASSERT_TRUE(Load(LanguageXml("1031", "Deutsch", "<IDS_A>a</IDS_A>")));
    EXPECT_TRUE(Load("<KORALANGUAGE><INFO><LANGID>1031</LANGID></INFO></KORALANGUAGE>"));
    EXPECT_EQ(m_manager.GetString(L"IDS_A"), L"");

    // A new file replaces every table, not just the keys it names.
    ASSERT_TRUE(Load(LanguageXml(
        "1031", "Deutsch", "<IDS_A>a</IDS_A><C ID=\"1\">c</C><T ID=\"2\" tooltip=\"1\">t</T>")));
    ASSERT_TRUE(Load(LanguageXml("1031", "Deutsch", "<IDS_B>b</IDS_B>")));
    EXPECT_EQ(m_manager.GetString(L"IDS_A"), L"");
    EXPECT_EQ(m_manager.GetCommandText(1), L"");
    EXPECT_EQ(m_manager.GetTooltipText(2), L"");
    EXPECT_EQ(m_manager.GetString(L"IDS_B"), L"b");
}

struct BrokenFile {
    std::string name;
    std::function<void(const std::string& path, const test::TempDir& temp)> make;
    std::string error;  // the error text in the diagnostic, or its beginning
};

std::vector<BrokenFile> BrokenFiles() {
    const auto text = [](std::string content) {
        return [content](const std::string& path, const test::TempDir&) {
            test::WriteFile(path, content);
        };
    };
    std::string deep = "<KORALANGUAGE>";
    for (int i = 0; i < 200000; ++i) {
        deep += "<a>";
    }
    return {
        {"not XML", text("this is not XML at all"), "Error document empty."},
        {"no root element", text("<?xml version=\"1.0\"?>\n<!-- nothing else -->\n"),
         "No root element"},
        {"empty", text(""), "Error document empty."},
        {"50 MB",
         [](const std::string& path, const test::TempDir&) {
             test::MakeImage(path, 50u * 1024 * 1024);
         },
         "File too large (52428800 bytes, at most 1048576)"},
        {"invalid UTF-8",
         text(LanguageXml("1031", "Deutsch",
                          "<IDS_A>Gr\xFC\xDF"
                          "e</IDS_A>")),
         "Invalid UTF-8 at offset "},
        {"a NUL byte", text(LanguageXml("1031", std::string("De\0utsch", 8), "")),
         "NUL byte at offset "},
        {"nested too deeply", text(deep), "Elements nested deeper than 32 levels"},
        {"an unclosed element",
         text("<KORALANGUAGE><INFO><LANGID>1031</LANGID></INFO><STRINGS><A>x</STRINGS>"),
         "Error reading end tag."},
        {"a link to a good file",
         [](const std::string& path, const test::TempDir& temp) {
             test::WriteFile(temp / "target.xml", LanguageXml("1031", "Deutsch", ""));
             test::MakeLink(temp / "target.xml", path);
         },
         "Cannot open the file: Too many levels of symbolic links"},
        {"a FIFO",
         [](const std::string& path, const test::TempDir&) {
             ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
         },
         "Not a regular file"},
    };
}

void ExpectOneDiagnostic(const std::string& output, const std::string& error) {
    ASSERT_TRUE(output.starts_with(kDiagnosticStart)) << output;
    ASSERT_TRUE(output.ends_with(kDiagnosticEnd)) << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    const std::string reported =
        output.substr(sizeof kDiagnosticStart - 1,
                      output.size() - (sizeof kDiagnosticStart - 1) - (sizeof kDiagnosticEnd - 1));
    EXPECT_TRUE(reported.starts_with(error)) << reported;
}

TEST_F(LanguageFileTest, BrokenFilesAreReportedAndLeaveNoTexts) {
    for (const BrokenFile& broken : BrokenFiles()) {
        SCOPED_TRACE(broken.name);
        ASSERT_TRUE(Load(LanguageXml("1031", "Deutsch", "<IDS_A>a</IDS_A>")));
        const std::string path = m_env.temp() / "broken.lng.xml";
        ::unlink(path.c_str());
        broken.make(path, m_env.temp());
        const std::string output =
            test::CaptureOutput([&] { EXPECT_FALSE(m_manager.LoadLanguageFile(path)); });
        ExpectOneDiagnostic(output, broken.error);
        EXPECT_EQ(m_manager.GetString(L"IDS_A"), L"");
        EXPECT_EQ(LoadMessageText(m_manager, "IDS_STRING_OK", 141), L"OK (&O)");
    }
}

TEST_F(LanguageFileTest, BrokenFilesAreLeftOutOfTheLanguageList) {
    m_manager.Start();
    ASSERT_EQ(m_manager.GetLanguageList().size(), 4u);
    for (const BrokenFile& broken : BrokenFiles()) {
        SCOPED_TRACE(broken.name);
        const std::string path = m_env.LanguageDirectory() + "/Broken.lng.xml";
        ::unlink(path.c_str());
        broken.make(path, m_env.temp());
        const std::string output =
            test::CaptureOutput([&] { EXPECT_TRUE(m_manager.ScanLanguageFiles()); });
        ExpectOneDiagnostic(output, broken.error);
        const LanguageList list = m_manager.GetLanguageList();
        EXPECT_EQ(list.size(), 4u);
        EXPECT_FALSE(list.contains(1031));
    }
}

}  // namespace
}  // namespace quvo
