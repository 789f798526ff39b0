#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Text in the code pages of the Windows systems the program meets: what a text written there
// (a password, a label) is as bytes. Converted through iconv, never lossily: a character that
// a code page lacks makes the whole text unavailable in it, with no replacement, no
// transliteration and no best fit.
namespace quvo {

enum class TextEncoding {
    Windows1252,  // Western European: every language without its own entry
    Gbk,          // Simplified Chinese, code page 936
    Big5,         // Traditional Chinese, code page 950
    Utf8,
};

// A short name for the log ("Windows-1252", "GBK", "Big5", "UTF-8").
const char* EncodingName(TextEncoding encoding);

// Writes the UTF-8 text `utf8` in `encoding` to `out` and its byte count to `length`. False
// when the text is not valid UTF-8, a character has no form in the encoding, or the bytes
// would need more than `capacity`; nothing of the text is left in `out` then. Passwords pass
// through here: nothing is copied anywhere but `out`.
bool EncodeText(std::string_view utf8, TextEncoding encoding, uint8_t* out, size_t capacity,
                size_t& length);
// The same into a string; nullopt on failure.
std::optional<std::string> EncodeText(std::string_view utf8, TextEncoding encoding);

// Windows code page numbers, as requests of the service carry them.
constexpr uint32_t CODE_PAGE_GBK = 936;   // Simplified Chinese
constexpr uint32_t CODE_PAGE_BIG5 = 950;  // Traditional Chinese
constexpr uint32_t CODE_PAGE_WESTERN = 1252;
constexpr uint32_t CODE_PAGE_UTF8 = 65001;
uint32_t CodePageNumber(TextEncoding encoding);
// The bytes of `text` in `codePage` (one of the numbers above), by EncodeText. False with
// errno EILSEQ when a character has no form there, EINVAL for a code page not listed.
bool Utf16ToCodePage(std::u16string_view text, uint32_t codePage, std::string& bytes);

}  // namespace quvo
