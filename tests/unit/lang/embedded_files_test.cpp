// The four language files the program carries: written under their names, parsed, with the
// keys, command texts and tooltips the program needs, and the English texts word for word.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "MessageKeys.h"
#include "lang/BuiltInStrings.h"
#include "lang/EmbeddedLanguageFiles.h"
#include "lang/LanguageFileReader.h"
#include "lang/LanguageManager.h"
#include "lang_test_support.h"
#include "platform/TextFile.h"
#include "platform/UnicodeText.h"

namespace quvo {
namespace {

struct ParsedFile {
    uint16_t langId = 0;
    std::wstring name;
    LanguageTexts texts;
};

class EmbeddedFilesTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(m_manager.ExtractLanguageFiles()); }

    ParsedFile Parse(const std::string& fileName) {
        ParsedFile parsed;
        TiXmlDocument document;
        std::string error;
        const std::string path = m_env.LanguageDirectory() + "/" + fileName;
        EXPECT_TRUE(ReadLanguageDocument(path, document, error)) << fileName << ": " << error;
        const TiXmlElement* root = document.RootElement();
        if (root == nullptr) {
            return parsed;
        }
        EXPECT_EQ(root->ValueStr(), "KORALANGUAGE") << fileName;
        EXPECT_TRUE(ReadLanguageInfo(*root, parsed.langId, parsed.name)) << fileName;
        CollectLanguageTexts(*root, parsed.texts);
        return parsed;
    }

    test::LanguageEnvironment m_env;
    CLanguageManger m_manager;
};

template <typename Map>
std::set<typename Map::key_type> Keys(const Map& map) {
    std::set<typename Map::key_type> keys;
    for (const auto& entry : map) {
        keys.insert(entry.first);
    }
    return keys;
}

std::wstring W(const std::string& text) {
    return Utf8ToWide(text);
}

const std::set<int> kCommandIds = {106,   32771, 32772, 32785, 32787,
                                   32854, 32855, 32857, 32859, 32869};
const std::set<int> kTooltipIds = {32771, 32788, 32789, 32791};

