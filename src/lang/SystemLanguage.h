#pragma once

#include <cstdint>
#include <string_view>

#include "platform/CodePageText.h"

// The system's default language as a Windows language identifier, from the POSIX locale.
namespace quvo {

// A locale name ("de_DE.UTF-8@euro", "pt_BR", "fr") mapped by table: the full language and
// territory first, then the language alone. "C", "POSIX", empty and unknown names give 1033.
uint16_t LangIdFromLocaleName(std::string_view name);
// The first of LC_ALL, LC_MESSAGES and LANG that is set and not empty, mapped as above.
uint16_t SystemDefaultLangId();

// The ANSI code page a Windows system of that language uses for text typed there: GBK for
// Simplified Chinese, Big5 for Traditional Chinese, Windows-1252 for every other language.
TextEncoding AnsiEncodingOf(uint16_t langId);
// The code page of SystemDefaultLangId().
TextEncoding SystemAnsiEncoding();
// AnsiEncodingOf as a Windows code page number (CODE_PAGE_*), as the label request carries it.
uint32_t AnsiCodePageOfLanguage(uint16_t langId);

}  // namespace quvo
