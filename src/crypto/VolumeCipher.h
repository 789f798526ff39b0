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

// How the calls above share long work out through RunSlices, for callers that share out their
// own: slices of CIPHER_SLICE_BYTES, from a length of CIPHER_SHARE_FROM on. Handing work to the
// helper costs a few microseconds, a slice a few dozen.
constexpr size_t CIPHER_SLICE_BYTES = 128 * DATA_UNIT_SIZE;
constexpr size_t CIPHER_SHARE_FROM = 128 * 1024;

// `length` bytes of whole data units from `firstUnit` on, through every layer, on the cipher
// handles of `lane` as RunSlices numbers them: one call at a time per lane and context.
// Encrypting, `in` may be `out`.
void EncryptUnitsOnLane(const uint8_t* in, uint8_t* out, size_t length, uint64_t firstUnit,
                        VolumeCryptoContext& context, int lane);
void DecryptUnitsOnLane(uint8_t* buffer, size_t length, uint64_t firstUnit,
                        VolumeCryptoContext& context, int lane);

// One XTS layer; length a multiple of 16, a final partial unit is processed like a whole one.
void XtsEncrypt(uint8_t* buffer, size_t length, uint64_t firstUnit, XtsSchedule& schedule);
void XtsDecrypt(uint8_t* buffer, size_t length, uint64_t firstUnit, XtsSchedule& schedule);

}  // namespace quvo
