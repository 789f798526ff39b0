#include "service/UnitTransfers.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <new>

#include "crypto/SliceWorker.h"
#include "crypto/VolumeCipher.h"

namespace quvo {

namespace {

// A buffer shared out in the cipher's slices ("pieces" here). Only the calling thread
// transfers, in order: the helper never queues on the file's lock and spends all its time on
// the cipher, while the caller's transfers overlap the helper's cipher work.
struct PieceWork {
    VolumeCryptoContext& context;
    uint8_t* buffer;
    const uint8_t* source;  // encrypting: the plaintext, or null to encrypt in place
    size_t length;
    uint64_t firstUnit;
    UnitTransfer transfer;
    void* argument;
    size_t pieceBytes = CIPHER_SLICE_BYTES;
    size_t pieces = 1;
    std::atomic<int> error{0};                          // the first transfer's error
    std::atomic<size_t> arrived{0};                     // reading: the pieces read so far
    std::unique_ptr<std::atomic<bool>[]> encrypted {};  // writing: per piece, ready to go
    size_t written = 0;  // writing: the pieces written so far (caller only)
};

// Cuts the work into pieces: one when it is too short to share.
void CutIntoPieces(PieceWork& work) {
    if (work.length < CIPHER_SHARE_FROM) {
        work.pieceBytes = work.length;
    }
    work.pieces = (work.length + work.pieceBytes - 1) / work.pieceBytes;
}

void Fail(PieceWork& work, int error) {
    int none = 0;
    work.error.compare_exchange_strong(none, error);
}

// Transfers pieces [first, end).
int TransferPieces(PieceWork& work, size_t first, size_t end) {
    const size_t offset = first * work.pieceBytes;
    const size_t length = std::min(end * work.pieceBytes, work.length) - offset;
    return work.transfer(work.argument, work.buffer + offset,
                         work.firstUnit + offset / DATA_UNIT_SIZE, length);
}

// Reading, on the calling thread: reads every piece not read yet, in transfers that double in
// size, so that the helper can start on the first while the others are still coming.
void ReadRemainingPieces(PieceWork& work) {
    size_t chunk = 1;
    for (size_t piece = work.arrived.load(std::memory_order_relaxed); piece < work.pieces;) {
        const size_t end = std::min(work.pieces, piece + chunk);
        if (const int error = TransferPieces(work, piece, end); error != 0) {
            Fail(work, error);
            work.arrived.store(work.pieces, std::memory_order_release);  // nobody waits in vain
            return;
        }
        work.arrived.store(end, std::memory_order_release);
        piece = end;
        chunk *= 2;
    }
}

// The calling thread reads everything before it decrypts its first piece; the helper waits for
// each of its pieces to arrive.
void DecryptPiece(void* argument, size_t piece, int lane) {
    PieceWork& work = *static_cast<PieceWork*>(argument);
    if (lane == 0) {
        ReadRemainingPieces(work);
    } else {
        unsigned spins = 0;
        while (work.arrived.load(std::memory_order_acquire) <= piece) {
            SpinPause(spins);
        }
    }
    if (work.error != 0) {
        return;  // the request fails anyway
    }
    const size_t offset = piece * work.pieceBytes;
    DecryptUnitsOnLane(work.buffer + offset, std::min(work.pieceBytes, work.length - offset),
                       work.firstUnit + offset / DATA_UNIT_SIZE, work.context, lane);
}

// Writing, on the calling thread: writes the encrypted pieces that follow the last one written,
// in one transfer.
void WriteReadyPieces(PieceWork& work) {
    size_t end = work.written;
    while (end < work.pieces && work.encrypted[end].load(std::memory_order_acquire)) {
        ++end;
    }
    if (end == work.written || work.error != 0) {
        return;
    }
    if (const int error = TransferPieces(work, work.written, end); error != 0) {
        Fail(work, error);
        return;
    }
    work.written = end;
}

// Writing, on the calling thread once it has no piece left to encrypt: writes the helper's
// last pieces as they come.
void WriteLastPieces(void* argument) {
    PieceWork& work = *static_cast<PieceWork*>(argument);
    unsigned spins = 0;
    while (work.written < work.pieces && work.error == 0) {
        const size_t before = work.written;
        WriteReadyPieces(work);
        if (work.written == before) {
            SpinPause(spins);
        }
    }
}

void EncryptPiece(void* argument, size_t piece, int lane) {
    PieceWork& work = *static_cast<PieceWork*>(argument);
    if (work.error != 0) {
        return;  // the request fails anyway
    }
    const size_t offset = piece * work.pieceBytes;
    EncryptUnitsOnLane(work.source != nullptr ? work.source + offset : work.buffer + offset,
                       work.buffer + offset, std::min(work.pieceBytes, work.length - offset),
                       work.firstUnit + offset / DATA_UNIT_SIZE, work.context, lane);
    work.encrypted[piece].store(true, std::memory_order_release);
    if (lane == 0) {
        WriteReadyPieces(work);
    }
}

}  // namespace

int ReadAndDecryptUnits(uint8_t* buffer, uint64_t firstUnit, uint64_t unitCount,
                        VolumeCryptoContext& context, UnitTransfer read, void* argument) {
    PieceWork work{context,   buffer, nullptr, static_cast<size_t>(unitCount) * DATA_UNIT_SIZE,
                   firstUnit, read,   argument};
    if (work.length == 0) {
        return 0;
    }
    CutIntoPieces(work);
    if (work.pieces == 1) {
        DecryptPiece(&work, 0, 0);
    } else {
        RunSlices(work.pieces, DecryptPiece, &work);
    }
    return work.error;
}

int EncryptAndWriteUnits(const uint8_t* plain, uint8_t* buffer, uint64_t firstUnit,
                         uint64_t unitCount, VolumeCryptoContext& context, UnitTransfer write,
                         void* argument) {
    PieceWork work{context,   buffer, plain,   static_cast<size_t>(unitCount) * DATA_UNIT_SIZE,
                   firstUnit, write,  argument};
    if (work.length == 0) {
        return 0;
    }
    CutIntoPieces(work);
    work.encrypted.reset(new (std::nothrow) std::atomic<bool>[work.pieces]());
    if (work.encrypted == nullptr) {
        return ENOMEM;
    }
    if (work.pieces == 1) {
        EncryptPiece(&work, 0, 0);
    } else {
        RunSlices(work.pieces, EncryptPiece, &work, WriteLastPieces);
    }
    return work.error;
}

}  // namespace quvo
