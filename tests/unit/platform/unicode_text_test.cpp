#include "platform/UnicodeText.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

namespace quvo {
namespace {

// The C library's converter as the independent answer for well-formed text.
std::u16string IconvUtf16(const std::string& text) {
    iconv_t converter = ::iconv_open("UTF-16LE", "UTF-8");
    std::string input = text;
    std::vector<char> output(text.size() * 4 + 4);
    char* in = input.data();
    char* out = output.data();
    size_t inLeft = input.size();
    size_t outLeft = output.size();
    ::iconv(converter, &in, &inLeft, &out, &outLeft);
    ::iconv_close(converter);
    std::u16string result;
    for (char* p = output.data(); p < out; p += 2) {
        result +=
            static_cast<char16_t>(static_cast<uint8_t>(p[0]) | (static_cast<uint8_t>(p[1]) << 8));
    }
    return result;
}

TEST(UnicodeTextTest, WellFormedTextConvertsEveryWay) {
    const std::string texts[] = {"",
                                 "\\Device\\Harddisk1\\Partition0",
                                 "Gr\xC3\xBC\xC3\x9F",
                                 "\xE2\x82\xAC 5",
                                 "\xF0\x9F\x94\x91 key",
                                 "\xE4\xB8\xAD\xE6\x96\x87"};
    for (const std::string& text : texts) {
        const std::u16string utf16 = Utf8ToUtf16(text);
        EXPECT_EQ(utf16, IconvUtf16(text)) << text;
        EXPECT_EQ(Utf16ToUtf8(utf16), text);
        EXPECT_TRUE(IsValidUtf8(text));
        EXPECT_EQ(WideToUtf8(Utf8ToWide(text)), text);
    }
}

// One U+FFFD per malformed sequence, whichever form the text takes.
TEST(UnicodeTextTest, MalformedTextBecomesReplacementCharacters) {
    const struct {
        std::string utf8;
        std::u16string utf16;
        std::wstring wide;
    } cases[] = {
        {"a\x80z", u"a\uFFFDz", L"a\uFFFDz"},            // lone continuation byte
        {"\xC0\x80", u"\uFFFD", L"\uFFFD"},              // overlong zero
        {"\xE2\x82", u"\uFFFD", L"\uFFFD"},              // cut short
        {"\xE2\x82z", u"\uFFFDz", L"\uFFFDz"},           // cut short by a character
        {"\xED\xA0\x80", u"\uFFFD", L"\uFFFD"},          // a surrogate written as UTF-8
        {"\xF4\x90\x80\x80", u"\uFFFD", L"\uFFFD"},      // beyond U+10FFFF
        {"\xFF\xFE", u"\uFFFD\uFFFD", L"\uFFFD\uFFFD"},  // bytes that start nothing
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.utf8);
        EXPECT_EQ(Utf8ToUtf16(test.utf8), test.utf16);
        EXPECT_EQ(Utf8ToWide(test.utf8), test.wide);
        EXPECT_FALSE(IsValidUtf8(test.utf8));
    }
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
    EXPECT_EQ(WideToUtf8(std::wstring(1, wchar_t(0xDFFF)) + L"x"), "\xEF\xBF\xBDx");
    EXPECT_EQ(WideToUtf8(std::wstring(1, wchar_t(0x110000))), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace quvo
