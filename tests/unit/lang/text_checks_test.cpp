// The checks a language file passes before the parser sees it, and the UTF-8 conversions.
#include <gtest/gtest.h>

#include <string>

#include "lang/MarkupDepth.h"
#include "platform/UnicodeText.h"

namespace quvo {
namespace {

TEST(WideTextTest, Utf8ValidationFindsTheFirstBadByte) {
    struct Case {
        std::string text;
        bool valid;
        size_t badOffset;
    };
    const Case cases[] = {
        {"", true, 0},
        {"plain ASCII", true, 0},
        {"\xE7\xB9\x81\xE9\xAB\x94 Espa\xC3\xB1ol", true, 0},  // 繁體 Español
        {"\xF0\x9F\x98\x80", true, 0},                         // U+1F600, four bytes
        {"\xF4\x8F\xBF\xBF", true, 0},                         // U+10FFFF, the last one
        {"ab\xC3", false, 2},                                  // cut short
        {"ab\xC3\x28", false, 2},                              // no continuation byte
        {"\x80", false, 0},                                    // a lone continuation byte
        {"x\xC0\xAF", false, 1},                               // overlong '/'
        {"\xE0\x80\xAF", false, 0},                            // overlong, three bytes
        {"\xED\xA0\x80", false, 0},                            // surrogate U+D800
        {"\xF4\x90\x80\x80", false, 0},                        // above U+10FFFF
        {"\xFF", false, 0},
    };
    for (const Case& c : cases) {
        size_t bad = 999;
        EXPECT_EQ(IsValidUtf8(c.text, &bad), c.valid) << testing::PrintToString(c.text);
        if (!c.valid) {
            EXPECT_EQ(bad, c.badOffset) << testing::PrintToString(c.text);
        }
    }
}

TEST(WideTextTest, ConversionsRoundTripAndReplaceWhatTheyCannotCarry) {
    const std::string text = "\xE7\xAE\x80\xE4\xBD\x93 \xF0\x9F\x98\x80 \xC3\xB1";  // 简体 😀 ñ
    const std::wstring wide = Utf8ToWide(text);
    EXPECT_EQ(wide, (std::wstring{0x7B80, 0x4F53, L' ', 0x1F600, L' ', 0xF1}));
    EXPECT_EQ(WideToUtf8(wide), text);
    EXPECT_EQ(Utf8ToWide("a\xFF"
                         "b"),
              (std::wstring{L'a', 0xFFFD, L'b'}));
    EXPECT_EQ(WideToUtf8(std::wstring{L'a', static_cast<wchar_t>(0xD800), L'b'}),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(WideToUtf8(std::wstring{static_cast<wchar_t>(0x110000)}), "\xEF\xBF\xBD");
}

TEST(MarkupDepthTest, CountsElementsOnly) {
    struct Case {
        std::string text;
        size_t depth;
    };
    const Case cases[] = {
        {"", 0},
        {"no markup", 0},
        {"<a/>", 0},
        {"<a></a>", 1},
        {"<?xml version=\"1.0\"?><a><b><c/></b></a>", 2},
        {"<a><b></b><b><c></c></b></a>", 3},
        {"<a x='>' y=\"/>\"><b>", 2},      // '>' inside quoted values
        {"<a><!-- <b><c><d> --></a>", 1},  // comments do not nest
        {"<a><![CDATA[<b><c>]]></a>", 1},  // nor does CDATA
        {"<!DOCTYPE x><a>", 1},
        {"</a></a><b>", 1},  // stray end tags do not go below 0
        {"<a><b", 1},        // an unfinished tag does not count
        {std::string(10000, 'x') + "<a>" + "<b>", 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MaxElementDepth(c.text), c.depth) << c.text.substr(0, 60);
    }
    std::string deep;
    for (int i = 0; i < 100000; ++i) {
        deep += "<a>";
    }
    EXPECT_EQ(MaxElementDepth(deep), 100000u);
}

}  // namespace
}  // namespace quvo
