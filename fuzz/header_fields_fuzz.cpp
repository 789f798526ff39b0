// The header checks that run after each trial decryption, fed with the input as the
// decrypted bytes 64-511 (key derivation and the cipher are left out: nothing of the input
// would reach past them), then the service's use of the area length field they yield with a
// header offset, backup offset and device length from the rest of the input. The first input
// byte can have the harness set either checksum, so that the checks behind them are explored
// as well.
#include <algorithm>
#include <vector>

#include "FuzzInput.h"
#include "crypto/Crc32.h"
#include "service/SectorDevice.h"
#include "service/VolumePlace.h"
#include "volume/ContextPtr.h"
#include "volume/VolumeHeader.h"

namespace {

void StoreBigEndian32(uint8_t* at, uint32_t value) {
    for (int i = 3; i >= 0; --i, value >>= 8) {
        at[i] = static_cast<uint8_t>(value);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quvo;
    fuzz::FuzzInput input(data, size);
    const uint8_t fixes = input.Byte();
    uint8_t header[VOLUME_HEADER_SIZE] = {};
    const std::vector<uint8_t> plain = input.Bytes(VOLUME_HEADER_SIZE - 64);
    std::copy(plain.begin(), plain.end(), header + 64);
    if ((fixes & 1) != 0) {
        StoreBigEndian32(header + 72, Crc32(header + 256, 256));
    }
    if ((fixes & 2) != 0) {
        StoreBigEndian32(header + 252, Crc32(header + 64, 252 - 64));
    }
    if (CheckDecryptedHeader(header) != HeaderTrial::Opened) {
        return 0;
    }
    const ContextPtr context(AllocVolumeContext());
    if (!context) {
        fuzz::Fail("no context");
    }
    ReadHeaderFields(header, *context);
    VolumeDataAreaSize(context->volumeSize);

    VolumePlace place;
    place.headerOffset = input.U64();
    place.backupHeaderOffset = input.U64();
    place.deviceLength = input.U64();
    uint64_t readAt = 0;
    if (HeaderReadOffset(place, readAt) &&
        (readAt % VIEW_SECTOR_SIZE != 0 || readAt > place.deviceLength ||
         place.deviceLength - readAt < VOLUME_HEADER_SIZE)) {
        fuzz::Fail("the header would be read outside the device");
    }
    uint64_t start = 0;
    uint64_t length = 0;
    if (DataAreaOf(place, context->encryptedAreaLength, start, length) &&
        (start < place.headerOffset || length == 0 || start > place.deviceLength ||
         length > place.deviceLength - start || length % VIEW_SECTOR_SIZE != 0)) {
        fuzz::Fail("the data area reaches outside the device");
    }
    return 0;
}
