#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "disk/PasswordTrials.h"

// Repair mode's search for a lost volume header on the stick's whole disk. The candidates are
// the sectors where an encrypt area's header lies behind a share partition of k MB and of k MB
// plus 64,000 bytes, k = 0, 1, 2, ..., the lower one first (HeaderSearchSector); the lowest
// candidate that opens with any password of the trials wins, with the first password in the
// trials' order that opens it. Candidates that cannot be a header (MayBeVolumeHeader) cost no
// key derivation; the others are tried by a few workers side by side, and the result is the
// one a one-by-one search would give.
namespace quvo {

enum class HeaderScanResult {
    Found,       // `headerOffset`, `trial` and `areaLength` are set
    NotFound,    // every candidate inside the disk was tried
    Cancelled,   // the cancel flag was raised
    DiskFailed,  // the disk could not be read (errno set)
};

struct HeaderScanOptions {
    // The encrypt area sector 0's share entry implies (0: none): tried before any candidate,
    // and it wins when it opens. A header that opens above it lies inside that area's data:
    // an older area's, stale.
    uint64_t hintStart = 0;
    // With a hint, the end of the share partition sector 0 names: a lower header that opens
    // below it belongs to an older area that the share partition overlaps now.
    uint64_t shareEnd = 0;
    unsigned workers = 0;  // 0: one per processor
    bool filter = true;    // false: every candidate gets the key derivations
};

struct HeaderScanProgress {
    uint64_t candidates = 0;  // inside the disk
    uint64_t done = 0;        // read and settled so far
    uint64_t tried = 0;       // of those, given the key derivations
    double secondsLeft = 0;   // estimate, 0 until a few candidates are done
};

struct HeaderScanOutcome {
    HeaderScanResult result = HeaderScanResult::NotFound;
    uint64_t headerOffset = 0;
    size_t trial = 0;
    uint64_t areaLength = 0;  // the encrypted-area length of the header that opened
    bool fromHint = false;    // the partition hint opened
    bool stale = false;       // found below the share's end or above the hint (see the options)
    uint64_t read = 0;        // candidates read
    uint64_t skipped = 0;     // turned away by the filter
    uint64_t tried = 0;       // given the key derivations
    uint64_t unreadable = 0;
    double seconds = 0;
};

using HeaderScanProgressFn = std::function<void(const HeaderScanProgress&)>;

// Scans the disk open on `fd` of `diskSize` bytes. Blocks until done; `progress` is called
// from the calling thread about ten times a second. A candidate that cannot be read is passed
// over; a disk that has gone (ENODEV, ENXIO) ends the scan with DiskFailed.
HeaderScanOutcome ScanForHeader(int fd, uint64_t diskSize, const PasswordTrials& trials,
                                const HeaderScanOptions& options, const std::atomic<bool>& cancel,
                                const HeaderScanProgressFn& progress);

// The number of candidates whose whole sector lies inside a disk of `diskSize` bytes.
uint64_t HeaderScanCandidates(uint64_t diskSize);
// Byte offset of candidate `index` (0, 1, 2, ... in the order they are tried).
uint64_t HeaderScanCandidateOffset(uint64_t index);

}  // namespace quvo
