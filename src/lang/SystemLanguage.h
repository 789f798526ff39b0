#pragma once

#include <cstdint>
#include <string_view>

// The system's default language as a Windows language identifier, from the POSIX locale.
namespace quvo {

// A locale name ("de_DE.UTF-8@euro", "pt_BR", "fr") mapped by table: the full language and
// territory first, then the language alone. "C", "POSIX", empty and unknown names give 1033.
uint16_t LangIdFromLocaleName(std::string_view name);
// The first of LC_ALL, LC_MESSAGES and LANG that is set and not empty, mapped as above.
uint16_t SystemDefaultLangId();

// The ANSI code page of a language (platform/CodePage.h): GBK for Simplified Chinese (2052
// and the other Simplified variants), Big5 for Traditional Chinese (1028, 3076, 5124), else
// Western (1252).
uint32_t AnsiCodePageOfLanguage(uint16_t langId);

}  // namespace quvo
