#include <cerrno>
#include <cstring>
#include <vector>

#include "crypto/SecureBuffer.h"
#include "crypto/VolumeCipher.h"
#include "log/Log.h"
#include "platform/RawDevice.h"
#include "pool/RandomPool.h"
#include "volume/VolumeHeader.h"

namespace quvo {
namespace {

// Keys the context with a throwaway key and fresh secondary bytes, then writes one reserved
// area encrypted under them.
int FillOne(int fd, VolumeCryptoContext& context, std::vector<uint8_t>& buffer, uint64_t offset) {
    if (const int status = MakeReservedArea(context, buffer.data()); status != VS_OK) {
        return status;
    }
    if (!WriteAllAt(fd, buffer.data(), buffer.size(), offset)) {
        LogAt(LOG_ERROR, "Write reserved header area error:%d", errno);
        return VS_SYSTEM_ERROR;
    }
    return VS_OK;
}

}  // namespace

int MakeReservedArea(VolumeCryptoContext& context, uint8_t* area) {
    SecureBuffer throwaway(AlgorithmKeySize(context.algorithm));
    if (!throwaway.valid()) {
        return VS_NO_MEMORY;
    }
    if (!PoolGetBytes(throwaway.data(), throwaway.size(), false) ||
        !PoolGetBytes(context.secondaryKey, SECONDARY_KEY_SIZE, false)) {
        return VS_BAD_PARAMETER;
    }
    const int status = InitAlgorithmKeys(context.algorithm, throwaway.data(), context);
    if (status != VS_OK) {
        return status;
    }
    if (!InitModeKeys(context)) {
        return VS_MODE_SETUP;
    }
    EncryptArea(area, HEADER_RESERVED_SIZE, context);
    return VS_OK;
}

int FillReservedHeaderArea(int fd, VolumeCryptoContext& context, uint64_t dataAreaSize,
                           bool primaryOnly, bool backupOnly, uint64_t headerOffset) {
    SecureBuffer savedSecondary(SECONDARY_KEY_SIZE);
    if (!savedSecondary.valid()) {
        return VS_NO_MEMORY;
    }
    std::memcpy(savedSecondary.data(), context.secondaryKey, SECONDARY_KEY_SIZE);
    const int algorithm = context.algorithm;
    const int mode = context.mode;

    // Its contents do not matter once encrypted under a key nobody keeps; zeroed for
    // reproducible runs under memory checkers.
    std::vector<uint8_t> buffer(HEADER_RESERVED_SIZE, 0);
    int status = VS_OK;
    if (!backupOnly) {
        status = FillOne(fd, context, buffer, headerOffset + VOLUME_HEADER_SIZE);
    }
    if (status == VS_OK && !primaryOnly) {
        status = FillOne(fd, context, buffer,
                         headerOffset + HEADER_GROUP_SIZE + dataAreaSize + VOLUME_HEADER_SIZE);
    }

    // The master keys come back on every path: the caller goes on encrypting with them.
    std::memcpy(context.secondaryKey, savedSecondary.data(), SECONDARY_KEY_SIZE);
    const int restored = InitContextKeys(context, algorithm, mode, context.masterKeyArea);
    if (status != VS_OK) {
        return status;
    }
    return restored == VS_OK ? VS_OK : VS_MODE_SETUP;
}

}  // namespace quvo
