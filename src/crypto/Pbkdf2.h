#pragma once

#include <cstddef>
#include <cstdint>

namespace quvo {

// PBKDF2 (RFC 2898) with HMAC over the PRF's hash. False when the library refuses.
bool DerivePbkdf2(int prf, const uint8_t* password, size_t passwordLength, const uint8_t* salt,
                  size_t saltLength, uint32_t iterations, uint8_t* output, size_t outputLength);

// The PBKDF2 output block T_index (index from 1) alone: PRF-digest-size bytes into `block`.
// Blocks do not depend on each other, so a long output can be derived on several threads.
// The running values live in locked memory. False when the library refuses.
bool DerivePbkdf2Block(int prf, const uint8_t* password, size_t passwordLength, const uint8_t* salt,
                       size_t saltLength, uint32_t iterations, uint32_t index, uint8_t* block);

}  // namespace quvo
