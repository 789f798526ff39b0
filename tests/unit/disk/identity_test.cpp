// The stick's identity: the serial taken from an instance id, the Device ID and the volume
// password text, checked against MD5 computed by OpenSSL.
#include <gtest/gtest.h>
#include <iconv.h>
#include <openssl/evp.h>

#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "disk/PasswordTrials.h"
#include "disk/UsbDisk.h"

namespace quvo {
namespace {

// Gives the digest as 32 lower-case hex digits, the independent reference for the other tests.
// Callers that need upper case convert the result themselves.
std::string OpenSslMd5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr), 1);
    EXPECT_EQ(length, 16u);
    std::string hex;
    // Two digits and the terminating zero that snprintf writes.
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

// The C library's converter, called directly, for the bytes a Windows code page gives.
std::optional<std::string> IconvBytes(const std::string& utf8, const char* codePage) {
    // iconv_open takes the target encoding first, so this converts from UTF-8 into the code page.
    iconv_t converter = ::iconv_open(codePage, "UTF-8");
    EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1)) << codePage;
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    std::string input = utf8;
    // Sized generously, so that a failed conversion below points to the text and not to a full
    // buffer.
    std::string output(utf8.size() * 4 + 8, '\0');
    char* in = input.data();
    char* out = output.data();
    size_t inLeft = input.size();
    size_t outLeft = output.size();
    const size_t result = ::iconv(converter, &in, &inLeft, &out, &outLeft);
    ::iconv_close(converter);
    // iconv returns -1 at a character the code page cannot hold. Nothing is returned then, rather
    // than the bytes converted so far.
    if (result == static_cast<size_t>(-1) || inLeft != 0) {
        return std::nullopt;
    }
    // outLeft counts the bytes iconv did not fill, so this cuts the string to the converted text.
    output.resize(output.size() - outLeft);
    return output;
}

// Takes exactly Length bytes, so a wrong Length shows up in a comparison just as wrong text does.
std::string Text(const VolumePassword& password) {
    return std::string(reinterpret_cast<const char*>(password.Text), password.Length);
}

TEST(InstanceIdTest, SerialIsTheLastComponentBeforeItsLastAmpersand) {
    struct Case {
        const char* instanceId;
        const char* serial;
    };
    // The serial is what stands between the last backslash and the last ampersand after it. For
    // 7&1A2B3C&0 that would leave 7&1A2B3C, but a head that itself holds an ampersand counts as no
    // serial. A last component without an ampersand gives none either, even when ampersands occur
    // earlier in the id.
    const Case cases[] = {
        {"USBSTOR\\DISK&VEN_KORA&PROD_STICK\\0123ABCD&0", "0123ABCD"},
        {"USBSTOR\\DISK&VEN_KORA&PROD_STICK\\7&1A2B3C&0", ""},  // made up by the system
        {"USBSTOR\\DISK_WITHOUT_AMPERSAND\\0123ABCD", ""},
        {"", ""},
        {"0123ABCD&0", "0123ABCD"},  // no backslash: the whole head
        {"USBSTOR\\DISK&VEN_A&PROD_B\\&0", ""},
        {"USBSTOR\\DISK&VEN_A&PROD_B\\AA00000000012345&12", "AA00000000012345"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SerialFromInstanceId(c.instanceId), c.serial) << c.instanceId;
    }
}

TEST(DeviceIdTest, IsUpperCaseMd5OfTheSerialAndTheBuildSuffix) {
    for (const std::string serial : {"", "0123ABCD", "aa00000000012345", "序列号"}) {
        SCOPED_TRACE(serial);
        // The serial is hashed as given, so a lower-case serial is not folded first. Only the
        // finished text, digest and suffix together, is turned to upper case.
        std::string expected = OpenSslMd5Hex(serial) + QUVO_DEVICE_ID_SUFFIX;
        for (char& c : expected) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        const std::string id = MakeDeviceId(serial);
        // 32 hex digits of the digest leave six characters for the suffix.
        EXPECT_EQ(id.size(), 38u);
        EXPECT_EQ(id, expected);
    }
}

class VolumePasswordTest : public ::testing::Test {
  protected:
    // BuildVolumePassword takes the serial from this global, not from a parameter, so a value left
    // behind would reach later tests in the same process.
    void TearDown() override { g_usbSerial.clear(); }
};

