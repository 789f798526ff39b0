#include <algorithm>
#include <cstring>

#include "crypto/MD5Checksum.h"
#include "crypto/SecureBuffer.h"
#include "disk/UsbDisk.h"
#include "log/Log.h"

namespace quvo {
namespace {

constexpr size_t kMaxSerialCharacters = 32;

size_t CharacterCount(const std::string& utf8) {
    return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

}  // namespace

bool BuildVolumePassword(VolumePassword& password, const std::string& typedPassword,
                         TextEncoding encoding, const std::string& serial) {
    SecureWipe(&password, sizeof password);

    // The typed bytes and their digest stay in locked memory, never in a string that may be
    // copied or paged out. No code page takes more bytes for a character than UTF-8.
    SecureBuffer typedBytes(typedPassword.size() + 1);
    SecureBuffer digest(CMD5Checksum::kHexDigits + 1);
    if (!typedBytes.valid() || !digest.valid()) {
        LogAt(LOG_ERROR, "No locked memory for the password digest");
        return false;
    }
    size_t length = 0;
    if (!EncodeText(typedPassword, encoding, typedBytes.data(), typedBytes.size(), length)) {
        return false;  // the code page lacks a character of the password
    }
    if (!CMD5Checksum::HexDigest(typedBytes.data(), length,
                                 reinterpret_cast<char*>(digest.data()))) {
        // An empty record rather than one made of the serial alone.
        LogAt(LOG_ERROR, "MD5 digest of the password failed");
        return false;
    }
    std::memcpy(password.Text, digest.data(), CMD5Checksum::kHexDigits);

    // The serial ties the volume to its stick: n bytes for a serial of n characters, at most
    // 32. For an ASCII serial, the usual case, that is the whole serial or its first 32.
    const size_t serialBytes = std::min(CharacterCount(serial), kMaxSerialCharacters);
    std::memcpy(password.Text + CMD5Checksum::kHexDigits, serial.data(), serialBytes);
    password.Length = static_cast<uint32_t>(CMD5Checksum::kHexDigits + serialBytes);
    return true;
}

bool BuildVolumePassword(VolumePassword& password, const std::string& typedPassword,
                         TextEncoding encoding) {
    return BuildVolumePassword(password, typedPassword, encoding, g_usbSerial);
}

}  // namespace quvo
