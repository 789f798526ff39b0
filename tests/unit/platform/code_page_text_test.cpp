// Text in the Windows code pages: the bytes the published code page tables give, and no
// text at all where a code page lacks a character.
#include "platform/CodePageText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quvo {
namespace {

using E = TextEncoding;

TEST(CodePageTextTest, TextBecomesTheCodePagesBytesOrNothing) {
    struct Case {
        const char* name;
        std::string utf8;
        E encoding;
        std::optional<std::string> bytes;  // nullopt: not available in that code page
    };
    const Case cases[] = {
        {"ASCII is ASCII everywhere", "Pass word 1!", E::Gbk, "Pass word 1!"},
        {"ASCII in Big5", "Pass word 1!", E::Big5, "Pass word 1!"},
        {"empty", "", E::Windows1252, ""},
        {"Latin in 1252", "Gr\xC3\xBC\xC3\x9F", E::Windows1252, "Gr\xFC\xDF"},
        {"euro in 1252", "\xE2\x82\xAC", E::Windows1252, "\x80"},
        {"euro in 936", "\xE2\x82\xAC", E::Gbk, "\x80"},
        {"euro in 950", "\xE2\x82\xAC", E::Big5, "\xA3\xE1"},
        // 中文密码
        {"Chinese in 936", "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAF\x86\xE7\xA0\x81", E::Gbk,
         "\xD6\xD0\xCE\xC4\xC3\xDC\xC2\xEB"},
        // 中文 is in Big5 as well; the simplified 码 is not
        {"Chinese in 950", "\xE4\xB8\xAD\xE6\x96\x87", E::Big5, "\xA4\xA4\xA4\xE5"},
        {"simplified form in 950", "\xE7\xA0\x81", E::Big5, std::nullopt},
        {"Chinese in 1252", "\xE4\xB8\xAD", E::Windows1252, std::nullopt},
        {"sharp s in 936", "Gr\xC3\xBC\xC3\x9F", E::Gbk, std::nullopt},
        {"Hangul in 936", "\xED\x95\x9C", E::Gbk, std::nullopt},
        {"a key symbol in 936", "\xE4\xB8\xAD\xF0\x9F\x94\x91", E::Gbk, std::nullopt},
        {"a key symbol in UTF-8", "\xE4\xB8\xAD\xF0\x9F\x94\x91", E::Utf8,
         "\xE4\xB8\xAD\xF0\x9F\x94\x91"},
        {"malformed UTF-8", "ab\xC3", E::Windows1252, std::nullopt},
        {"malformed UTF-8 kept as UTF-8", "ab\xC3", E::Utf8, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EncodeText(c.utf8, c.encoding), c.bytes);
    }
}

TEST(CodePageTextTest, AFailedConversionLeavesNothingInTheBuffer) {
    struct Case {
        const char* name;
        std::string utf8;
        E encoding;
        size_t capacity;
    };
    const Case cases[] = {
        // 中文 then Hangul: the first two characters convert before the third stops it
        {"character missing", "\xE4\xB8\xAD\xE6\x96\x87\xED\x95\x9C", E::Gbk, 16},
        {"no room", "\xE4\xB8\xAD\xE6\x96\x87", E::Gbk, 3},
        {"no room for UTF-8", "abcdef", E::Utf8, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t buffer[16] = {};
        size_t length = 99;
        EXPECT_FALSE(EncodeText(c.utf8, c.encoding, buffer, c.capacity, length));
        EXPECT_EQ(length, 0u);
        for (const uint8_t byte : buffer) {
            EXPECT_EQ(byte, 0);
        }
    }
    uint8_t exact[4] = {};
    size_t length = 0;
    EXPECT_TRUE(EncodeText("\xE4\xB8\xAD\xE6\x96\x87", E::Gbk, exact, sizeof exact, length));
    EXPECT_EQ(length, 4u);
}

}  // namespace
}  // namespace quvo