TEST_F(VolumePasswordTest, DigestOfThePasswordThenAtMost32SerialCharacters) {
    // 40 characters: ten digits, 26 capitals and four small letters. Cut to 32 it ends at V, which
    // gives a Length of 32 + 32 = 64.
    const std::string serial40 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcd";
    struct Case {
        std::string serial;
        std::string password;
        size_t serialBytes;
    };
    const Case cases[] = {
        {"", "secret", 0},
        {"0123ABCD", "secret", 8},
        {serial40, "secret", 32},
        {serial40.substr(0, 32), "", 32},
        {"AB", "密码 with UTF-8", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial + " / " + c.password);
        g_usbSerial = c.serial;
        VolumePassword password;
        std::memset(&password, 0x5A, sizeof password);  // leftovers must not survive
        EXPECT_TRUE(BuildVolumePassword(password, c.password, TextEncoding::Utf8));

        EXPECT_EQ(password.Length, 32 + c.serialBytes);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(password.Text), 32),
                  OpenSslMd5Hex(c.password));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(password.Text) + 32, c.serialBytes),
                  c.serial.substr(0, c.serialBytes));
        // Everything behind Length has to be zero, not just a terminator; the 0x5A fill makes any
        // byte left unwritten visible.
        for (size_t i = 32 + c.serialBytes; i < sizeof password.Text; ++i) {
            EXPECT_EQ(password.Text[i], 0) << i;
        }
        // The OR is zero only if each of the three padding bytes is zero.
        EXPECT_EQ(password.Pad[0] | password.Pad[1] | password.Pad[2], 0);
    }
}

TEST_F(VolumePasswordTest, ANonAsciiSerialGivesAsManyBytesAsItHasCharacters) {
    // The count comes from characters but the copy is of bytes: six bytes hold just the first two
    // characters, three bytes each, and the third character and ABC are dropped. Changing this
    // would change the password text for such serials.
    g_usbSerial = "序列号ABC";  // 6 characters, 12 bytes
    VolumePassword password;
    EXPECT_TRUE(BuildVolumePassword(password, "x", TextEncoding::Utf8));
    EXPECT_EQ(password.Length, 32u + 6u);
    EXPECT_EQ(std::memcmp(password.Text + 32, g_usbSerial.data(), 6), 0);
    EXPECT_EQ(password.Text[38], 0);
}

constexpr char kChinese[] = "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAF\x86\xE7\xA0\x81";  // 中文密码
constexpr char kChineseTraditional[] = "\xE4\xB8\xAD\xE6\x96\x87";               // 中文
constexpr char kChineseAndKey[] = "\xE4\xB8\xAD\xE6\x96\x87\xF0\x9F\x94\x91";    // 中文🔑
constexpr char kGerman[] = "Gr\xC3\xBC\xC3\x9F";                                 // Grüße
constexpr char kEuro[] = "\xE2\x82\xAC";

TEST_F(VolumePasswordTest, TheDigestIsOfThePasswordInTheCodePageGiven) {
    struct Case {
        const char* typed;
        TextEncoding encoding;
        const char* iconvName;  // nullptr: the code page lacks a character
    };
    // Rows with a null name expect a refusal: Big5, for example, has no simplified 码, so kChinese
    // cannot be written in it.
    const Case cases[] = {
        {kChinese, TextEncoding::Gbk, "CP936"},
        {kChineseTraditional, TextEncoding::Big5, "CP950"},
        {kGerman, TextEncoding::Windows1252, "CP1252"},
        {kChineseAndKey, TextEncoding::Utf8, "UTF-8"},
        {kChineseAndKey, TextEncoding::Gbk, nullptr},
        {kChinese, TextEncoding::Big5, nullptr},
        {kChinese, TextEncoding::Windows1252, nullptr},
        {kGerman, TextEncoding::Gbk, nullptr},
    };
    g_usbSerial = "4C530001";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " in " + EncodingName(c.encoding));
        VolumePassword password;
        std::memset(&password, 0x5A, sizeof password);
        const bool built = BuildVolumePassword(password, c.typed, c.encoding);
        if (c.iconvName == nullptr) {
            // A refusal must also clear the whole structure, so no part of the 0x5A fill or of a
            // half-built password stays in it.
            EXPECT_FALSE(built);
            const VolumePassword zero{};
            EXPECT_EQ(std::memcmp(&password, &zero, sizeof password), 0);
            continue;
        }
        ASSERT_TRUE(built);
        const std::optional<std::string> bytes = IconvBytes(c.typed, c.iconvName);
        ASSERT_TRUE(bytes.has_value());
        if (c.encoding != TextEncoding::Utf8) {
            EXPECT_NE(*bytes, c.typed);  // the digest is not of the UTF-8 text
        }
        EXPECT_EQ(Text(password), OpenSslMd5Hex(*bytes) + "4C530001");
    }
}

