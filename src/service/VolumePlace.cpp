#include "service/VolumePlace.h"

#include "service/SectorDevice.h"
#include "volume/VolumeHeader.h"

namespace quvo {

bool HeaderReadOffset(const VolumePlace& place, uint64_t& readAt) {
    const uint64_t length = place.deviceLength;
    const uint64_t header = place.headerOffset;
    if (header % VIEW_SECTOR_SIZE != 0 || header > length || length - header < HEADER_GROUP_SIZE) {
        return false;
    }
    const bool backup = place.backupHeaderOffset != 0;
    readAt = backup ? place.backupHeaderOffset : header;
    return readAt % VIEW_SECTOR_SIZE == 0 && readAt <= length &&
           length - readAt >= VOLUME_HEADER_SIZE &&
           (!backup || readAt >= header + HEADER_GROUP_SIZE);
}

bool DataAreaOf(const VolumePlace& place, uint64_t encryptedAreaLength, uint64_t& start,
                uint64_t& size) {
    uint64_t readAt = 0;
    if (!HeaderReadOffset(place, readAt)) {
        return false;
    }
    start = place.headerOffset + HEADER_GROUP_SIZE;
    size = encryptedAreaLength;
    return size != 0 && size % VIEW_SECTOR_SIZE == 0 && size <= place.deviceLength - start &&
           (place.backupHeaderOffset == 0 || start + size == place.backupHeaderOffset);
}

}  // namespace quvo
