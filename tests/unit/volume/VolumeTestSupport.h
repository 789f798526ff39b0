#pragma once

#include <cstring>
#include <string>

#include "crypto/Crc32.h"
#include "platform/ByteOrder.h"
#include "protocol/VolumePassword.h"

namespace quvo::test {

inline VolumePassword MakePassword(const std::string& text) {
    VolumePassword password{};
    password.Length = static_cast<uint32_t>(text.size());
    std::memcpy(password.Text, text.data(),
                text.size() < MAX_PASSWORD ? text.size() : MAX_PASSWORD);
    return password;
}

inline uint64_t ReadBE64(const uint8_t* p) {
    return ReadBigEndian<uint64_t>(p);
}

// Recomputes the CRC of bytes 64-251 of a decrypted header into bytes 252-255.
inline void WriteHeaderCrc(uint8_t* plainHeader) {
    WriteBigEndian<uint32_t>(plainHeader + 252, Crc32(plainHeader + 64, 252 - 64));
}

}  // namespace quvo::test