TEST(PasswordEncodingTest, ANewPasswordUsesTheSystemCodePageWhenItHoldsTheText) {
    struct Case {
        const char* typed;
        TextEncoding system;
        TextEncoding expected;
    };
    // When the system code page lacks a character the choice falls to UTF-8, not to another code
    // page that would fit: kChinese under Big5 gives UTF-8 although GBK could hold it.
    const Case cases[] = {
        {kChinese, TextEncoding::Gbk, TextEncoding::Gbk},
        {kChineseAndKey, TextEncoding::Gbk, TextEncoding::Utf8},
        {kChinese, TextEncoding::Big5, TextEncoding::Utf8},
        {kChineseTraditional, TextEncoding::Big5, TextEncoding::Big5},
        {kChinese, TextEncoding::Windows1252, TextEncoding::Utf8},
        {kGerman, TextEncoding::Windows1252, TextEncoding::Windows1252},
        {"ascii", TextEncoding::Big5, TextEncoding::Big5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NewPasswordEncoding(c.typed, c.system), c.expected)
            << c.typed << " under " << EncodingName(c.system);
    }
}

// Trials in order: the system's code page, UTF-8, then the other code pages; those that lack
// a character or repeat an earlier trial's bytes are left out.
TEST(PasswordEncodingTest, AnOpenTriesEachEncodingThatGivesNewBytes) {
    using E = TextEncoding;
    struct Case {
        const char* typed;
        E system;
        std::vector<E> expected;
    };
    // Plain ASCII has the same bytes in every encoding here, so a single trial remains. kChinese
    // under 1252 loses 1252 and Big5, which lack characters, and keeps UTF-8, then GBK.
    const Case cases[] = {
        {"Quvo2026secret", E::Gbk, {E::Gbk}},
        {"Quvo2026secret", E::Windows1252, {E::Windows1252}},
        {kChinese, E::Gbk, {E::Gbk, E::Utf8}},
        {kChinese, E::Windows1252, {E::Utf8, E::Gbk}},
        {kChineseTraditional, E::Big5, {E::Big5, E::Utf8, E::Gbk}},
        {kChineseTraditional, E::Windows1252, {E::Utf8, E::Gbk, E::Big5}},
        {kChineseAndKey, E::Gbk, {E::Utf8}},
        {kGerman, E::Gbk, {E::Utf8, E::Windows1252}},
        // The euro sign is 0x80 in both 1252 and 936: one trial for both.
        {kEuro, E::Windows1252, {E::Windows1252, E::Utf8, E::Big5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " under " + EncodingName(c.system));
        const PasswordTrials trials(c.typed, c.system, {"AB12"});
        ASSERT_TRUE(trials.valid());
        std::vector<E> encodings;
        for (size_t i = 0; i < trials.size(); ++i) {
            encodings.push_back(trials.encoding(i));
            // With a single serial each trial stands for one encoding, so the list collected here
            // is the exact order of attempts.
            EXPECT_EQ(trials.serial(i), "AB12");
        }
        EXPECT_EQ(encodings, c.expected);
    }
}

TEST(PasswordEncodingTest, EachSerialGetsEveryEncodingInTurn) {
    const PasswordTrials trials(kChinese, TextEncoding::Gbk, {"ab12", "AB12"});
    ASSERT_TRUE(trials.valid());
    const struct {
        const char* iconvName;
        const char* serial;
    } expected[] = {{"CP936", "ab12"}, {"UTF-8", "ab12"}, {"CP936", "AB12"}, {"UTF-8", "AB12"}};
    // Has to stop the test on a mismatch, because the loop indexes expected by the trial number.
    ASSERT_EQ(trials.size(), std::size(expected));
    for (size_t i = 0; i < trials.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(trials.serial(i), expected[i].serial);
        const std::optional<std::string> bytes = IconvBytes(kChinese, expected[i].iconvName);
        ASSERT_TRUE(bytes.has_value());
        // The serial's case is kept in the password text, so ab12 and AB12 give different
        // passwords although the digest part is the same.
        EXPECT_EQ(Text(trials.password(i)), OpenSslMd5Hex(*bytes) + expected[i].serial);
    }
}

TEST(OpenSerialsTest, TheUpperCaseFormComesSecondWhenItDiffers) {
    using Serials = std::vector<std::string>;
    // The parentheses keep the macro from splitting its arguments at the comma inside the braces.
    // The serial as given comes first in the list.
    EXPECT_EQ(OpenSerials("abc0123x"), (Serials{"abc0123x", "ABC0123X"}));
    EXPECT_EQ(OpenSerials("Mixed-Case_1"), (Serials{"Mixed-Case_1", "MIXED-CASE_1"}));
    EXPECT_EQ(OpenSerials("ABC0123X"), (Serials{"ABC0123X"}));
    // An empty serial still yields one entry, not an empty list.
    EXPECT_EQ(OpenSerials(""), (Serials{""}));
}

}  // namespace
}  // namespace quvo
