#pragma once

#include <cstdint>

// Where the partition table says the encrypt area starts: behind a share partition entry as
// this program writes it (type 6 from sector 63), V = its size + 43,548,160 bytes. A second
// opinion for a record whose offset was damaged.
namespace quvo {

struct PartitionHint {
    uint64_t areaStart = 0;  // V the entry implies
    uint64_t shareEnd = 0;   // byte just past the share partition
};

// True with the hint when sector 0 of the stick of `letter` holds such an entry and the area
// it implies lies inside the disk.
bool ReadPartitionHint(char letter, PartitionHint& hint);
bool ImpliedEncryptAreaStart(char letter, uint64_t& start);

}  // namespace quvo
