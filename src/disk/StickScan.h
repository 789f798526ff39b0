#pragma once

#include <cstdint>

#include "disk/HeaderScan.h"
#include "platform/RawDevice.h"

// The stick of a drive letter made ready for repair mode's header search: its whole disk open
// for reading, its size, and where the partition table says the encrypt area is, so that the
// search tries that first.
namespace quvo {

struct StickScan {
    RawHandle disk;
    uint64_t size = 0;
    HeaderScanOptions options;

    // Searches the disk: ScanForHeader with the stick's size and options.
    HeaderScanOutcome Scan(const PasswordTrials& trials, const std::atomic<bool>& cancel,
                           const HeaderScanProgressFn& progress) const {
        return ScanForHeader(disk.fd(), size, trials, options, cancel, progress);
    }
};

// Opens the stick of `letter` for the search. False with errno set when its disk cannot be
// opened or measured.
bool OpenStickScan(char letter, StickScan& scan);

}  // namespace quvo
