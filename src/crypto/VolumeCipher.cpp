#include "crypto/VolumeCipher.h"

#include <algorithm>
#include <cassert>

#include "crypto/SecureBuffer.h"
#include "crypto/SliceWorker.h"
#include "crypto/XtsSchedule.h"

namespace quvo {

namespace {

static_assert(SLICE_LANES <= XTS_LANES, "every lane of the slice worker needs a handle");

// Every layer of the context's algorithm from `in` (which may be `out`) into `out`, on the
// handles of one lane: first cipher first when encrypting, last cipher first when decrypting.
void CryptLayers(VolumeCryptoContext& context, int lane, uint8_t* out, const uint8_t* in,
                 size_t length, uint64_t firstUnit, bool encrypt) {
    assert(lane >= 0 && lane < SLICE_LANES);
    int ciphers[MAX_CIPHERS_PER_ALGORITHM];
    const int count = AlgorithmCiphers(context.algorithm, ciphers);
    assert(count > 0 && "context not set up");
    if (count == 0) {
        // Never hand plaintext back to a caller that takes it for ciphertext.
        SecureWipe(out, length);
        return;
    }
    for (int i = 0; i < count; ++i) {
        const int layer = encrypt ? i : count - 1 - i;
        XtsCrypt(context.schedules[layer]->lanes[lane], out, i == 0 ? in : out, length, firstUnit,
                 encrypt);
    }
}

// A buffer shared out in slices. Data units are independent of each other, so each slice
// (whole units) runs through every layer on its own. With `source` set, each slice is
// encrypted from there into the buffer.
struct SharedWork {
    VolumeCryptoContext& context;
    uint8_t* buffer;
    const uint8_t* source;
    size_t length;
    uint64_t firstUnit;
    bool encrypt;
};

void CryptSlice(void* argument, size_t slice, int lane) {
    SharedWork& work = *static_cast<SharedWork*>(argument);
    const size_t offset = slice * CIPHER_SLICE_BYTES;
    uint8_t* bytes = work.buffer + offset;
    CryptLayers(work.context, lane, bytes, work.source != nullptr ? work.source + offset : bytes,
                std::min(CIPHER_SLICE_BYTES, work.length - offset),
                work.firstUnit + offset / DATA_UNIT_SIZE, work.encrypt);
}

void Run(SharedWork work) {
    if (work.length == 0) {
        return;
    }
    if (work.length < CIPHER_SHARE_FROM) {
        // All of it on the calling thread.
        CryptLayers(work.context, 0, work.buffer,
                    work.source != nullptr ? work.source : work.buffer, work.length, work.firstUnit,
                    work.encrypt);
        return;
    }
    RunSlices((work.length + CIPHER_SLICE_BYTES - 1) / CIPHER_SLICE_BYTES, CryptSlice, &work);
}

void Crypt(uint8_t* buffer, size_t length, uint64_t firstUnit, VolumeCryptoContext& context,
           bool encrypt) {
    Run(SharedWork{context, buffer, nullptr, length, firstUnit, encrypt});
}

}  // namespace

void EncryptArea(uint8_t* buffer, size_t length, VolumeCryptoContext& context) {
    Crypt(buffer, length, 0, context, true);
}

void DecryptArea(uint8_t* buffer, size_t length, VolumeCryptoContext& context) {
    Crypt(buffer, length, 0, context, false);
}

void EncryptUnits(uint8_t* buffer, uint64_t firstUnit, uint64_t unitCount,
                  VolumeCryptoContext& context) {
    Crypt(buffer, static_cast<size_t>(unitCount) * DATA_UNIT_SIZE, firstUnit, context, true);
}

void DecryptUnits(uint8_t* buffer, uint64_t firstUnit, uint64_t unitCount,
                  VolumeCryptoContext& context) {
    Crypt(buffer, static_cast<size_t>(unitCount) * DATA_UNIT_SIZE, firstUnit, context, false);
}

void EncryptUnitsFrom(const uint8_t* plain, uint8_t* buffer, uint64_t firstUnit, uint64_t unitCount,
                      VolumeCryptoContext& context) {
    Run(SharedWork{context, buffer, plain, static_cast<size_t>(unitCount) * DATA_UNIT_SIZE,
                   firstUnit, true});
}

void EncryptUnitsOnLane(const uint8_t* in, uint8_t* out, size_t length, uint64_t firstUnit,
                        VolumeCryptoContext& context, int lane) {
    CryptLayers(context, lane, out, in, length, firstUnit, true);
}

void DecryptUnitsOnLane(uint8_t* buffer, size_t length, uint64_t firstUnit,
                        VolumeCryptoContext& context, int lane) {
    CryptLayers(context, lane, buffer, buffer, length, firstUnit, false);
}

void XtsEncrypt(uint8_t* buffer, size_t length, uint64_t firstUnit, XtsSchedule& schedule) {
    XtsCrypt(schedule.lanes[0], buffer, buffer, length, firstUnit, true);
}

void XtsDecrypt(uint8_t* buffer, size_t length, uint64_t firstUnit, XtsSchedule& schedule) {
    XtsCrypt(schedule.lanes[0], buffer, buffer, length, firstUnit, false);
}

}  // namespace quvo