// Keys with the exact English text each must show.
const std::map<std::string, std::string> kQuotedEnglish = {
    {"IDS_CHANGE_PWD_SUCCESS",
     "Password modified successfully. Please remember your new password!"},
    {"IDS_IDC_STATIC_ENCRYPT_AREA", "Encrypted Block"},
    {"IDS_NEWPWD_NOTCORRECT", "New password and confirmation is not consistent."},
    {"IDS_STRING_ABOUT", "About"},
    {"IDS_STRING_ASK_DISMOUNT_FOR_CHANGE_PWD",
     "This operation needs to close the encrypted block. Do you want to continue?"},
    {"IDS_STRING_BUSINESS_SUPPORT", "Sales Info"},
    {"IDS_STRING_CANCEL", "Cancel (&C)"},
    {"IDS_STRING_CHANGE_SIZE", "Volume Adjust"},
    {"IDS_STRING_CHGPWD_FORM_CONFIRM_PWD", "Confirm new password:"},
    {"IDS_STRING_CHGPWD_FORM_NEW_PWD", "Enter new password:"},
    {"IDS_STRING_CHGPWD_FORM_OLD_PWD", "Enter old password:"},
    {"IDS_STRING_CONFIRM", "Confirm"},
    {"IDS_STRING_CONFIRM_TILE", "Are you sure?"},
    {"IDS_STRING_CREATE_ENCRYPT_AREA_SUCCESS",
     "Created successfully. Please restart this software!"},
    {"IDS_STRING_CREATE_PART_ERROR",
     "Creating encrypted block failed. Please unplug, plug in and retry!"},
    {"IDS_STRING_CURRENT_ENCRYPT_DRIVER", "Encrypted drive letter:"},
    {"IDS_STRING_CURRENT_USB_DRIVER", "Current USB stick:"},
    {"IDS_STRING_DELETE_ENCRYPT_AREA_WARNING",
     "Data in it will be lost. Please backup your important data before continue."},
    {"IDS_STRING_DELETE_ENCRYPT_SUCCESS", "Deleting encrypted block successful."},
    {"IDS_STRING_DRIVER_INIT_ERROR",
     "System error. Cannot initialize the driver. Please reboot the computer or close your "
     "anti-virus software and run this program again!"},
    {"IDS_STRING_ERROR_READ_CFG", "Reading configuration file error. Software exists."},
    {"IDS_STRING_ERROR_TITLE", "Error"},
    {"IDS_STRING_FILE_IN_USE", "Some file is being used. Do you still want to exit?"},
    {"IDS_STRING_FORDISK_ERROR",
     "Formatting partition error! Please manually format this device in My Computer!"},
    {"IDS_STRING_FORMAT_CONFIRM_WARNING",
     "This step creates an encrtypted block, and needs to format the USB stick. All data on this "
     "USB stick will be erased (please backup your important data in advance). Do you want to "
     "continue?"},
    {"IDS_STRING_FORMAT_FAIL", "Setting encrypted block failed, reason:"},
    {"IDS_STRING_FORMAT_SUCCESS", "Setting encrypted block successful."},
    {"IDS_STRING_IDC_STATIC_SHARE_AREA", "Shared Block"},
    {"IDS_STRING_INFORMATION_TILE", "Info"},
    {"IDS_STRING_INPUT_PWD", "Please enter password"},
    {"IDS_STRING_LANGAGE_CHANGE_WARNING",
     "Note: Some character update will take effect after program restarts!"},
    {"IDS_STRING_MISS_HELPFILE", "Help file is missing."},
    {"IDS_STRING_MODIFY_PASWORD", "Modify Password"},
    {"IDS_STRING_MORE", "More (&M)"},
    {"IDS_STRING_NO", "No (&N)"},
    {"IDS_STRING_NOT_AUTHORIZED",
     "You are not authorised to open this USB stick: the system refused access to it (its "
     "password prompt was cancelled, or its policy does not allow it). Nothing was changed."},
    {"IDS_STRING_NOT_FIND_U_DISK", "USB stick not found. Please insert a USB stick and retry!"},
    {"IDS_STRING_OK", "OK (&O)"},
    {"IDS_STRING_OPEN_ERR_DELETE_OR_CREATE",
     "Other error. Please select \"Yes\" to create a new one, or select \"No\" to delete current."},
    {"IDS_STRING_OP_CANCEL", "Operation is canceled."},
    {"IDS_STRING_PART_READ_ONLY", "Encrypted Block is open as read-only"},
    {"IDS_STRING_PASSWORD_TIP",
     "Tip: Password is recommended to be longer than 6 digits, and shall have upper case, lower "
     "case and digits."},
    {"IDS_STRING_PASSWORD_TOO_SHORT",
     "Password is too short. Please enter a password not less than 6 characters for safety "
     "reasons. Do you want to continue?"},
    {"IDS_STRING_PROTECT_AREA_NOT_EXIST_CREATE_NEW",
     "Did not find encrypted block. Do you want to create one now?"},
    {"IDS_STRING_PROTECT_SIZE", "Encrypted Block (MB):"},
    {"IDS_STRING_PROTECT_SIZE_TITLE", "Setting encrypted block size"},
    {"IDS_STRING_PWD", "Password:"},
    {"IDS_STRING_PWD_EMPTY", "Password cannot be empty!"},
    {"IDS_STRING_PWD_ERROR", "Password error!"},
    {"IDS_STRING_PWD_ERROR_OR_CREATE_PROTECT_AREA",
     "Password error. Please select \"Yes\" to enter the password again, or select \"No\" to "
     "create a new one.\nWarning: Recreating encrypted block will delete old encrypted block, and "
     "all data on the USB stick will be formatted!"},
    {"IDS_STRING_QUIT_CONFIRM", "Are you sure to exit?"},
    {"IDS_STRING_REMINDER", "Password Hint:"},
    {"IDS_STRING_REPARE_SUCCESS",
     "Restore successful. Password hint may not be restored, in this case we recommend changing "
     "password and its hint. Please restart this software!"},
    {"IDS_STRING_REPLUG_TO_USE",
     "This device needs unplug and plug in. Please unplug and plug in the USB stick (mobile hard "
     "disk), and run this software again!"},
    {"IDS_STRING_SAVE_OPTIONS_FAIL", "Saving configuration failed."},
    {"IDS_STRING_SHAREED_VIOLATION", "Access violation. Please unplug and plug in, and retry!"},
    {"IDS_STRING_SHOUL_MORE_THAN_ZERO", "Please enter a positive integer!"},
    {"IDS_STRING_TOTAL_FREE_SIZE", "Total Size (MB):"},
    {"IDS_STRING_YES", "Yes (&Y)"},
    {"IDS_STRIN_FORMAT_TYPE", "Encrypted block system format"},
    {"IDS_STRING_SYSTEM_NOT_SUPPORT",
     "Sorry, this software only support Windows 2000, Window XP, Server 2003 , Vista and windows "
     "7. Other systems are not supported."},
    {"IDR_MENU_MAIN_0", "File (&F)"},
    {"IDR_MENU_MAIN_1", "System(&S)"},
    {"IDR_MENU_MAIN_2", "Block Control(&C)"},
    {"IDR_MENU_MAIN_3", "Help (&H)"},
};

