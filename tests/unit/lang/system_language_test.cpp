// The system's default language from the POSIX locale variables.
#include "lang/SystemLanguage.h"

#include <gtest/gtest.h>

#include "unit/platform/platform_test_support.h"

namespace quvo {
namespace {

using test::ScopedEnv;

TEST(SystemLanguageTest, LocaleNamesMapToLanguageIdentifiers) {
    struct Case {
        const char* locale;
        uint16_t langId;
    };
    const Case cases[] = {
        {"en_US.UTF-8", 1033},
        {"en_GB.UTF-8", 2057},
        {"de_DE.UTF-8", 1031},
        {"de_DE.UTF-8@euro", 1031},
        {"de_AT", 3079},
        {"zh_CN.UTF-8", 2052},
        {"zh_CN.GB18030", 2052},
        {"zh_TW.UTF-8", 1028},
        {"zh_HK.Big5-HKSCS", 3076},
        {"es_ES.UTF-8", 1034},
        {"es_MX.UTF-8", 2058},
        {"pt_BR.UTF-8", 1046},
        {"pt_PT.UTF-8", 2070},
        {"he_IL.UTF-8", 1037},
        {"ar_SA.UTF-8", 1025},
        {"ja_JP.eucJP", 1041},
        {"sr_RS@latin", 1033},  // no Serbian entry: the default
        {"fr_SN.UTF-8", 1036},  // territory unknown: the language's main variant
        {"es", 1034},
        {"zh", 2052},
        {"C", 1033},
        {"C.UTF-8", 1033},
        {"POSIX", 1033},
        {"", 1033},
        {"xx_YY", 1033},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LangIdFromLocaleName(c.locale), c.langId) << '"' << c.locale << '"';
    }
}

TEST(SystemLanguageTest, FirstSetVariableWinsInPosixOrder) {
    struct Case {
        std::optional<std::string> lcAll;
        std::optional<std::string> lcMessages;
        std::optional<std::string> lang;
        uint16_t langId;
    };
    const Case cases[] = {
        {"fr_FR.UTF-8", "de_DE.UTF-8", "es_ES.UTF-8", 1036},
        {std::nullopt, "de_DE.UTF-8", "es_ES.UTF-8", 1031},
        {"", "", "es_ES.UTF-8", 1034},  // empty counts as unset
        {std::nullopt, std::nullopt, "zh_TW.UTF-8", 1028},
        {std::nullopt, std::nullopt, std::nullopt, 1033},
    };
    for (const Case& c : cases) {
        ScopedEnv all("LC_ALL", c.lcAll);
        ScopedEnv messages("LC_MESSAGES", c.lcMessages);
        ScopedEnv lang("LANG", c.lang);
        EXPECT_EQ(SystemDefaultLangId(), c.langId)
            << c.lcAll.value_or("-") << " " << c.lcMessages.value_or("-") << " "
            << c.lang.value_or("-");
    }
}

// What a password typed on a system of that language becomes: the Chinese locales use their
// own code pages, everything else Windows-1252.
TEST(SystemLanguageTest, EachLocaleTypesInItsAnsiCodePage) {
    struct Case {
        const char* lang;
        TextEncoding encoding;
    };
    const Case cases[] = {
        {"zh_CN.UTF-8", TextEncoding::Gbk},
        {"zh_SG.UTF-8", TextEncoding::Gbk},
        {"zh", TextEncoding::Gbk},
        {"zh_TW.UTF-8", TextEncoding::Big5},
        {"zh_HK.Big5-HKSCS", TextEncoding::Big5},
        {"zh_MO", TextEncoding::Big5},
        {"C", TextEncoding::Windows1252},
        {"de_DE.UTF-8", TextEncoding::Windows1252},
        {"ru_RU.UTF-8", TextEncoding::Windows1252},
        {"ja_JP.eucJP", TextEncoding::Windows1252},
    };
    ScopedEnv all("LC_ALL", std::nullopt);
    ScopedEnv messages("LC_MESSAGES", std::nullopt);
    for (const Case& c : cases) {
        ScopedEnv lang("LANG", c.lang);
        EXPECT_EQ(SystemAnsiEncoding(), c.encoding) << c.lang;
    }
}

}  // namespace
}  // namespace quvo

namespace quvo {
namespace {

// Labels are written in the ANSI code page of the program's language.
TEST(SystemLanguageTest, LanguagesMapToTheirAnsiCodePage) {
    const struct {
        uint16_t langId;
        uint32_t codePage;
    } cases[] = {
        {2052, 936}, {4100, 936},  {1028, 950},  {3076, 950},
        {5124, 950}, {1033, 1252}, {1034, 1252}, {1031, 1252},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AnsiCodePageOfLanguage(c.langId), c.codePage) << c.langId;
    }
}

}  // namespace
}  // namespace quvo
