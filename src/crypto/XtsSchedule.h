#pragma once

#include <gcrypt.h>

#include <cstddef>
#include <cstdint>

// Internal to the crypto module: the library's XTS cipher handles behind the opaque
// XtsSchedule of VolumeCryptoContext.h.
namespace quvo {

// A handle serves one thread at a time, and a large buffer is split between the caller and the
// slice worker's helpers, so each cipher keeps one handle per lane, all keyed alike. Lane 0 is
// the calling thread's.
constexpr int XTS_LANES = 3;

struct XtsSchedule {
    int cipher;
    gcry_cipher_hd_t lanes[XTS_LANES];  // in the library's locked memory
};

// Opens the handles of one cipher, not yet keyed; nullptr on failure. Release with
// CloseXtsSchedule.
XtsSchedule* OpenXtsSchedule(int cipherId);
// Closes the handles (the library wipes them) and frees the schedule. Null is ignored.
void CloseXtsSchedule(XtsSchedule* schedule);
// Keys every lane with the data key followed by the tweak key, `keySize` bytes each.
bool KeyXtsSchedule(XtsSchedule& schedule, const uint8_t* primaryKey, const uint8_t* secondaryKey,
                    size_t keySize);

// One XTS layer over `length` bytes (a multiple of 16) in 512-byte data units numbered from
// `firstUnit`, from `in` into `out`; `in` is either `out` or does not overlap it. A final
// partial unit is processed like a whole one.
void XtsCrypt(gcry_cipher_hd_t handle, uint8_t* out, const uint8_t* in, size_t length,
              uint64_t firstUnit, bool encrypt);

}  // namespace quvo
