// The encrypted settings block in sector 2 and sector N - 2, checked against AES-128-ECB of
// OpenSSL with the key taken from the Device ID independently.
#include "settings/SettingsBlock.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "CiSkip.h"
#include "FaultyImage.h"
#include "RawWriteLog.h"
#include "StickTestSupport.h"
#include "disk/UsbDisk.h"
#include "settings/ConfigRecord.h"

namespace quvo {
namespace {

using Bytes = std::vector<uint8_t>;

// The first eight characters of the Device ID, each followed by a zero byte.
Bytes KeyOf(const std::string& deviceId) {
    Bytes key(16, 0);
    for (size_t i = 0; i < 8 && i < deviceId.size(); ++i) {
        key[2 * i] = static_cast<uint8_t>(deviceId[i]);
    }
    return key;
}

Bytes OpenSslEcb(bool encrypt, const Bytes& key, const Bytes& data) {
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    if (context == nullptr) {
        ADD_FAILURE() << "EVP_CIPHER_CTX_new failed";
        return {};
    }
    Bytes out(data.size() + 16);
    int length = 0;
    int tail = 0;
    EXPECT_EQ(EVP_CipherInit_ex(context, EVP_aes_128_ecb(), nullptr, key.data(), nullptr,
                                encrypt ? 1 : 0),
              1);
    EXPECT_EQ(EVP_CIPHER_CTX_set_padding(context, 0), 1);
    EXPECT_EQ(
        EVP_CipherUpdate(context, out.data(), &length, data.data(), static_cast<int>(data.size())),
        1);
    EXPECT_EQ(EVP_CipherFinal_ex(context, out.data() + length, &tail), 1);
    EVP_CIPHER_CTX_free(context);
    out.resize(static_cast<size_t>(length + tail));
    return out;
}

Bytes ConfigBytes() {
    Bytes bytes(sizeof g_config);
    std::memcpy(bytes.data(), &g_config, bytes.size());
    return bytes;
}

class SettingsBlockTest : public ::testing::Test {
  protected:
    static constexpr uint64_t kSize = 16 * test::kGiB;  // the backup lies beyond 4 GiB
    static constexpr uint64_t kBackupOffset = kSize - 1024;

    void SetUp() override {
        test::ForgetStickFacts();
        m_image = m_folder.Image("stick.img", kSize);
        ASSERT_TRUE(test::UseSticks(m_folder, {{m_image, "0123ABCD", false}}));
        m_letter = Disks().at(0).letter;
        g_usbSerial = GetUSBDiskSerial(m_letter);
        g_deviceId = MakeDeviceId(g_usbSerial);
        std::memset(&g_config, 0, sizeof g_config);
    }
    void TearDown() override {
        std::memset(&g_config, 0, sizeof g_config);
        test::ForgetStickFacts();
    }

    // A recognisable record with a hint and a read-only flag.
    static void FillConfig() {
        auto* raw = reinterpret_cast<uint8_t*>(&g_config);
        for (size_t i = 0; i < sizeof g_config; ++i) {
            raw[i] = static_cast<uint8_t>(i * 3 + 1);
        }
        SetConfigWord(g_config.readOnly, 1);
        SetPasswordHint(g_config, "生日和猫的名字");
    }

    // A block encrypted by OpenSSL: magic, `length`, `record`, zero padding.
    Bytes OracleBlock(uint32_t length, const Bytes& record) const {
        Bytes plain(176, 0);
        const uint8_t head[8] = {
            0x11, 0x33, 0x44, 0x78, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
            0,    0};
        std::memcpy(plain.data(), head, sizeof head);
        std::memcpy(plain.data() + 8, record.data(), record.size());
        Bytes block = OpenSslEcb(true, KeyOf(g_deviceId), plain);
        block.resize(512, 0);
        return block;
    }

