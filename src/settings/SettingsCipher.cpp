#include "settings/SettingsCipher.h"

#include <stdexcept>

#include "crypto/Rijndael.h"
#include "crypto/SecureBuffer.h"
#include "log/Log.h"
#include "platform/UnicodeText.h"

namespace quvo {
namespace {

// The key data handed to the cipher: the Device ID in UTF-16LE, zero-filled to this length;
// the cipher takes its first 16 bytes.
constexpr size_t kKeyDataLength = 256;
constexpr int kKeyLength = 16;
constexpr int kBlockSize = 16;

bool Transform(const std::string& deviceId, const uint8_t* in, uint8_t* out, size_t length,
               bool encrypt) {
    SecureBuffer keyData(kKeyDataLength);
    if (!keyData.valid()) {
        return false;
    }
    const std::u16string text = Utf8ToUtf16(deviceId);
    for (size_t i = 0; i < text.size() && 2 * i + 1 < kKeyDataLength; ++i) {
        keyData.data()[2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
        keyData.data()[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
    }
    static constexpr uint8_t kZeroChain[kBlockSize] = {};
    try {
        CRijndael cipher;
        cipher.InitKey(keyData.data(), static_cast<int>(kKeyDataLength), kZeroChain, kKeyLength,
                       kBlockSize, CRijndael::ECB, CRijndael::ZEROES);
        keyData.wipe();
        if (encrypt) {
            cipher.EncryptBlocks(in, out, length);
        } else {
            cipher.DecryptBlocks(in, out, length);
        }
    } catch (const std::exception& error) {
        LogAt(LOG_ERROR, "Settings cipher error:%s", error.what());
        return false;
    }
    return true;
}

}  // namespace

bool SettingsEncrypt(const std::string& deviceId, const uint8_t* in, uint8_t* out, size_t length) {
    return Transform(deviceId, in, out, length, true);
}

bool SettingsDecrypt(const std::string& deviceId, const uint8_t* in, uint8_t* out, size_t length) {
    return Transform(deviceId, in, out, length, false);
}

}  // namespace quvo
