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

}  // namespace quvo
