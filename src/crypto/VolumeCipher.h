#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/VolumeCryptoContext.h"

// Encryption of volume data in XTS data units of 512 bytes (IEEE 1619), through every cipher
// of the context's algorithm: first cipher first when encrypting, last first when decrypting.
namespace quvo {

// A buffer whose first byte starts data unit 0; length a multiple of 16 (a header's 448
// encrypted bytes are 28 blocks of unit 0).
void EncryptArea(uint8_t* buffer, size_t length, VolumeCryptoContext& context);
void DecryptArea(uint8_t* buffer, size_t length, VolumeCryptoContext& context);

// Whole data units numbered from `firstUnit` (the absolute sector number on the disk).
void EncryptUnits(uint8_t* buffer, uint64_t firstUnit, uint64_t unitCount,
                  VolumeCryptoContext& context);
void DecryptUnits(uint8_t* buffer, uint64_t firstUnit, uint64_t unitCount,
                  VolumeCryptoContext& context);
// EncryptUnits from `plain` into `buffer`, which do not overlap; `plain` is left as it is.
void EncryptUnitsFrom(const uint8_t* plain, uint8_t* buffer, uint64_t firstUnit, uint64_t unitCount,
                      VolumeCryptoContext& context);

// Moves `length` bytes of data units from `firstUnit` on between `bytes` and the storage: 0 or
// an errno value. Called on the calling thread only, for consecutive pieces in order.
using UnitTransfer = int (*)(void* argument, uint8_t* bytes, uint64_t firstUnit, size_t length);

// Fills `buffer` through `read`, piece by piece, decrypting each piece after it arrives: the
// reading of one piece overlaps the decryption of another. 0 or the first error of `read`;
// the buffer's contents are undefined then.
int ReadAndDecryptUnits(uint8_t* buffer, uint64_t firstUnit, uint64_t unitCount,
                        VolumeCryptoContext& context, UnitTransfer read, void* argument);
// Encrypts `plain` (or `buffer` in place when `plain` is null) into `buffer` piece by piece and
// hands the encrypted pieces to `write` as they are ready, in order. 0, the first error of
// `write`, or ENOMEM.
int EncryptAndWriteUnits(const uint8_t* plain, uint8_t* buffer, uint64_t firstUnit,
                         uint64_t unitCount, VolumeCryptoContext& context, UnitTransfer write,
                         void* argument);

// One XTS layer; length a multiple of 16, a final partial unit is processed like a whole one.
void XtsEncrypt(uint8_t* buffer, size_t length, uint64_t firstUnit, XtsSchedule& schedule);
void XtsDecrypt(uint8_t* buffer, size_t length, uint64_t firstUnit, XtsSchedule& schedule);

}  // namespace quvo
