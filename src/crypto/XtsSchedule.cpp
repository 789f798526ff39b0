#include "crypto/XtsSchedule.h"

#include <algorithm>
#include <cassert>
#include <new>

#include "crypto/GcryptAlgorithms.h"
#include "crypto/SecureBuffer.h"
#include "crypto/VolumeAlgorithms.h"

namespace quvo {

XtsSchedule* OpenXtsSchedule(int cipherId) {
    const int algo = GcryptCipher(cipherId);
    if (algo == 0) {
        return nullptr;
    }
    // The schedule itself holds only handles; the keys live inside them, in locked memory.
    auto* schedule = new (std::nothrow) XtsSchedule{cipherId, {}};
    if (schedule == nullptr) {
        return nullptr;
    }
    for (gcry_cipher_hd_t& lane : schedule->lanes) {
        if (gcry_cipher_open(&lane, algo, GCRY_CIPHER_MODE_XTS, GCRY_CIPHER_SECURE) != 0) {
            lane = nullptr;
            CloseXtsSchedule(schedule);
            return nullptr;
        }
    }
    return schedule;
}

void CloseXtsSchedule(XtsSchedule* schedule) {
    if (schedule == nullptr) {
        return;
    }
    for (gcry_cipher_hd_t& lane : schedule->lanes) {
        if (lane != nullptr) {
            gcry_cipher_close(lane);
            lane = nullptr;
        }
    }
    delete schedule;
}

bool KeyXtsSchedule(XtsSchedule& schedule, const uint8_t* primaryKey, const uint8_t* secondaryKey,
                    size_t keySize) {
    // The library takes both XTS keys in one call; join them in locked memory, which the library
    // wipes when it is freed.
    auto* joined = static_cast<uint8_t*>(gcry_malloc_secure(2 * keySize));
    if (joined == nullptr) {
        return false;
    }
    std::copy_n(primaryKey, keySize, joined);
    std::copy_n(secondaryKey, keySize, joined + keySize);
    bool keyed = true;
    for (gcry_cipher_hd_t lane : schedule.lanes) {
        keyed = keyed && lane != nullptr && gcry_cipher_setkey(lane, joined, 2 * keySize) == 0;
    }
    SecureWipe(joined, 2 * keySize);
    gcry_free(joined);
    return keyed;
}

void XtsCrypt(gcry_cipher_hd_t handle, uint8_t* out, const uint8_t* in, size_t length,
              uint64_t firstUnit, bool encrypt) {
    assert(length % CIPHER_BLOCK_SIZE == 0 && "XTS without ciphertext stealing");
    // Bytes 0-7: the unit number, little-endian; bytes 8-15 zero. The library counts the data
    // unit up by one after each call, so the tweak is set once for the whole run.
    uint8_t tweak[CIPHER_BLOCK_SIZE] = {};
    for (size_t i = 0; i < sizeof(uint64_t); ++i) {
        tweak[i] = static_cast<uint8_t>(firstUnit >> (8 * i));
    }
    gcry_error_t error = gcry_cipher_setiv(handle, tweak, sizeof(tweak));
    for (size_t offset = 0; error == 0 && offset < length; offset += DATA_UNIT_SIZE) {
        const size_t size = std::min(DATA_UNIT_SIZE, length - offset);
        // A null input asks the library to work in place.
        const uint8_t* from = in == out ? nullptr : in + offset;
        const size_t fromSize = from == nullptr ? 0 : size;
        error = encrypt ? gcry_cipher_encrypt(handle, out + offset, size, from, fromSize)
                        : gcry_cipher_decrypt(handle, out + offset, size, from, fromSize);
    }
    if (error != 0) {
        // Only a schedule that was never keyed gets here. Whatever happens in release builds,
        // plaintext must not go back to a caller that would write it out as ciphertext.
        assert(false && "XTS layer on a schedule that is not set up");
        SecureWipe(out, length);
    }
}

}  // namespace quvo
