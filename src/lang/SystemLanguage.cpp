#include "lang/SystemLanguage.h"

#include <cstdlib>
#include <string>

#include "platform/CodePageText.h"

namespace quvo {
namespace {

constexpr uint16_t kEnglishUnitedStates = 1033;

struct LocaleLanguage {
    std::string_view name;
    uint16_t langId;
};

// Language and territory as locale names spell them, with the language alone meaning the
// language's main variant. Spanish of Spain is 1034 (not the modern-sort 3082), the
// identifier the Spanish language file and the language menu use.
constexpr LocaleLanguage kLocales[] = {
    {"ar", 1025},     {"ar_SA", 1025},  {"ar_EG", 3073}, {"be", 1059},    {"be_BY", 1059},
    {"bg", 1026},     {"bg_BG", 1026},  {"ca", 1027},    {"ca_ES", 1027}, {"cs", 1029},
    {"cs_CZ", 1029},  {"da", 1030},     {"da_DK", 1030}, {"de", 1031},    {"de_DE", 1031},
    {"de_CH", 2055},  {"de_AT", 3079},  {"de_LU", 4103}, {"de_LI", 5127}, {"el", 1032},
    {"el_GR", 1032},  {"en", 1033},     {"en_US", 1033}, {"en_GB", 2057}, {"en_AU", 3081},
    {"en_CA", 4105},  {"en_NZ", 5129},  {"en_IE", 6153}, {"en_ZA", 7177}, {"en_IN", 16393},
    {"es", 1034},     {"es_ES", 1034},  {"es_MX", 2058}, {"es_CO", 9226}, {"es_AR", 11274},
    {"es_CL", 13322}, {"es_US", 21514}, {"et", 1061},    {"et_EE", 1061}, {"fi", 1035},
    {"fi_FI", 1035},  {"fr", 1036},     {"fr_FR", 1036}, {"fr_BE", 2060}, {"fr_CA", 3084},
    {"fr_CH", 4108},  {"fr_LU", 5132},  {"he", 1037},    {"he_IL", 1037}, {"iw", 1037},
    {"iw_IL", 1037},  {"hr", 1050},     {"hr_HR", 1050}, {"hu", 1038},    {"hu_HU", 1038},
    {"id", 1057},     {"id_ID", 1057},  {"is", 1039},    {"is_IS", 1039}, {"it", 1040},
    {"it_IT", 1040},  {"it_CH", 2064},  {"ja", 1041},    {"ja_JP", 1041}, {"ko", 1042},
    {"ko_KR", 1042},  {"lt", 1063},     {"lt_LT", 1063}, {"lv", 1062},    {"lv_LV", 1062},
    {"nb", 1044},     {"nb_NO", 1044},  {"no", 1044},    {"no_NO", 1044}, {"nn", 2068},
    {"nn_NO", 2068},  {"nl", 1043},     {"nl_NL", 1043}, {"nl_BE", 2067}, {"pl", 1045},
    {"pl_PL", 1045},  {"pt", 1046},     {"pt_BR", 1046}, {"pt_PT", 2070}, {"ro", 1048},
    {"ro_RO", 1048},  {"ru", 1049},     {"ru_RU", 1049}, {"sk", 1051},    {"sk_SK", 1051},
    {"sl", 1060},     {"sl_SI", 1060},  {"sq", 1052},    {"sq_AL", 1052}, {"sv", 1053},
    {"sv_SE", 1053},  {"sv_FI", 2077},  {"th", 1054},    {"th_TH", 1054}, {"tr", 1055},
    {"tr_TR", 1055},  {"uk", 1058},     {"uk_UA", 1058}, {"vi", 1066},    {"vi_VN", 1066},
    {"zh", 2052},     {"zh_CN", 2052},  {"zh_TW", 1028}, {"zh_HK", 3076}, {"zh_SG", 4100},
    {"zh_MO", 5124},
};

uint16_t Find(std::string_view name) {
    for (const LocaleLanguage& entry : kLocales) {
        if (entry.name == name) {
            return entry.langId;
        }
    }
    return 0;
}

}  // namespace

uint16_t LangIdFromLocaleName(std::string_view name) {
    // language[_territory][.codeset][@modifier]
    name = name.substr(0, name.find_first_of(".@"));
    if (const uint16_t exact = Find(name); exact != 0) {
        return exact;
    }
    if (const uint16_t language = Find(name.substr(0, name.find('_'))); language != 0) {
        return language;
    }
    return kEnglishUnitedStates;
}

uint16_t SystemDefaultLangId() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') {
            return LangIdFromLocaleName(value);
        }
    }
    return kEnglishUnitedStates;
}

TextEncoding AnsiEncodingOf(uint16_t langId) {
    switch (langId) {
        case 2052:   // China
        case 4100:   // Singapore
        case 30724:  // Chinese, Simplified script
            return TextEncoding::Gbk;
        case 1028:   // Taiwan
        case 3076:   // Hong Kong
        case 5124:   // Macau
        case 31748:  // Chinese, Traditional script
            return TextEncoding::Big5;
        default:
            return TextEncoding::Windows1252;
    }
}

TextEncoding SystemAnsiEncoding() {
    return AnsiEncodingOf(SystemDefaultLangId());
}

uint32_t AnsiCodePageOfLanguage(uint16_t langId) {
    return CodePageNumber(AnsiEncodingOf(langId));
}

}  // namespace quvo
