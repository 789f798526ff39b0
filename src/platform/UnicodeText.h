#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Conversions between the encodings the program meets: UTF-8 (files, the terminal, the log),
// UTF-16 (the settings block, the control protocol) and wide text (UTF-32 here, what the
// program shows). Malformed input becomes U+FFFD, one for each malformed sequence; nothing
// fails.
namespace quvo {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. On failure
// `badOffset` (when given) is the offset of the first malformed sequence.
bool IsValidUtf8(std::string_view text, size_t* badOffset = nullptr);

std::u16string Utf8ToUtf16(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

std::wstring Utf8ToWide(std::string_view text);
// Surrogates and values above U+10FFFF become U+FFFD.
std::string WideToUtf8(std::wstring_view text);

}  // namespace quvo
