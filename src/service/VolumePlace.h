#pragma once

#include <cstdint>

// Where a mount request's volume lies on its device, checked before the header is read and
// after it opened: the only arithmetic on offsets the request and the header's fields give.
namespace quvo {

struct VolumePlace {
    uint64_t headerOffset = 0;        // H
    uint64_t backupHeaderOffset = 0;  // 0: the header at H is read
    uint64_t deviceLength = 0;
};

// The offset the header is read from; false (VS_BAD_SIZE) when H leaves no header group on
// the device, or the backup is not a whole sector inside it behind H's group.
bool HeaderReadOffset(const VolumePlace& place, uint64_t& readAt);

// The data area of a header whose length field is `encryptedAreaLength`: it starts behind
// H's group and must be whole sectors inside the device, and a backup must lie right behind
// it. False (VS_BAD_SIZE) otherwise.
bool DataAreaOf(const VolumePlace& place, uint64_t encryptedAreaLength, uint64_t& start,
                uint64_t& size);

}  // namespace quvo
