#pragma once

#include <cstdint>

// Where the partition table says the encrypt area starts: behind a share partition entry as
// this program writes it (type 6 from sector 63), V = its size + 43,548,160 bytes. A second
// opinion for a record whose offset was damaged.
namespace quvo {

// True with `start` when sector 0 of the stick of `letter` holds such an entry and the area
// it implies lies inside the disk.
bool ImpliedEncryptAreaStart(char letter, uint64_t& start);

}  // namespace quvo
