// The dialogs' secret texts: contents, the UTF-8 copy the engine calls take, and that a wipe
// leaves zeros where the characters were.
#include "dialogs/SecretText.h"

#include <gtest/gtest.h>

#include "platform/UnicodeText.h"

namespace quvo {
namespace {

TEST(SecretTextTest, Utf8CopyAgreesWithTheLanguageLayersConversion) {
    const std::wstring cases[] = {
        L"",
        L"plain ascii",
        L"ñandú",
        L"密码不能为空",
        L"\U0001F511 key",
        std::wstring(1, static_cast<wchar_t>(0xD800)) + L"lone surrogate",
        std::wstring(1, static_cast<wchar_t>(0x110000)),
    };
    for (const std::wstring& text : cases) {
        SecretText secret;
        secret.Assign(text);
        EXPECT_EQ(secret.View(), text);
        EXPECT_EQ(SecretUtf8(secret.View()).str(), WideToUtf8(text));
    }
}

TEST(SecretTextTest, GrowingAndClearingKeepNothing) {
    SecretText secret;
    secret.Assign(L"short");
    const std::wstring longer(1000, L'x');  // beyond the reserved room: a new buffer
    secret.Assign(longer);
    EXPECT_EQ(secret.View(), longer);
    secret.Clear();
    EXPECT_TRUE(secret.empty());

    std::wstring plain = L"a password in an ordinary string";
    const wchar_t* data = plain.data();
    const size_t length = plain.size();
    WipeString(plain);
    EXPECT_TRUE(plain.empty());
    // Still the same buffer: clearing never gives it back.
    ASSERT_EQ(plain.data(), data);
    for (size_t i = 0; i < length; ++i) {
        EXPECT_EQ(data[i], L'\0') << i;
    }
}

}  // namespace
}  // namespace quvo
