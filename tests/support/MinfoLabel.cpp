/*
 * Runs minfo on an image, cuts the label out of its report and converts it to UTF-8. Every failure
 * on the way gives an empty string, which a caller cannot tell from a label of blanks.
 */
#include "MinfoLabel.h"

#include <iconv.h>
#include <sys/wait.h>

#include <cstdio>

namespace quvo::test {
namespace {

// minfo's whole report on `image`; false when it cannot run or fails.
bool RunMinfo(const std::string& image, std::string& output) {
    // The path goes through a shell, so it is put in single quotes, and a quote inside it closes,
    // escapes and reopens them: a'b becomes 'a'\''b'.
    std::string quoted = "'";
    for (const char c : image) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    quoted += "'";
    FILE* pipe = ::popen(("minfo -i " + quoted + " :: 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) {
        return false;
    }
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, got);
    }
    const int status = ::pclose(pipe);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::string MinfoLabel(const std::string& image, const char* codePage) {
    std::string output;
    if (!RunMinfo(image, output)) {
        return "";
    }
    const std::string key = "disk label=\"";
    const size_t start = output.find(key);
    // A missing key passes npos on, so the single check below covers both a missing key and a
    // missing closing quote.
    const size_t end = start == std::string::npos ? start : output.find('"', start + key.size());
    if (end == std::string::npos) {
        return "";
    }
    std::string raw = output.substr(start + key.size(), end - start - key.size());
    // For a label of blanks only, npos + 1 wraps to 0 and everything is erased.
    raw.erase(raw.find_last_not_of(' ') + 1);
    const iconv_t converter = ::iconv_open("UTF-8", codePage);
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return "";
    }
    // Four bytes per input byte leave room for the longest UTF-8 form of a character; the unused
    // rest is cut off after the conversion.
    std::string utf8(raw.size() * 4, '\0');
    char* in = raw.data();
    size_t inLeft = raw.size();
    char* out = utf8.data();
    size_t outLeft = utf8.size();
    const size_t result = ::iconv(converter, &in, &inLeft, &out, &outLeft);
    ::iconv_close(converter);
    utf8.resize(utf8.size() - outLeft);
    return result == static_cast<size_t>(-1) ? "" : utf8;
}

}  // namespace quvo::test
