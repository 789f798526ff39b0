#include "crypto/Pbkdf2.h"

#include <gcrypt.h>

#include <cstring>

#include "crypto/CryptoLibrary.h"
#include "crypto/GcryptAlgorithms.h"

namespace quvo {

bool DerivePbkdf2(int prf, const uint8_t* password, size_t passwordLength, const uint8_t* salt,
                  size_t saltLength, uint32_t iterations, uint8_t* output, size_t outputLength) {
    const int hash = GcryptHash(prf);
    if (hash == 0 || !InitCryptoLibrary()) {
        return false;
    }
    // The library takes its working buffers and hash contexts from its locked pool, which it
    // wipes on release, only when the passphrase lies in that pool; otherwise they come from
    // the ordinary heap and keep the last derived block after they are freed. The copy also
    // gives the library a passphrase pointer when the password is empty.
    auto* key = static_cast<uint8_t*>(gcry_malloc_secure(passwordLength > 0 ? passwordLength : 1));
    if (key == nullptr) {
        return false;
    }
    if (passwordLength > 0) {
        std::memcpy(key, password, passwordLength);
    }
    const bool derived = gcry_kdf_derive(key, passwordLength, GCRY_KDF_PBKDF2, hash, salt,
                                         saltLength, iterations, outputLength, output) == 0;
    explicit_bzero(key, passwordLength);
    gcry_free(key);
    return derived;
}

bool DerivePbkdf2Block(int prf, const uint8_t* password, size_t passwordLength, const uint8_t* salt,
                       size_t saltLength, uint32_t iterations, uint32_t index, uint8_t* block) {
    const int hash = GcryptHash(prf);
    if (hash == 0 || iterations == 0 || index == 0 || !InitCryptoLibrary()) {
        return false;
    }
    // The handle is not in the locked pool: the library allocates and frees a digest-sized
    // buffer in the handle's pool at every HMAC finish, and the locked pool has one lock, so
    // two threads deriving at once spent their time waiting for each other. The handle's
    // keyed contexts are wiped by the library when it is closed; the running values (U and
    // their sum) stay in locked memory here.
    gcry_md_hd_t hmac = nullptr;
    if (gcry_md_open(&hmac, hash, GCRY_MD_FLAG_HMAC) != 0) {
        return false;
    }
    const size_t digestLength = gcry_md_get_algo_dlen(hash);
    // U_j, the running XOR of the U's, and the salt's block number live in locked memory.
    auto* work = static_cast<uint8_t*>(gcry_malloc_secure(2 * digestLength));
    bool ok = work != nullptr && gcry_md_setkey(hmac, password, passwordLength) == 0;
    if (ok) {
        uint8_t* u = work;
        uint8_t* sum = work + digestLength;
        const uint8_t number[4] = {static_cast<uint8_t>(index >> 24),
                                   static_cast<uint8_t>(index >> 16),
                                   static_cast<uint8_t>(index >> 8), static_cast<uint8_t>(index)};
        gcry_md_write(hmac, salt, saltLength);
        gcry_md_write(hmac, number, sizeof number);
        std::memcpy(u, gcry_md_read(hmac, hash), digestLength);
        std::memcpy(sum, u, digestLength);
        for (uint32_t j = 1; j < iterations; ++j) {
            gcry_md_reset(hmac);  // keeps the key
            gcry_md_write(hmac, u, digestLength);
            std::memcpy(u, gcry_md_read(hmac, hash), digestLength);
            for (size_t k = 0; k < digestLength; ++k) {
                sum[k] ^= u[k];
            }
        }
        std::memcpy(block, sum, digestLength);
    }
    if (work != nullptr) {
        explicit_bzero(work, 2 * digestLength);
        gcry_free(work);
    }
    gcry_md_close(hmac);
    return ok;
}

}  // namespace quvo