    test::StickFolder m_folder;
    std::string m_image;
    char m_letter = 0;
};

TEST_F(SettingsBlockTest, SavedBlockIsTheDocumentedCiphertextInBothPlacesAndLoadsBack) {
    FillConfig();
    const Bytes saved = ConfigBytes();
    test::LogTail log;
    ASSERT_TRUE(SaveCfg(m_letter));

    const Bytes primary = test::ReadRange(m_image, 1024, 512);
    EXPECT_EQ(test::ReadRange(m_image, kBackupOffset, 512), primary);
    EXPECT_EQ(Bytes(primary.begin() + 176, primary.end()), Bytes(336, 0));
    const Bytes plain =
        OpenSslEcb(false, KeyOf(g_deviceId), Bytes(primary.begin(), primary.begin() + 176));
    EXPECT_EQ(Bytes(plain.begin(), plain.begin() + 8),
              (Bytes{0x11, 0x33, 0x44, 0x78, 160, 0, 0, 0}));
    EXPECT_EQ(Bytes(plain.begin() + 8, plain.begin() + 168), saved);
    EXPECT_EQ(Bytes(plain.begin() + 168, plain.end()), Bytes(8, 0));
    EXPECT_NE(log.Text().find("Enter function >>>>>>>:CVUDIdovoApp::SaveCfg"), std::string::npos);
    EXPECT_NE(log.Text().find("Exit function:<<<<<<<<CVUDIdovoApp::SaveCfg"), std::string::npos);

    std::memset(&g_config, 0xEE, sizeof g_config);
    ASSERT_TRUE(ReadCfg(m_letter));
    EXPECT_EQ(ConfigBytes(), saved);
    EXPECT_EQ(GetPasswordHint(g_config), "生日和猫的名字");
}

TEST_F(SettingsBlockTest, ABlockOfAnotherStickFailsOnBothCopies) {
    FillConfig();
    ASSERT_TRUE(SaveCfg(m_letter));
    g_deviceId = MakeDeviceId("9999ZZZZ");
    ASSERT_NE(g_deviceId.substr(0, 8), MakeDeviceId("0123ABCD").substr(0, 8));

    test::LogTail log;
    std::memset(&g_config, 0xEE, sizeof g_config);
    EXPECT_FALSE(ReadCfg(m_letter));
    EXPECT_EQ(ConfigBytes(), Bytes(160, 0));
    EXPECT_NE(log.Text().find("magic error"), std::string::npos);
}

// Sector 2 lost, wiped or worn past reading: the settings load from the backup and sector 2 is
// not rewritten from it; a save then writes what was loaded over the backup, not zeros.
TEST_F(SettingsBlockTest, ALostSector2LoadsFromTheBackupAndStaysAsItIs) {
    struct Case {
        const char* name;
        bool unreadable;  // else zeroed
    };
    for (const Case c : {Case{"zeroed", false}, Case{"unreadable", true}}) {
        SCOPED_TRACE(c.name);
        FillConfig();
        const Bytes saved = ConfigBytes();
        ASSERT_TRUE(SaveCfg(m_letter));
        const Bytes backup = test::ReadRange(m_image, kBackupOffset, 512);
        std::optional<test::FaultyImage> worn;
        char letter = m_letter;
        if (c.unreadable) {
            worn.emplace(m_image, m_folder.File("worn"), 1024, 1536);
            if (!worn->mounted()) {
                SKIP_OR_FAIL_UNDER_CI() << worn->why();
            }
            test::ForgetStickFacts();
            ASSERT_TRUE(test::UseSticks(m_folder, {{worn->path(), "0123ABCD", false}}));
            letter = Disks().at(0).letter;
            g_usbSerial = GetUSBDiskSerial(letter);
            g_deviceId = MakeDeviceId(g_usbSerial);
        } else {
            test::WriteRange(m_image, 1024, Bytes(512, 0));
        }
        const Bytes sector2 = test::ReadRange(m_image, 1024, 512);

        test::LogTail log;
        std::memset(&g_config, 0, sizeof g_config);
        ASSERT_TRUE(ReadCfg(letter));
        EXPECT_EQ(ConfigBytes(), saved);
        // A read that failed is the sector layer's to log, not a wrong magic.
        EXPECT_EQ(log.Text().find("magic error") != std::string::npos, !c.unreadable) << log.Text();
        EXPECT_EQ(test::ReadRange(m_image, 1024, 512), sector2);
        ASSERT_TRUE(SaveCfg(letter));
        EXPECT_EQ(test::ReadRange(m_image, kBackupOffset, 512), backup);

        // Both copies gone: nothing loads.
        test::WriteRange(m_image, 1024, Bytes(512, 0));
        test::WriteRange(m_image, kBackupOffset, Bytes(512, 0));
        EXPECT_FALSE(ReadCfg(letter));
        EXPECT_EQ(ConfigBytes(), Bytes(160, 0));
    }
}

TEST_F(SettingsBlockTest, TheLengthWordIsLimitedTo160AndShorterOnesLeaveZeros) {
    Bytes record(160);
    for (size_t i = 0; i < record.size(); ++i) {
        record[i] = static_cast<uint8_t>(0xC0 ^ i);
    }
    struct Case {
        uint32_t length;
        size_t loaded;
    };
    for (const Case c :
         {Case{500, 160}, Case{161, 160}, Case{160, 160}, Case{72, 72}, Case{0, 0}}) {
        SCOPED_TRACE(c.length);
        test::WriteRange(m_image, 1024, OracleBlock(c.length, record));
        std::memset(&g_config, 0xEE, sizeof g_config);
        ASSERT_TRUE(ReadCfg(m_letter));
        Bytes expected(160, 0);
        std::memcpy(expected.data(), record.data(), c.loaded);
        EXPECT_EQ(ConfigBytes(), expected);
    }
}

// Windows makes up an instance id for a serial with a comma or a control character, so such
// a stick is keyed there with the empty serial: the Device ID of the empty text, whose MD5 is
// the published d41d8cd9...
TEST_F(SettingsBlockTest, ASerialWindowsRefusesIsKeyedWithTheEmptySerial) {
    Bytes record(160);
    for (size_t i = 0; i < record.size(); ++i) {
        record[i] = static_cast<uint8_t>(0x5A ^ i);
    }
    for (const std::string serial : {"AB,CD",
                                     "AB\x01"
                                     "CD",
                                     "AB\tCD"}) {
        SCOPED_TRACE(serial);
        ASSERT_TRUE(test::UseSticks(m_folder, {{m_image, serial, false}}));
        g_usbSerial = GetUSBDiskSerial(Disks().at(0).letter);
        g_deviceId = MakeDeviceId(g_usbSerial);
        EXPECT_EQ(g_usbSerial, "");

        Bytes plain(176, 0);
        const uint8_t head[8] = {0x11, 0x33, 0x44, 0x78, 160, 0, 0, 0};
        std::memcpy(plain.data(), head, sizeof head);
        std::memcpy(plain.data() + 8, record.data(), record.size());
        Bytes block = OpenSslEcb(true, KeyOf("D41D8CD9"), plain);
        block.resize(512, 0);
        test::WriteRange(m_image, 1024, block);
        ASSERT_TRUE(ReadCfg(Disks().at(0).letter));
        EXPECT_EQ(ConfigBytes(), record);
        test::ForgetStickFacts();
    }
}

// The settings (the password hint among them) survive the program's end once SaveCfg says so.
TEST_F(SettingsBlockTest, BothCopiesAreSyncedBeforeTheSaveSucceedsAndAFailingSyncFailsIt) {
    {
        test::RawWriteLog log;
        ASSERT_TRUE(SaveCfg(m_letter));
        EXPECT_TRUE(log.EveryWriteSynced());
    }
    for (const size_t failing : {0u, 1u}) {  // sector 2, then the backup
        SCOPED_TRACE(failing);
        test::RawWriteLog log;
        log.FailSync(failing, EDQUOT);
        errno = 0;
        EXPECT_FALSE(SaveCfg(m_letter));
        EXPECT_EQ(errno, EDQUOT);
    }
}

TEST_F(SettingsBlockTest, NoStickNoSettings) {
    FillConfig();
    EXPECT_FALSE(SaveCfg(0));
    EXPECT_FALSE(ReadCfg(0));
    EXPECT_EQ(ConfigBytes(), Bytes(160, 0));
    EXPECT_EQ(test::NextData(m_image, 0), kSize);  // nothing written
}

}  // namespace
}  // namespace quvo
