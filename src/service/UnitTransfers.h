#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/VolumeCryptoContext.h"

// A drive's data units moved between memory and the device with the cipher work overlapping
// the transfers: the calling thread transfers, in order, while the cipher helper works on the
// pieces already there.
namespace quvo {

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

}  // namespace quvo
