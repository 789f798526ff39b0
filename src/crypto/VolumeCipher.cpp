#include "crypto/VolumeCipher.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "crypto/SecureBuffer.h"
#include "crypto/SliceWorker.h"
#include "crypto/XtsSchedule.h"

namespace quvo {

namespace {

static_assert(SLICE_LANES <= XTS_LANES, "every lane of the slice worker needs a handle");

// From this size on sharing the work with the helper pays: handing it over costs a few
// microseconds, a slice a few dozen.
constexpr size_t kSplitThreshold = 128 * 1024;
// The buffer goes in slices of this size, so that when the second core is busy with other
// work the calling thread simply does more of the slices itself.
constexpr size_t kSliceBytes = 128 * DATA_UNIT_SIZE;

// Every layer of the context's algorithm from `in` (which may be `out`) into `out`, on the
// handles of one lane: first cipher first when encrypting, last cipher first when decrypting.
void CryptLayers(VolumeCryptoContext& context, int lane, uint8_t* out, const uint8_t* in,
                 size_t length, uint64_t firstUnit, bool encrypt) {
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
// encrypted from there into the buffer. With `io` set, the slices are read through it before
// they are decrypted, or written through it after they are encrypted. Only the calling thread
// transfers, in order: the helper never queues on the file's lock and spends all its time on
// the cipher, while the caller's transfers overlap the helper's cipher work.
struct SharedWork {
    VolumeCryptoContext& context;
    uint8_t* buffer;
    const uint8_t* source;
    size_t length;
    uint64_t firstUnit;
    bool encrypt;
    UnitTransfer io = nullptr;
    void* ioArgument = nullptr;
    size_t sliceBytes = kSliceBytes;
    size_t slices = 1;
    std::atomic<int> error{0};                          // the first transfer's error
    std::atomic<size_t> arrived{0};                     // decrypting: the slices read so far
    std::unique_ptr<std::atomic<bool>[]> encrypted {};  // encrypting: per slice, ready to write
    size_t written = 0;  // encrypting: the slices written so far (caller only)
};

void Fail(SharedWork& work, int error) {
    int none = 0;
    work.error.compare_exchange_strong(none, error);
}

// Transfers slices [first, end) through the work's io.
int Transfer(SharedWork& work, size_t first, size_t end) {
    const size_t offset = first * work.sliceBytes;
    const size_t length = std::min(end * work.sliceBytes, work.length) - offset;
    return work.io(work.ioArgument, work.buffer + offset, work.firstUnit + offset / DATA_UNIT_SIZE,
                   length);
}

// Decrypting, on the calling thread: reads every slice not read yet, one at a time, so that
// the helper can start on the first while the others are still coming.
void ReadAhead(SharedWork& work) {
    size_t chunk = 1;
    for (size_t slice = work.arrived.load(std::memory_order_relaxed); slice < work.slices;) {
        const size_t end = std::min(work.slices, slice + chunk);
        if (const int error = Transfer(work, slice, end); error != 0) {
            Fail(work, error);
            work.arrived.store(work.slices, std::memory_order_release);  // nobody waits in vain
            return;
        }
        work.arrived.store(end, std::memory_order_release);
        slice = end;
        chunk *= 2;
    }
}

// Encrypting, on the calling thread: writes the encrypted slices that follow the last one
// written, in one transfer.
void WriteReady(SharedWork& work) {
    size_t end = work.written;
    while (end < work.slices && work.encrypted[end].load(std::memory_order_acquire)) {
        ++end;
    }
    if (end == work.written || work.error != 0) {
        return;
    }
    if (const int error = Transfer(work, work.written, end); error != 0) {
        Fail(work, error);
        return;
    }
    work.written = end;
}

// Encrypting, on the calling thread once it has no slice left to take: writes the helper's
// last slices as they come.
void DrainWrites(void* argument) {
    SharedWork& work = *static_cast<SharedWork*>(argument);
    unsigned spins = 0;
    while (work.written < work.slices && work.error == 0) {
        const size_t before = work.written;
        WriteReady(work);
        if (work.written == before) {
            SpinPause(spins);
        }
    }
}

void CryptSlice(void* argument, size_t slice, int lane) {
    SharedWork& work = *static_cast<SharedWork*>(argument);
    const size_t offset = slice * work.sliceBytes;
    const size_t length = std::min(work.sliceBytes, work.length - offset);
    uint8_t* bytes = work.buffer + offset;
    if (work.io != nullptr && !work.encrypt) {
        if (lane == 0) {
            ReadAhead(work);
        } else {
            unsigned spins = 0;
            while (work.arrived.load(std::memory_order_acquire) <= slice) {
                SpinPause(spins);
            }
        }
    }
    if (work.error != 0) {
        return;  // the request fails anyway
    }
    CryptLayers(work.context, lane, bytes, work.source != nullptr ? work.source + offset : bytes,
                length, work.firstUnit + offset / DATA_UNIT_SIZE, work.encrypt);
    if (work.io != nullptr && work.encrypt) {
        work.encrypted[slice].store(true, std::memory_order_release);
        if (lane == 0) {
            WriteReady(work);
        }
    }
}

int Run(SharedWork& work) {
    if (work.length == 0) {
        return 0;
    }
    if (work.length < kSplitThreshold) {
        work.sliceBytes = work.length;  // one slice: all of it, on the calling thread
    }
    work.slices = (work.length + work.sliceBytes - 1) / work.sliceBytes;
    const bool writing = work.io != nullptr && work.encrypt;
    if (writing) {
        work.encrypted.reset(new (std::nothrow) std::atomic<bool>[work.slices]());
        if (work.encrypted == nullptr) {
            return ENOMEM;
        }
    }
    if (work.slices == 1) {
        CryptSlice(&work, 0, 0);
    } else {
        RunSlices(work.slices, CryptSlice, &work, writing ? DrainWrites : nullptr);
    }
    return work.error;
}

void Crypt(uint8_t* buffer, size_t length, uint64_t firstUnit, VolumeCryptoContext& context,
           bool encrypt) {
    SharedWork work{context, buffer, nullptr, length, firstUnit, encrypt};
    Run(work);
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
    SharedWork work{context,   buffer, plain, static_cast<size_t>(unitCount) * DATA_UNIT_SIZE,
                    firstUnit, true};
    Run(work);
}

int ReadAndDecryptUnits(uint8_t* buffer, uint64_t firstUnit, uint64_t unitCount,
                        VolumeCryptoContext& context, UnitTransfer read, void* argument) {
    SharedWork work{context,   buffer, nullptr, static_cast<size_t>(unitCount) * DATA_UNIT_SIZE,
                    firstUnit, false,  read,    argument};
    return Run(work);
}

int EncryptAndWriteUnits(const uint8_t* plain, uint8_t* buffer, uint64_t firstUnit,
                         uint64_t unitCount, VolumeCryptoContext& context, UnitTransfer write,
                         void* argument) {
    SharedWork work{context,   buffer, plain, static_cast<size_t>(unitCount) * DATA_UNIT_SIZE,
                    firstUnit, true,   write, argument};
    return Run(work);
}

void XtsEncrypt(uint8_t* buffer, size_t length, uint64_t firstUnit, XtsSchedule& schedule) {
    XtsCrypt(schedule.lanes[0], buffer, buffer, length, firstUnit, true);
}

void XtsDecrypt(uint8_t* buffer, size_t length, uint64_t firstUnit, XtsSchedule& schedule) {
    XtsCrypt(schedule.lanes[0], buffer, buffer, length, firstUnit, false);
}

}  // namespace quvo
