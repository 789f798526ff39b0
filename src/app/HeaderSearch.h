#pragma once

#include <cstdint>

#include "disk/PasswordTrials.h"

// Repair mode's search for a lost volume header on the stick's physical disk.
namespace quvo {

enum class HeaderSearchResult {
    Found,       // `headerOffset` is set
    NotFound,    // every candidate up to the end of the disk was tried
    DiskFailed,  // the disk could not be opened (errno set, logged)
};

// Tries the sectors where an encrypt area's header lies behind a share partition of k MB and
// of k MB plus 64,000 bytes, k = 0, 1, 2, ..., the lower one first, each with every password
// of `trials` in order, until one opens (`trial` is then its index) or a read runs past the
// end of the disk.
HeaderSearchResult FindLostHeader(char letter, const PasswordTrials& trials, uint64_t& headerOffset,
                                  size_t& trial);

}  // namespace quvo