// Keys whose English text is fixed only in its opening words.
const std::map<std::string, std::string> kQuotedEnglishOpenings = {
    {"IDS_STRING_CHANGE_PWD_COMMENT", "Tip: Password is recommended to be longer than 6 digits"},
    {"IDS_STRING_HARD_DISK_REPART_NOT_SUPPORT",
     "Mobile hard disk cannot be partitioned on this system."},
    {"IDS_STRING_IDC_STATIC_COMMENTS", "Tip: This operation is very slow. Please wait."},
};

// Keys whose English text is ours to write; the file must have them.
const std::set<std::string> kUnquotedEnglish = {
    "IDS_STRING_COPY_RIGHT",          "IDS_STRING_ENCRYPT_PART_LABLE",
    "IDS_STRING_VKT_RUN_NOTIFY_USER", "IDS_STRING_PRODUCT_NAME",
    "IDS_STRING_RIGHT_RESERVED_TEXT", "IDS_STRING_U_DISK_UNEXPERTED_REMOVE",
    "IDS_STRING_WEB_SITE_NAME",
};

// Keys the program asks for that the English file leaves to the built-in strings.
const std::set<std::string> kNotInEnglish = {
    "IDS_PANEL_STR_WELCOME",
    "IDS_STRING_ERROR_CAPTION",
    "IDS_STRING_INFORMATION_CAPTION",
    "IDS_STRING_PRODUCT_NAME_BASIC",
    "IDS_STRING_SHARE_SIZE",
    "IDS_STRING_SOFT_AREADY_RUN",
    "IDS_STRING_WARNING",
};

const std::map<int, std::string> kEnglishCommands = {
    {106, "Minimize to tray /Restore"},
    {32771, "Exit"},
    {32772, "About"},
    {32785, "Minimize to tray /Restore"},
    {32787, "Help"},
    {32854, "Modify encrypted block password"},
    {32855, "System Configuration (&O)"},
    {32857, "Encrypted Block Format (&O)"},
    {32859, "Delete Encrypted Block (&O)"},
    {32869, "Homepage"},
};

const std::map<int, std::string> kEnglishTooltips = {
    {32771, "Click to exit"},
    {32788, "Software Homepage"},
    {32789, "Software Login"},
    {32791, "Modify Login Password"},
};

TEST_F(EmbeddedFilesTest, ExtractionWritesEachFileUnderItsNameByteForByte) {
    const std::vector<std::string> expected = {"English.lng.xml", "Sample Chinese.lng.xml",
                                               "Spanish.lng.xml", "Tradition Chinese.lng.xml"};
    EXPECT_EQ(ListDirectory(m_env.LanguageDirectory()), expected);
    for (const EmbeddedLanguageFile& file : EmbeddedLanguageFiles()) {
        const std::string written = test::ReadFile(m_env.LanguageDirectory() + "/" + file.fileName);
        EXPECT_TRUE(
            std::equal(written.begin(), written.end(), file.bytes.begin(), file.bytes.end(),
                       [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; }))
            << file.fileName;
    }
}

TEST_F(EmbeddedFilesTest, EachFileParsesAndNamesItsLanguage) {
    struct Expected {
        int resourceId;
        std::string fileName;
        uint16_t langId;
        std::string name;
    };
    const Expected table[] = {
        {335, "Sample Chinese.lng.xml", 2052, "简体中文"},
        {336, "English.lng.xml", 1033, "English (United States)"},
        {337, "Tradition Chinese.lng.xml", 1028, "繁體中文"},
        {472, "Spanish.lng.xml", 1034, "Español"},
    };
    ASSERT_EQ(EmbeddedLanguageFiles().size(), std::size(table));
    for (size_t i = 0; i < std::size(table); ++i) {
        const EmbeddedLanguageFile& file = EmbeddedLanguageFiles()[i];
        EXPECT_EQ(file.resourceId, table[i].resourceId);
        EXPECT_EQ(file.fileName, table[i].fileName);
        const ParsedFile parsed = Parse(file.fileName);
        EXPECT_EQ(parsed.langId, table[i].langId) << file.fileName;
        EXPECT_EQ(parsed.name, W(table[i].name)) << file.fileName;
    }
}

