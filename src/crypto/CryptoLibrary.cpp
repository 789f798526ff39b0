#include "crypto/CryptoLibrary.h"

#include <gcrypt.h>

namespace quvo {

namespace {

// The cipher handles live in the library's locked pool. A context holds at most three ciphers,
// each with a handle per worker lane (three) that carries both XTS keys: about 3 KiB for AES
// or Serpent, 18 KiB for Twofish, so some 70 KiB for a three-cipher context. The service runs
// at most 14 transfers at once and keeps 16 idle contexts in all: this leaves room for both,
// and for the keys and passwords held meanwhile. Within the usual 8 MiB a user may lock.
constexpr unsigned kSecureMemoryBytes = 4 * 1024 * 1024;

bool InitialiseOnce() {
    // Another part of the process may have set the library up already.
    if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
        return true;
    }
    if (gcry_check_version(GCRYPT_VERSION) == nullptr) {
        return false;
    }
    // Without the right to lock memory the pool still works, unlocked; the library would print
    // a warning to the terminal for that, which the user cannot act on.
    gcry_control(GCRYCTL_DISABLE_SECMEM_WARN);
    if (gcry_control(GCRYCTL_INIT_SECMEM, kSecureMemoryBytes, 0) != 0) {
        return false;
    }
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
}

}  // namespace

bool InitCryptoLibrary() {
    // A function-local static is initialised once, thread-safely.
    static const bool initialised = InitialiseOnce();
    return initialised;
}

}  // namespace quvo
