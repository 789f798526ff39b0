#pragma once

#include <cstddef>
#include <string>

class TiXmlDocument;

// Reading a language file from disk into a parsed document.
namespace quvo {

// Real language files are a few dozen kilobytes and three levels deep.
inline constexpr size_t kMaxLanguageFileBytes = 1024 * 1024;
inline constexpr size_t kMaxLanguageFileDepth = 32;

// Reads the regular file at `path` without following a link at its end, checks that it is
// small, well-formed UTF-8 without NUL bytes and not nested too deeply, and parses it
// (a leading byte-order mark is allowed). True when it parsed into a document with a root
// element; otherwise false with the reason, the parser's own error text where it has one.
bool ReadLanguageDocument(const std::string& path, TiXmlDocument& document, std::string& error);

// The one diagnostic for a language file that cannot be read or parsed, on standard error and
// in the log: standard output is the terminal front end's dialog channel.
void ReportLanguageFileError(const std::string& error);

}  // namespace quvo