TEST_F(EmbeddedFilesTest, EnglishHasTheRequiredKeysCommandsAndTooltips) {
    const ParsedFile english = Parse("English.lng.xml");
    EXPECT_EQ(english.texts.keyed.size(), 103u);
    EXPECT_EQ(Keys(english.texts.commands), kCommandIds);
    EXPECT_EQ(Keys(english.texts.tooltips), kTooltipIds);
    for (const auto& [key, text] : kQuotedEnglish) {
        const auto found = english.texts.keyed.find(W(key));
        ASSERT_NE(found, english.texts.keyed.end()) << key;
        EXPECT_EQ(WideToUtf8(found->second), text) << key;
    }
    for (const auto& [key, opening] : kQuotedEnglishOpenings) {
        const auto found = english.texts.keyed.find(W(key));
        ASSERT_NE(found, english.texts.keyed.end()) << key;
        EXPECT_TRUE(WideToUtf8(found->second).starts_with(opening)) << key;
        EXPECT_GT(found->second.size(), W(opening).size()) << key;
    }
    for (const std::string& key : kUnquotedEnglish) {
        EXPECT_TRUE(english.texts.keyed.contains(W(key))) << key;
    }
    for (const std::string& key : kNotInEnglish) {
        EXPECT_FALSE(english.texts.keyed.contains(W(key))) << key;
    }
    for (const auto& [id, text] : kEnglishCommands) {
        EXPECT_EQ(WideToUtf8(english.texts.commands.at(id)), text) << id;
    }
    for (const auto& [id, text] : kEnglishTooltips) {
        EXPECT_EQ(WideToUtf8(english.texts.tooltips.at(id)), text) << id;
    }
}

TEST_F(EmbeddedFilesTest, OtherLanguagesHaveTheEnglishKeysWithTheirOwnDifferences) {
    const ParsedFile english = Parse("English.lng.xml");
    std::set<std::wstring> expected = Keys(english.texts.keyed);
    expected.erase(L"IDS_STRING_MODIFY_PASWORD");
    expected.insert(L"IDS_STRING_SHARE_SIZE");
    expected.insert(L"IDS_STRING_SOFT_AREADY_RUN");
    for (const char* name :
         {"Sample Chinese.lng.xml", "Tradition Chinese.lng.xml", "Spanish.lng.xml"}) {
        const ParsedFile parsed = Parse(name);
        EXPECT_EQ(Keys(parsed.texts.keyed), expected) << name;
        EXPECT_EQ(Keys(parsed.texts.commands), kCommandIds) << name;
        EXPECT_EQ(Keys(parsed.texts.tooltips), kTooltipIds) << name;
        // A translation, not a copy: the menu captions differ from the English ones.
        EXPECT_NE(parsed.texts.keyed.at(L"IDR_MENU_MAIN_0"), L"File (&F)") << name;
    }
}

TEST_F(EmbeddedFilesTest, EveryTextIsFilledAndTheDriveLabelFitsElevenCharacters) {
    for (const EmbeddedLanguageFile& file : EmbeddedLanguageFiles()) {
        const ParsedFile parsed = Parse(file.fileName);
        for (const auto* table : {&parsed.texts.commands, &parsed.texts.tooltips}) {
            for (const auto& [id, text] : *table) {
                EXPECT_FALSE(text.empty()) << file.fileName << " " << id;
            }
        }
        for (const auto& [key, text] : parsed.texts.keyed) {
            EXPECT_FALSE(text.empty()) << file.fileName << " " << WideToUtf8(key);
            EXPECT_EQ(text.find(L'\uFFFD'), std::wstring::npos) << WideToUtf8(key);
        }
        const std::wstring label = parsed.texts.keyed.at(L"IDS_STRING_ENCRYPT_PART_LABLE");
        EXPECT_LE(label.size(), 11u) << file.fileName;
        EXPECT_NE(parsed.texts.keyed.at(L"IDS_STRING_PRODUCT_NAME").find(L"Quvo"),
                  std::wstring::npos)
            << file.fileName;
    }
}

// The built-in strings serve when no file is loaded, so they must say what the English file
// says, except where the built-in string has a text of its own.
TEST_F(EmbeddedFilesTest, BuiltInStringsMatchTheEnglishFile) {
    const ParsedFile english = Parse("English.lng.xml");
    for (const auto& [key, id, sameAsEnglishFile] : test::kMessageKeys) {
        if (sameAsEnglishFile) {
            EXPECT_EQ(LoadBuiltInString(id), english.texts.keyed.at(W(key))) << key << " " << id;
        }
    }
}

}  // namespace
}  // namespace quvo
