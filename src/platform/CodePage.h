#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Text in the ANSI code pages of the program's languages, as the Windows program writes it
// where the system expects bytes (volume labels): converted exactly or not at all.
namespace quvo {

// Windows code page numbers.
constexpr uint32_t CODE_PAGE_GBK = 936;   // Simplified Chinese
constexpr uint32_t CODE_PAGE_BIG5 = 950;  // Traditional Chinese
constexpr uint32_t CODE_PAGE_WESTERN = 1252;

// The bytes of `text` in `codePage`. False with errno EILSEQ when a character has no form in
// that code page (nothing is replaced, transliterated or dropped) or the text is not valid
// UTF-16, EINVAL for a code page this program does not know.
bool Utf16ToCodePage(std::u16string_view text, uint32_t codePage, std::string& bytes);

}  // namespace quvo
